// A second yardstick beside the bare window: the same window with one label showing "0", so
// that the figures show apart what any window pays for drawing text at all (the font database,
// the font files, text shaping) and what KARVEN adds beyond that. With --stay it goes on after
// its first frame, for the resident memory of a program that runs, beside the shipped ones.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "bench/first_frame_filter.h"
#include "bench/frame_time.h"

int main(int count, char** arguments) {
  const bool stay = count > 1 && QString(arguments[1]) == "--stay";
  int argc = 1;
  char name[] = "label-window";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("C=");
  window.resize(720, 280);
  QLabel label("0", &window);
  bench::FirstFrameFilter filter(window, stay ? "-" : "C=");  // "-": no caption ends the loop
  window.show();
  QApplication::exec();
  if (!stay) bench::PrintFrameTime();
  return 0;
}
