#include "app/report.h"

#include <stdexcept>

namespace app {

void ReportFailure(ui::Application& application, ProgramOutput& output,
                   std::exception_ptr failure) {
  output.listenFailure(output.program() + ": " + ui::FailureText(failure) + "\n");
  // Without a window that line is all the box would have said.
  if (application.showsErrorBoxes()) application.handleException(failure);
}

void ReportFailure(ui::Application& application, ProgramOutput& output,
                   const std::string& message) {
  ReportFailure(application, output, std::make_exception_ptr(std::runtime_error(message)));
}

}  // namespace app
