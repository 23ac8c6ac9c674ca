#include "ui/qt/qt_panel.h"

#include "ui/qt/qt_form.h"

namespace ui {

QtPanel::QtPanel(QtApplication& application, QtForm& form, QWidget* parent)
    : QtControl(application, parent), form_(form) {
  setFocusPolicy(Qt::NoFocus);
  setBevelOuter(Bevel::Raised);
}

void QtPanel::setBounds(const Rect& r) {
  QtControl::setBounds(r);
  if (align_ != Align::None) form_.alignPanels();
}

void QtPanel::setAlign(Align align) {
  align_ = align;
  form_.alignPanels();
}

void QtPanel::setBevelOuter(Bevel bevel) {
  switch (bevel) {
    case Bevel::None: setFrameStyle(QFrame::NoFrame); break;
    case Bevel::Lowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case Bevel::Raised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
  }
  setLineWidth(1);
}

}  // namespace ui
