// Toolkit-neutral parts of the window layer: speed button and picture state, the error box rule.
#include "ui/ui.h"

#include <new>
#include <stdexcept>

namespace ui {

void SpeedButton::setDown(bool down) {
  // A push button's request to go down becomes a request to go up, so on one that is already up
  // the next check ends the call without a redraw.
  if (groupIndex_ == 0) down = false;
  if (down == down_) return;
  // Past the equality check, a down button can only be on its way up.
  if (down_ && !allowAllUp_) return;
  down_ = down;
  downChanged();
}

// Clears down_ directly because setDown would refuse to raise a button whose allowAllUp_ is false.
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

// The toggle comes first, so onClick already sees the new state. Where setDown refuses the change,
// the click still fires.
void SpeedButton::releasedOver() {
  if (groupIndex_ != 0) setDown(!down_);
  click();
}

void Picture::setPicture(const Bitmap& bitmap) {
  picture_ = bitmap;  // shares the bitmap's pixels
  pictureChanged();
}

std::unique_ptr<Listener> Application::listen(const std::string& /*host*/, std::uint16_t /*port*/,
                                              ListenerEvents& /*events*/) {
  throw std::runtime_error("This program cannot listen for connections");
}

std::unique_ptr<DatagramPort> Application::answerDatagrams(const std::string& /*host*/,
                                                           std::uint16_t /*port*/,
                                                           std::size_t /*maxBytes*/,
                                                           DatagramAnswer /*answer*/) {
  throw std::runtime_error("This program cannot answer datagrams");
}

std::unique_ptr<Announcer> Application::announce(const std::string& /*name*/,
                                                 AnnouncerEvents& /*events*/) {
  throw std::runtime_error("this program has no DNS-SD responder to announce through");
}

// The task is dropped unrun; the exception is the caller's only sign of it.
void Application::post(std::function<void()> /*task*/) {
  throw std::runtime_error("This program has no event loop to post to");
}

void Application::postAfter(int /*milliseconds*/, std::function<void()> /*task*/) {
  throw std::runtime_error("This program has no event loop to post to");
}

std::unique_ptr<PreciseTimer> Application::preciseTimer(std::function<void()> /*task*/) {
  throw std::runtime_error("This program has no event loop to time work with");
}

void Application::handleException(std::exception_ptr failure) {
  const std::string text = FailureText(failure);
  // dispatch is noexcept and calls this from its catch blocks, so a throw from the sink or the box
  // must end here.
  try {
    // A sink wins over holding: with one set, nothing is added to heldBoxes_.
    if (boxSink_)
      boxSink_(text);
    else if (holdBoxes_)
      heldBoxes_.push_back(text);
    else
      showErrorBox(text);
  } catch (...) {
    // Nothing is left to report a failure of the error box itself with.
  }
}

// Rethrows so that the catch clauses can sort the failure by type; failure must not be null.
// bad_alloc derives from std::exception and so has to be caught first.
std::string FailureText(std::exception_ptr failure) {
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
  return ErrorBoxText(message);
}

std::string ErrorBoxText(const std::string& message) {
  // "Disk full" gains a full stop; "Done." and "(none)" stay, as ')' sorts before '.'. Without the
  // cast, a Latin-1 letter such as 0xE9 would be negative where char is signed, and get none.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

}  // namespace ui
