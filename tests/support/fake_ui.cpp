#include "tests/support/fake_ui.h"

#include <algorithm>

namespace support {

void FakePanel::setAlign(ui::Align align) {
  align_ = align;
  if (form() != nullptr) form()->layOut();
}

void FakePanel::boundsChanged() {
  if (align_ != ui::Align::None && form() != nullptr) form()->layOut();
}

void FakeEdit::applyKey(char key) {
  if (key == '\b') {
    if (selected_)
      text_.clear();
    else if (!text_.empty())
      text_.pop_back();
    selected_ = false;
    return;
  }
  if (static_cast<unsigned char>(key) < 0x20 || key == 0x7F) return;  // types nothing
  if (selected_) text_.clear();
  text_.push_back(key);
  selected_ = false;
}

void FakeForm::setClientWidth(int width) {
  clientWidth_ = width;
  layOut();
}

void FakeForm::setClientHeight(int height) {
  clientHeight_ = height;
  layOut();
}

void FakeForm::layOut() {
  if (layingOut_) return;
  layingOut_ = true;
  int top = 0;
  for (FakePanel* panel : panels_) {
    if (panel->align() != ui::Align::Top || parentOf(*panel) != nullptr) continue;
    panel->setBounds({0, top, clientWidth_, panel->bounds().height});
    top += panel->bounds().height;
  }
  for (FakePanel* panel : panels_) {
    if (panel->align() != ui::Align::Client || parentOf(*panel) != nullptr) continue;
    panel->setBounds({0, top, clientWidth_, std::max(0, clientHeight_ - top)});
  }
  layingOut_ = false;
}

template <typename T>
T& FakeForm::adopt(std::vector<T*>& list, const ui::Control* parent) {
  auto control = std::make_unique<T>(this);
  T& ref = *control;
  owned_.push_back(std::move(control));
  parents_.push_back(parent);
  list.push_back(&ref);
  return ref;
}

ui::Panel& FakeForm::createPanel(ui::Control* parent) {
  return adopt(panels_, parent == this ? nullptr : parent);
}
ui::Edit& FakeForm::createEdit(ui::Panel& parent) { return adopt(edits_, &parent); }
ui::SpeedButton& FakeForm::createSpeedButton(ui::Panel& parent) {
  return adopt(speedButtons_, &parent);
}
ui::Picture& FakeForm::createPicture(ui::Panel& parent) { return adopt(pictures_, &parent); }
ui::Label& FakeForm::createLabel(ui::Panel& parent) { return adopt(labels_, &parent); }

const ui::Control* FakeForm::parentOf(const ui::Control& control) const {
  for (std::size_t i = 0; i < owned_.size(); ++i)
    if (owned_[i].get() == &control) return parents_[i];
  return nullptr;
}

std::unique_ptr<ui::Form> FakeApplication::createForm() {
  return std::make_unique<FakeForm>(*this);
}

int FakeApplication::run(ui::Form& mainForm) {
  mainForm.setVisible(true);
  return 0;
}

FakeForm& fakeForm(ui::Form& form) { return dynamic_cast<FakeForm&>(form); }

namespace {

template <typename Control>
FakeApplication& applicationOf(Control& control) {
  return control.form()->application();
}

}  // namespace

void click(ui::Picture& picture) {
  auto& fake = dynamic_cast<FakePicture&>(picture);
  applicationOf(fake).dispatch([&fake] {
    if (fake.onClick) fake.onClick(&fake);
  });
}

void doubleClick(ui::Picture& picture) {
  click(picture);
  auto& fake = dynamic_cast<FakePicture&>(picture);
  applicationOf(fake).dispatch([&fake] {
    if (fake.onDblClick) fake.onDblClick(&fake);
  });
}

void clickButton(ui::SpeedButton& button) {
  auto& fake = dynamic_cast<FakeSpeedButton&>(button);
  applicationOf(fake).dispatch([&fake] { fake.releasedOver(); });
}

void type(ui::Edit& edit, std::string_view text) {
  auto& fake = dynamic_cast<FakeEdit&>(edit);
  for (char c : text) {
    if (!fake.focused()) return;
    char key = c;
    bool handled = false;
    applicationOf(fake).dispatch([&] {
      if (fake.onKeyPress) fake.onKeyPress(&fake, key);
      handled = true;
    });
    // A failure in the handler drops the character, as the toolkit's message handling does.
    if (handled && key != '\0') fake.applyKey(key);
  }
}

}  // namespace support
