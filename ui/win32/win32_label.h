// A label drawn by its panel: the caption centred at the top of its fixed box, on a
// transparent face. It takes the mouse over its box and does nothing with it.
#pragma once

#include <optional>
#include <string>

#include "ui/win32/windowless.h"

namespace ui::win32 {

class Win32Label final : public WindowlessControl<Label> {
 public:
  explicit Win32Label(Win32Panel& panel) : WindowlessControl(panel) {}

  void setCaption(const std::string& caption) override;
  std::string caption() const override { return caption_; }
  void setFont(const FontSpec& font) override;
  // The label's own font, or the window's when none was set.
  FontSpec font() const override;

  void paint(HDC dc) override;

 private:
  std::string caption_;
  std::optional<FontSpec> font_;
  HFONT hfont_ = nullptr;  // owned by the application's font cache
};

}  // namespace ui::win32
