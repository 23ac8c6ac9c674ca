#include <windows.h>

#include "ui/win32/win32_form.h"
#include "ui/win32/win32_panel.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {

Win32Application::Win32Application() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  Win32Form::registerClass(instance);
  Win32Panel::registerClass(instance);
}

Win32Application::~Win32Application() = default;

std::unique_ptr<Form> Win32Application::createForm() {
  auto form = std::make_unique<Win32Form>(*this);
  lastForm_ = form.get();
  return form;
}

int Win32Application::run(Form& mainForm) {
  auto& form = dynamic_cast<Win32Form&>(mainForm);
  mainForm_ = &form;
  form.setMainForm();
  form.centreOnScreen();
  ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  UpdateWindow(form.hwnd());
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  mainForm_ = nullptr;
  lastForm_ = nullptr;
  return 0;
}

void Win32Application::forget(const Win32Form* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
  if (lastForm_ == form) lastForm_ = nullptr;
}

void Win32Application::showErrorBox(const std::string& text) {
  // During start-up no window is shown yet: the box stands alone.
  Win32Form* form = mainForm_ ? mainForm_ : lastForm_;
  HWND owner = form && form->hwnd() && IsWindowVisible(form->hwnd()) ? form->hwnd() : nullptr;
  MessageBoxA(owner, text.c_str(), title().c_str(), MB_OK | MB_ICONSTOP);
}

}  // namespace ui::win32
