// karven.exe: KARVEN on the board found in the vendor driver's registry data, every port
// access through ACCES32.dll.
#include <windows.h>

#include "app/win32/win32_program.h"
#include "board/win32/win32_backend.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return app::RunWin32Program(board::MakeBackend<board::win32::Win32Backend>);
}
