// A panel: a child window with an optional 1-pixel bevel, laid out by its parent when aligned,
// that draws and hit-tests the windowless controls placed on it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/painted.h"
#include "ui/ui.h"
#include "ui/win32/window.h"

namespace ui::win32 {

class Win32Form;
class Windowless;

class Win32Panel final : public Panel, public Window {
 public:
  static constexpr const char* kClassName = "KarvenPanel";
  // The window class: double-clicks reported, no background brush (the panel paints all).
  static void registerClass(HINSTANCE instance);

  // parentPanel nullptr: the panel lies on the form itself.
  Win32Panel(Win32Form& form, Win32Panel* parentPanel);
  ~Win32Panel() override;

  void setBounds(const Rect& r) override;
  Rect bounds() const override;
  void setVisible(bool visible) override;
  bool visible() const override;
  void setAlign(Align align) override;
  void setBevelOuter(Bevel bevel) override;

  Align align() const { return align_; }
  // The width of the bevel, inside which aligned child panels are laid out.
  int bevelWidth() const { return bevel_ == Bevel::None ? 0 : 1; }
  Win32Panel* parentPanel() const { return parentPanel_; }
  Win32Form& form() const { return form_; }

  // Puts a windowless control on top of those placed before it.
  void adopt(Windowless& control);
  // Marks a box to be painted again once the loop's current turn is over.
  void invalidate(const Rect& r);
  // Shows hint as the tooltip over control's box while the pointer rests there; empty: none.
  void setHint(const Windowless& control, const Rect& box, const std::string& hint);

 private:
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) noexcept override;
  static constexpr UINT kFlushStale = WM_APP + 8;

  void paint();
  void flushStale();
  void leftDown(POINT at, bool doubleClick);
  void mouseMove(POINT at);
  void leftUp(POINT at);
  void captureLost();

  Win32Form& form_;
  Win32Panel* parentPanel_;
  Align align_ = Align::None;
  Bevel bevel_ = Bevel::None;
  std::vector<Windowless*> controls_;  // bottom first
  PaintedPress press_;
  HWND tooltip_ = nullptr;  // made at the first hint
  RECT stale_{};            // what the controls changed since the last flush
  bool flushPosted_ = false;
};

}  // namespace ui::win32
