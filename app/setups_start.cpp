#include "app/setups_start.h"

#include "app/report.h"
#include "instrument/commands.h"
#include "instrument/error_queue.h"

namespace app {

std::unique_ptr<remote::SetupStore> OpenSetups(ui::Application& application,
                                               console::TMainForm& form, ui::FileFolder& folder,
                                               const std::string& serial, ProgramOutput& output) {
  if (!form.started()) return nullptr;
  // A file found damaged later, by a command's write, is said once the command is done: an
  // error box must not open inside a remote command.
  auto starting = std::make_shared<bool>(true);
  auto setups = std::make_unique<remote::SetupStore>(
      folder, serial, [&application, &output, starting](const std::string& text) {
        if (*starting)
          ReportFailure(application, output, text);
        else
          application.post(
              [&application, &output, text] { ReportFailure(application, output, text); });
      });
  setups->setLabelShown([&form](int channel, const std::string& label) {
    form.SetChannelDescription(channel, label);
  });
  setups->data();
  // The exclusion groups hold from here on: before the first click and the first command.
  form.setLevelRule(&setups->exclusions());
  *starting = false;
  return setups;
}

void RecallAtStart(ui::Application& application, console::TMainForm& form,
                   remote::SetupStore* setups, const Options& options, ProgramOutput& output) {
  if (!options.recall) return;
  const std::string failed = "setup " + std::to_string(*options.recall) + " was not recalled";
  if (!form.started() || setups == nullptr) {
    // The start-up's own error box has said why; a script learns it here too.
    output.listenFailure(output.program() + ": " + failed + ": start-up did not succeed\n");
    return;
  }
  try {
    // Its scan settings reach the instrument once remote control starts.
    remote::RecallSetup(form, nullptr, *setups, *options.recall);
  } catch (const remote::CommandError& error) {
    ReportFailure(application, output,
                  failed + " (" + std::to_string(error.code()) + ", " +
                      remote::ErrorText(error.code()) + "): " + error.what());
  }
}

}  // namespace app
