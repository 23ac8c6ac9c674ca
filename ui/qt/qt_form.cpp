#include "ui/qt/qt_form.h"

#include <QApplication>
#include <QScreen>
#include <algorithm>

#include "ui/qt/qt_edit.h"
#include "ui/qt/qt_font.h"
#include "ui/qt/qt_label.h"
#include "ui/qt/qt_panel.h"
#include "ui/qt/qt_picture.h"
#include "ui/qt/qt_speed_button.h"
#include "ui/qt/qt_text.h"

namespace ui {

QtForm::QtForm(QtApplication& application) : QtControl(application, nullptr) {
  setFocusPolicy(Qt::NoFocus);
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
}

void QtForm::setCaption(const std::string& caption) {
  caption_ = caption;
  showCaption();
}

std::string QtForm::caption() const { return caption_; }

void QtForm::showCaption() {
  setWindowTitle(ToQString(marked_ ? ">> " + caption_ + " <<" : caption_));
}

// How often the caption flashes while the window shows itself.
constexpr int kFlashMilliseconds = 500;

void QtForm::identify(bool on) {
  if (on) {
    if (flash_ == nullptr) {
      flash_ = new QTimer(this);
      QObject::connect(flash_, &QTimer::timeout, this, [this] {
        marked_ = !marked_;
        showCaption();
        // The window manager's own sign too, where it has one.
        if (marked_) QApplication::alert(this, kFlashMilliseconds);
      });
    }
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    flash_->start(kFlashMilliseconds);
    return;
  }
  if (flash_ != nullptr) flash_->stop();
  marked_ = false;
  showCaption();
}

void QtForm::setFont(const FontSpec& font) { QWidget::setFont(ToQFont(font)); }

void QtForm::setClientWidth(int width) {
  resize(width, height());
  alignPanels();  // a hidden window gets its resize event only when it is shown
}

void QtForm::setClientHeight(int height) {
  resize(width(), height);
  alignPanels();
}

Panel& QtForm::createPanel(Control* parent) {
  QWidget* container = this;
  if (auto* panel = dynamic_cast<Panel*>(parent)) container = &panelOf(*panel);
  auto* panel = new QtPanel(application(), *this, container);
  if (container == this) panels_.push_back(panel);
  return adopt(panel);
}

Edit& QtForm::createEdit(Panel& parent) {
  return adopt(new QtEdit(application(), &panelOf(parent)));
}

SpeedButton& QtForm::createSpeedButton(Panel& parent) {
  QtPanel& panel = panelOf(parent);
  return panel.adopt(std::make_unique<QtSpeedButton>(application(), panel));
}

Picture& QtForm::createPicture(Panel& parent) {
  QtPanel& panel = panelOf(parent);
  return panel.adopt(std::make_unique<QtPicture>(application(), panel));
}

Label& QtForm::createLabel(Panel& parent) {
  QtPanel& panel = panelOf(parent);
  return panel.adopt(std::make_unique<QtLabel>(application(), panel));
}

// A new panel or edit is a child widget, owned and destroyed by its parent. Like every control
// of the design it is visible: a child of a hidden window shows with it, one added later at once.
template <typename Widget>
Widget& QtForm::adopt(Widget* control) {
  if (control->parentWidget()->isVisible()) control->show();
  return *control;
}

QtPanel& QtForm::panelOf(Panel& panel) { return static_cast<QtPanel&>(panel); }

void QtForm::showCentred() {
  if (!placed_) {
    placed_ = true;
    const QRect screen = this->screen()->geometry();
    move(screen.x() + std::max(0, (screen.width() - width()) / 2),
         screen.y() + std::max(0, (screen.height() - height()) / 2));
  }
  show();
}

void QtForm::alignPanels() {
  int top = 0;
  for (QtPanel* panel : panels_) {
    if (panel->align() != Align::Top) continue;
    const int panelHeight = panel->height();
    panel->setGeometry(0, top, width(), panelHeight);
    top += panelHeight;
  }
  for (QtPanel* panel : panels_) {
    if (panel->align() == Align::Client)
      panel->setGeometry(0, top, width(), std::max(0, height() - top));
  }
}

void QtForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  alignPanels();
}

}  // namespace ui
