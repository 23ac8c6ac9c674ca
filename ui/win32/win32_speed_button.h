// A speed button drawn by its panel: raised while up, sunk while held under the left button or
// latched down; it never takes the focus.
#pragma once

#include <string>

#include "ui/win32/windowless.h"

namespace ui::win32 {

class Win32SpeedButton final : public WindowlessControl<SpeedButton> {
 public:
  explicit Win32SpeedButton(Win32Panel& panel) : WindowlessControl(panel) {}

  void setCaption(const std::string& caption) override;
  std::string caption() const override { return caption_; }

  void paint(HDC dc) override;
  bool takesMouse() const override { return true; }
  void press(bool doubleClick) override;
  void drag(bool over) override;
  void release(bool over) override;
  void cancel() override;

 private:
  void downChanged() override { redraw(); }
  void showPressed(bool pressed);

  std::string caption_;
  bool held_ = false;     // the left button went down on the button and is not up yet
  bool pressed_ = false;  // drawn pushed in: held with the pointer over it
};

}  // namespace ui::win32
