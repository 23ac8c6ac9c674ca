// karven.exe up to its first painted frame: exactly the objects that karven.exe builds, and a
// watch on the main window that ends the message loop once the window and everything in it
// have painted with the status caption. Prints the moment of that frame; the process then ends
// as karven.exe does when its window is closed.
#include "bench/win32/first_frame_watch.h"
#include "board/win32/win32_backend.h"
#include "console/MainUnit.h"
#include "ui/win32/win32_form.h"
#include "ui/win32/win32_ui.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::win32::Win32Application application;
  application.setTitle("KARVEN");
  board::win32::Win32Backend backend;
  console::TMainForm MainForm(application, backend.registry(), backend.ports());
  bench::FirstFrameWatch watch(dynamic_cast<ui::win32::Win32Form&>(MainForm.form()).hwnd(), "C=");
  application.run(MainForm.form());
  return watch.seen() ? 0 : 1;
}
