// A form: a top-level window whose size is its client area. It lays out its aligned panels
// itself. Its edits are its only controls that take the focus, so Qt gives the focus to one of
// them whenever the window becomes active.
#pragma once

#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/qt/qt_control.h"

namespace ui {

class QtPanel;

class QtForm final : public QtControl<QWidget, Form> {
 public:
  explicit QtForm(QtApplication& application);

  void setCaption(const std::string& caption) override;
  std::string caption() const override;
  void setFont(const FontSpec& font) override;
  void setClientWidth(int width) override;
  void setClientHeight(int height) override;
  int clientWidth() const override { return width(); }
  int clientHeight() const override { return height(); }
  void identify(bool on) override;

  Panel& createPanel(Control* parent) override;
  Edit& createEdit(Panel& parent) override;
  SpeedButton& createSpeedButton(Panel& parent) override;
  Picture& createPicture(Panel& parent) override;
  Label& createLabel(Panel& parent) override;

  // Shows the form; the first time, centred on its screen at the size it has then.
  void showCentred();
  // Top panels across the client width from the top down, in the order they were created,
  // then client panels over the rest.
  void alignPanels();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  template <typename Widget>
  Widget& adopt(Widget* control);
  static QtPanel& panelOf(Panel& panel);

  // The caption shown: caption_, and while identifying, every other flash marked.
  void showCaption();

  std::vector<QtPanel*> panels_;  // the panels placed on the form itself
  std::string caption_;
  QTimer* flash_ = nullptr;  // while identifying
  bool marked_ = false;
  bool placed_ = false;
};

}  // namespace ui
