// A label: its caption centred at the top of a fixed box, on a transparent face, in its own
// font. It takes the mouse over its box and does nothing with it, so a control underneath never
// sees a press there.
#pragma once

#include <QFont>
#include <optional>
#include <string>

#include "ui/qt/qt_item.h"

namespace ui {

class QtLabel final : public QtItemControl<Label> {
 public:
  using QtItemControl::QtItemControl;

  void setCaption(const std::string& caption) override;
  std::string caption() const override { return caption_; }
  void setFont(const FontSpec& font) override;
  FontSpec font() const override { return font_; }

  // The font the caption is drawn in: its own, or else the panel's.
  QFont qfont() const;

  void paint(QPainter& painter) override;

 private:
  std::string caption_;
  FontSpec font_;
  std::optional<QFont> qfont_;  // none: the panel's font
};

}  // namespace ui
