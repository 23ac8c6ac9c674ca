// The one-line edit: the only control of a window that takes the keyboard focus. Each typed
// character passes through its key handler before the edit sees it.
#pragma once

#include <QLineEdit>

#include "ui/qt/qt_control.h"

namespace ui {

class QtEdit final : public QtControl<QLineEdit, Edit> {
 public:
  QtEdit(QtApplication& application, QWidget* parent);

  std::string text() const override;
  void setText(const std::string& text) override;
  void selectAll() override;
  std::string selectedText() const override;
  bool focused() const override;

 protected:
  void accessibleTextChanged() override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace ui
