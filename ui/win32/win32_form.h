// A top-level window: sizeable, with system menu, minimise and maximise boxes, no menu, the
// button face as background. It owns every control created on it and lays out its aligned
// panels whenever its client area changes.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"
#include "ui/win32/window.h"

namespace ui::win32 {

class Win32Application;
class Win32Edit;
class Win32Panel;

class Win32Form final : public Form, public Window {
 public:
  static constexpr const char* kClassName = "KarvenForm";
  static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  static constexpr DWORD kExStyle = 0;
  // The window class: the icon MAINICON of the program's resources.
  static void registerClass(HINSTANCE instance);

  // A hidden window.
  explicit Win32Form(Win32Application& application);
  ~Win32Form() override;

  // Outer bounds in screen coordinates.
  void setBounds(const Rect& r) override;
  Rect bounds() const override;
  void setVisible(bool visible) override;
  bool visible() const override;

  void setCaption(const std::string& caption) override;
  std::string caption() const override;
  void identify(bool on) override;
  void setFont(const FontSpec& font) override;
  // The outer size follows from AdjustWindowRectEx for the new client size.
  void setClientWidth(int width) override;
  void setClientHeight(int height) override;
  int clientWidth() const override;
  int clientHeight() const override;

  Panel& createPanel(Control* parent) override;
  Edit& createEdit(Panel& parent) override;
  SpeedButton& createSpeedButton(Panel& parent) override;
  Picture& createPicture(Panel& parent) override;
  Label& createLabel(Panel& parent) override;

  Win32Application& application() const { return application_; }
  HFONT font() const { return font_; }
  const FontSpec& fontSpec() const { return fontSpec_; }

  // Places the aligned panels of a container (nullptr: the form's client area): those aligned
  // Top stacked from the top in creation order at full width, then one aligned Client in the
  // rest.
  void layOut(Win32Panel* container);
  // Puts the window in the middle of the screen at its present size, left and top not below 0.
  void centreOnScreen();
  // Closing the main form ends the message loop.
  void setMainForm() { mainForm_ = true; }

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept override;
  bool activated(WPARAM wParam);
  void setClientSize(int width, int height);
  Win32Panel& panelOf(Panel& panel) const;
  // A new control of the form, which owns it from then on.
  template <typename Kind, typename... Arguments>
  Kind& adopt(Arguments&&... arguments) {
    auto control = std::make_unique<Kind>(std::forward<Arguments>(arguments)...);
    Kind& result = *control;
    owned_.push_back(std::move(control));
    return result;
  }

  Win32Application& application_;
  FontSpec fontSpec_;
  HFONT font_ = nullptr;  // owned by the application's font cache
  bool mainForm_ = false;
  std::vector<std::unique_ptr<Control>> owned_;
  std::vector<Win32Panel*> panels_;
  std::vector<Win32Edit*> edits_;
};

}  // namespace ui::win32
