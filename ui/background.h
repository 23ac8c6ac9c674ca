// Work that would stall the window thread (a password's hash) runs on a thread of its own.
// The window thread asks whether it is done, from a timer of its loop, and takes the result
// then: nothing of the window layer is touched from the other thread.
#pragma once

#include <functional>
#include <memory>

namespace ui {

class Background {
 public:
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // Waits for the work to end.
  virtual ~Background() = default;
  // Whether the work has ended; what it wrote is visible to the caller once this says true.
  virtual bool done() const = 0;
};

// Starts work on a new thread. Raises a failure when no thread can be started.
std::unique_ptr<Background> RunInBackground(std::function<void()> work);

}  // namespace ui
