#include "ui/qt/qt_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <functional>
#include <string>

#include "ui/qt/qt_form.h"
#include "ui/qt/qt_picture.h"
#include "ui/qt/qt_speed_button.h"
#include "ui/qt/qt_text.h"

namespace ui {
namespace {

// A picture or a speed button: a toggle button whose press and toggle actions do what a click
// with the mouse does.
class ToggleAccessible final : public QAccessibleWidget {
 public:
  ToggleAccessible(QWidget* widget, Control& control, std::function<void()> click)
      : QAccessibleWidget(widget, QAccessible::Button),
        control_(control),
        click_(std::move(click)) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Name: return ToQString(control_.screenReaderName());
      case QAccessible::Description:
      case QAccessible::Value: return ToQString(stateText());
      default: return QAccessibleWidget::text(t);
    }
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = false;
    s.checkable = true;
    s.checked = on();
    s.pressed = on();
    return s;
  }

  QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) click_();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  bool on() const {
    if (auto* button = dynamic_cast<SpeedButton*>(&control_)) return button->down();
    return control_.screenReaderOn();
  }
  std::string stateText() const {
    if (!control_.screenReaderState().empty()) return control_.screenReaderState();
    if (auto* button = dynamic_cast<SpeedButton*>(&control_)) return button->down() ? "down" : "up";
    return {};
  }

  Control& control_;
  std::function<void()> click_;
};

QAccessibleInterface* Factory(const QString& /*className*/, QObject* object) {
  // The form is a window, named by its caption.
  if (auto* form = dynamic_cast<QtForm*>(object))
    return new QAccessibleWidget(form, QAccessible::Window);
  if (auto* picture = dynamic_cast<QtPicture*>(object))
    return new ToggleAccessible(picture, *picture, [picture] { picture->activate(); });
  if (auto* button = dynamic_cast<QtSpeedButton*>(object))
    return new ToggleAccessible(button, *button, [button] { button->activate(); });
  return nullptr;
}

}  // namespace

void InstallAccessibleFactory() { QAccessible::installFactory(Factory); }

void AnnounceAccessibleChange(QWidget* widget, const Control& control) {
  QAccessible::State changed;
  changed.checked = true;
  changed.pressed = true;
  QAccessibleStateChangeEvent state(widget, changed);
  QAccessible::updateAccessibility(&state);
  QAccessibleEvent name(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  QAccessibleValueChangeEvent value(widget, ToQString(control.screenReaderState()));
  QAccessible::updateAccessibility(&value);
}

}  // namespace ui
