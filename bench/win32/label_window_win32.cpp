// A second yardstick beside the bare Win32 window: the same window with one static text control
// showing "0", so that the figures show apart what any window pays for drawing text at all and
// what KARVEN adds beyond that.
#include "bench/win32/first_frame_watch.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "LabelWindow";
  RegisterClassA(&windowClass);

  RECT outer{0, 0, 720, 280};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND window = CreateWindowExA(0, "LabelWindow", "C=", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top,
                                nullptr, nullptr, instance, nullptr);
  CreateWindowExA(0, "STATIC", "0", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 20, 30, 12, window,
                  nullptr, instance, nullptr);
  bench::FirstFrameWatch watch(window, "C=");
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return watch.seen() ? 0 : 1;
}
