/*
 * Holds a start's error boxes for later or sends their text to output, which the handler keeps by
 * reference, so output must outlive its use.
 */
#include "app/start_boxes.h"

namespace app {

void RouteStartBoxes(ui::Application& application, ProgramOutput& output, bool window) {
  if (window) {
    application.holdErrorBoxes(true);
    return;
  }
  application.sendErrorBoxesTo([&output](const std::string& text) {
    output.listenFailure(output.program() + ": " + text + "\n");
  });
}

std::vector<std::string> EndHoldingBoxes(ui::Application& application) {
  application.holdErrorBoxes(false);
  return application.takeHeldErrorBoxes();
}

}  // namespace app
