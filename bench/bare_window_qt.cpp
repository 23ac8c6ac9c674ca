// The yardstick of the first-frame figures on Qt: a plain QWidget of KARVEN's client size,
// shown and painted once, then the process ends. Prints the moment of that frame.
#include <QApplication>
#include <QWidget>

#include "bench/first_frame_filter.h"
#include "bench/frame_time.h"

int main() {
  int argc = 1;
  char name[] = "bare-window";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("C=");
  window.resize(720, 280);
  bench::FirstFrameFilter filter(window, "C=");
  window.show();
  QApplication::exec();
  bench::PrintFrameTime();
  return 0;
}
