// karven.exe up to its first painted frame: karven.exe's own start-up, and a watch on the main
// window that ends the message loop once the window and everything in it have painted with
// the status caption. Prints the moment of that frame; the process then ends as karven.exe
// does when its window is closed.
#include "app/win32/win32_program.h"
#include "bench/win32/first_frame_watch.h"
#include "board/win32/win32_backend.h"
#include "ui/win32/win32_form.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  app::Win32Program program(board::MakeBackend<board::win32::Win32Backend>);
  bench::FirstFrameWatch watch(dynamic_cast<ui::win32::Win32Form&>(program.window().form()).hwnd(),
                               "C=");
  program.run();
  return watch.seen() ? 0 : 1;
}
