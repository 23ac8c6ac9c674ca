// A label: its caption centred at the top of a fixed box, on a transparent face, in its own
// font. It takes the mouse over its box and lets every press pass to its parent, so a control
// underneath never sees it.
#pragma once

#include <QLabel>
#include <string>

#include "ui/qt/qt_control.h"

namespace ui {

class QtLabel final : public QtControl<QLabel, Label> {
 public:
  QtLabel(QtApplication& application, QWidget* parent);

  void setCaption(const std::string& caption) override;
  std::string caption() const override;
  void setFont(const FontSpec& font) override;
  FontSpec font() const override { return font_; }

 private:
  FontSpec font_;
};

}  // namespace ui
