// The window tests: one application object for the whole process, then each suite in turn.
#include "tests/window/window_rig.h"

int main(int argc, char** argv) {
  window_test::TestSession session;
  int failed = 0;
  failed += window_test::RunStartupTests(argc, argv);
  failed += window_test::RunMouseTests(argc, argv);
  failed += window_test::RunCommandBoxTests(argc, argv);
  failed += window_test::RunInvariantTests(argc, argv);
  failed += window_test::RunLayerTests(argc, argv);
  failed += window_test::RunAccessibilityTests(argc, argv);
  return failed == 0 ? 0 : 1;
}
