// The Win32 implementation of the window layer: the application object of karven.exe.
#pragma once

#include <memory>
#include <string>

#include "ui/ui.h"
#include "ui/win32/font_cache.h"

namespace ui::win32 {

class Win32Form;

class Win32Application final : public Application {
 public:
  // Registers the window classes of the form and the panels; the form class shows the icon
  // MAINICON of the program's resources.
  Win32Application();
  ~Win32Application() override;

  std::unique_ptr<Form> createForm() override;
  // Centres the form on the screen, shows it and runs GetMessage/DispatchMessage until the
  // form is destroyed. Returns 0.
  int run(Form& mainForm) override;
  // MessageBoxA with MB_OK | MB_ICONSTOP, owned by the main form once it is visible.
  void showErrorBox(const std::string& text) override;

  FontCache& fonts() { return fonts_; }
  // A form going away is no longer an owner for the error box.
  void forget(const Win32Form* form);

 private:
  FontCache fonts_;
  Win32Form* mainForm_ = nullptr;
  Win32Form* lastForm_ = nullptr;
};

}  // namespace ui::win32
