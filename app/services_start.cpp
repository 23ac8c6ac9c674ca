/*
 * Starts the services in order of need: the folder, the setups kept in it, then remote control,
 * which uses both.
 */
#include "app/services_start.h"

#include "app/setups_start.h"

namespace app {

Services StartServices(ui::Application& application, console::TMainForm& form,
                       const Options& options, const std::string& serial, ProgramOutput& output) {
  Services services;
  services.folder = ui::ConfigFolder();
  services.setups = OpenSetups(application, form, *services.folder, serial, output);
  RecallAtStart(application, form, services.setups.get(), options, output);
  // Follows the recall, so that no remote client can act before it.
  services.remote = StartRemote(application, form, options, serial, output, nullptr,
                                services.setups.get(), services.folder.get());
  return services;
}

}  // namespace app
