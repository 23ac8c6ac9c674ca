// The one-line edit: a real EDIT control, the only control that takes the keyboard focus.
// Each typed character goes through onKeyPress first; '\0' or a failure swallows it,
// otherwise the edit receives the character as the handler left it.
#pragma once

#include <windows.h>

#include <string>

#include "ui/ui.h"

namespace ui::win32 {

class Win32Form;
class Win32Panel;

class Win32Edit final : public Edit {
 public:
  Win32Edit(Win32Form& form, Win32Panel& parent);
  ~Win32Edit() override;

  void setBounds(const Rect& r) override;
  Rect bounds() const override;
  // Shown while its window is active, the edit takes the focus at once.
  void setVisible(bool visible) override;
  bool visible() const override;

  std::string text() const override;
  void setText(const std::string& text) override;
  void selectAll() override;
  std::string selectedText() const override;
  bool focused() const override;

  HWND hwnd() const { return hwnd_; }
  void setFont(HFONT font);

 private:
  static LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
  LRESULT typed(WPARAM code, LPARAM lParam);

  Win32Form& form_;
  HWND hwnd_ = nullptr;
  WNDPROC editProc_ = nullptr;
};

}  // namespace ui::win32
