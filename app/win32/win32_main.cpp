// karven.exe: KARVEN on the board found in the vendor driver's registry data, every port
// access through ACCES32.dll. Takes no command line.
#include <windows.h>

#include "board/win32/acces32_ports.h"
#include "board/win32/windows_registry.h"
#include "console/MainUnit.h"
#include "ui/win32/win32_ui.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::win32::Win32Application application;
  application.setTitle("KARVEN");
  board::win32::WindowsRegistryStore registry;
  board::win32::Acces32Ports ports;
  console::TMainForm MainForm(application, registry, ports);
  application.run(MainForm.form());
  return 0;
}
