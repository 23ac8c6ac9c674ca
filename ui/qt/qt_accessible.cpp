/*
 * Shows the form, its panels and the controls that panels paint to assistive technology through
 * Qt. Qt asks Factory for the interfaces of forms and panels; a painted control's interface is
 * made by AccessibleOf on first use and then found by the id kept in its item. A panel presents
 * both its child widgets and its painted controls as children, and the announce functions report
 * changes to them. An interface holds a reference to its item, so ForgetAccessible has to run
 * before the item is destroyed.
 */
#include "ui/qt/qt_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWindow>
#include <cstddef>
#include <string>

#include "ui/qt/qt_form.h"
#include "ui/qt/qt_item.h"
#include "ui/qt/qt_panel.h"
#include "ui/qt/qt_text.h"

namespace ui {
namespace {

// A control that its panel paints. A picture or a speed button is a toggle button whose press
// and toggle actions do what a click with the mouse does; a label is its caption.
class ItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit ItemAccessible(QtItem& item) : item_(item) {}

  QtItem& item() const { return item_; }

  bool isValid() const override { return true; }
  // With no object, Qt cannot find this interface by one; that is why AccessibleOf registers it
  // and keeps the id.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return item_.panel().window()->windowHandle(); }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(&item_.panel());
  }
  QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
  QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }

  QString text(QAccessible::Text t) const override {
    // A label has only a name; its hint and state are not reported.
    if (auto* label = dynamic_cast<Label*>(&item_.control()))
      return t == QAccessible::Name ? ToQString(label->caption()) : QString();
    switch (t) {
      case QAccessible::Name: return ToQString(item_.control().screenReaderName());
      // A labelled channel is described by its label; otherwise by its state.
      case QAccessible::Description:
        if (!item_.control().hint().empty()) return ToQString(item_.control().hint());
        return ToQString(stateText());
      case QAccessible::Value: return ToQString(stateText());
      default: return {};
    }
  }
  void setText(QAccessible::Text /*t*/, const QString& /*text*/) override {}

  QRect rect() const override {
    // The box is in the panel's coordinates and Qt expects the screen's: a box at (10, 20) in a
    // panel whose corner is at (100, 200) is reported at (110, 220), its size unchanged.
    const QRect box = item_.rect();
    return {item_.panel().mapToGlobal(box.topLeft()), box.size()};
  }
  QAccessible::Role role() const override {
    return toggles() ? QAccessible::Button : QAccessible::StaticText;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    // The panel counts as not visible when a window above it is hidden, so its controls are
    // reported hidden too.
    s.invisible = !item_.shown() || !item_.panel().isVisible();
    if (toggles()) {
      s.checkable = true;
      s.checked = on();
      s.pressed = on();
    }
    return s;
  }

  // Only a control that takes the mouse offers actions. The cast comes before the conversion to
  // void* because the action interface is a second base, whose address differs from this.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface && toggles())
      return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }
  QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
  // Both names lead to the same activation, so "press" toggles as well; other names are ignored.
  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) item_.activate();
  }
  QStringList keyBindingsForAction(const QString& /*action*/) const override { return {}; }

 private:
  bool toggles() const { return item_.takesMouse(); }
  // A speed button's own position decides; other controls tell through screenReaderOn.
  bool on() const {
    if (auto* button = dynamic_cast<SpeedButton*>(&item_.control())) return button->down();
    return item_.control().screenReaderOn();
  }
  // The control's own words win; a speed button without them says "down" or "up", and anything
  // else has no state text.
  std::string stateText() const {
    const Control& control = item_.control();
    if (!control.screenReaderState().empty()) return control.screenReaderState();
    if (auto* button = dynamic_cast<const SpeedButton*>(&control))
      return button->down() ? "down" : "up";
    return {};
  }

  QtItem& item_;
};

// A panel: its child widgets, then the controls it paints, bottom first.
class PanelAccessible final : public QAccessibleWidget {
 public:
  explicit PanelAccessible(QtPanel* panel) : QAccessibleWidget(panel, QAccessible::Pane) {}

  int childCount() const override {
    return QAccessibleWidget::childCount() + static_cast<int>(panel()->items().size());
  }
  // Indexes run through the widgets first. With 2 widgets and 3 painted controls, childCount is 5,
  // index 3 gives items[1], and index 5 gives nullptr. indexOfChild has to keep the same order.
  QAccessibleInterface* child(int index) const override {
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets) return QAccessibleWidget::child(index);
    const auto& items = panel()->items();
    const auto at = static_cast<std::size_t>(index - widgets);
    return at < items.size() ? AccessibleOf(*items[at]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Painted controls are matched by the item's address, so one that belongs to another panel
    // gives -1; the base class looks up everything else.
    const auto* item = dynamic_cast<const ItemAccessible*>(child);
    if (item == nullptr) return QAccessibleWidget::indexOfChild(child);
    const auto& items = panel()->items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].get() == &item->item())
        return QAccessibleWidget::childCount() + static_cast<int>(i);
    return -1;
  }
  // Child widgets lie above what the panel paints.
  QAccessibleInterface* childAt(int x, int y) const override {
    const int widgets = QAccessibleWidget::childCount();
    for (int i = 0; i < widgets; ++i) {
      QAccessibleInterface* widget = QAccessibleWidget::child(i);
      // A hidden widget is passed over so that it does not mask a control painted beneath it.
      if (widget && !widget->state().invisible && widget->rect().contains(x, y)) return widget;
    }
    // The point comes in screen coordinates, while itemAt takes the panel's.
    QtItem* item = panel()->itemAt(panel()->mapFromGlobal(QPoint(x, y)));
    return item ? AccessibleOf(*item) : nullptr;
  }

 private:
  QtPanel* panel() const { return static_cast<QtPanel*>(widget()); }
};

// Goes by the object's real type, not the class name. For other objects nullptr lets Qt go on to
// its own factories.
QAccessibleInterface* Factory(const QString& /*className*/, QObject* object) {
  // The form is a window, named by its caption.
  if (auto* form = dynamic_cast<QtForm*>(object))
    return new QAccessibleWidget(form, QAccessible::Window);
  if (auto* panel = dynamic_cast<QtPanel*>(object)) return new PanelAccessible(panel);
  return nullptr;
}

}  // namespace

// Belongs before the first accessibility query for a form or panel, since Qt keeps the interface
// it first made for an object.
void InstallAccessibleFactory() { QAccessible::installFactory(Factory); }

// An id of 0 means not registered yet. Qt's registry owns the interface from then on, so callers
// must not delete it.
QAccessibleInterface* AccessibleOf(QtItem& item) {
  if (item.accessibleId == 0)
    item.accessibleId = QAccessible::registerAccessibleInterface(new ItemAccessible(item));
  return QAccessible::accessibleInterface(item.accessibleId);
}

// Deletes the interface through the registry. Setting the id back to 0 makes a second call
// harmless, but a later AccessibleOf would register a new interface.
void ForgetAccessible(QtItem& item) {
  if (item.accessibleId != 0) QAccessible::deleteAccessibleInterface(item.accessibleId);
  item.accessibleId = 0;
}

void AnnounceAccessibleChange(QtItem& item) {
  // Without a listening client nothing is sent, and no interface is made just to announce.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* accessible = AccessibleOf(item);
  // These flags name which states changed, not their new values; a client reads those from
  // state().
  QAccessible::State changed;
  changed.checked = true;
  changed.pressed = true;
  QAccessibleStateChangeEvent state(accessible, changed);
  QAccessible::updateAccessibility(&state);
  QAccessibleEvent name(accessible, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  QAccessibleValueChangeEvent value(accessible, ToQString(item.control().screenReaderState()));
  QAccessible::updateAccessibility(&value);
}

// Kept apart from the announcement above because a new hint changes the description alone, not
// whether the control is on.
void AnnounceDescriptionChange(QtItem& item) {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent description(AccessibleOf(item), QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&description);
}

}  // namespace ui
