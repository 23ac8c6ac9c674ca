// Toolkit-neutral parts of the window layer: speed button and picture state, the error box rule.
#include "ui/ui.h"

#include <new>
#include <stdexcept>

namespace ui {

void SpeedButton::setDown(bool down) {
  if (groupIndex_ == 0) down = false;
  if (down == down_) return;
  if (down_ && !allowAllUp_) return;
  down_ = down;
  downChanged();
}

void SpeedButton::setGroupIndex(int index) {
  groupIndex_ = index;
  if (groupIndex_ == 0 && down_) {
    down_ = false;
    downChanged();
  }
}

void SpeedButton::click() {
  if (onClick) onClick(this);
}

void SpeedButton::releasedOver() {
  if (groupIndex_ != 0) setDown(!down_);
  click();
}

void Picture::setPicture(const Bitmap& bitmap) {
  picture_ = bitmap;  // shares the bitmap's pixels
  pictureChanged();
}

void Application::handleException(std::exception_ptr failure) {
  std::string message;
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown failure";
  }
  try {
    showErrorBox(ErrorBoxText(message));
  } catch (...) {
    // Nothing is left to report a failure of the error box itself with.
  }
}

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace ui
