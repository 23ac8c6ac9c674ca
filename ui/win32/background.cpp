#include "ui/background.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace ui {
namespace {

class ThreadWork final : public Background {
 public:
  explicit ThreadWork(std::function<void()> work) : work_(std::move(work)) {
    thread_ = CreateThread(nullptr, 0, &ThreadWork::Run, this, 0, nullptr);
    if (thread_ == nullptr) throw std::runtime_error("No thread can be started for the work");
  }
  ~ThreadWork() override {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  bool done() const override { return done_.load(std::memory_order_acquire); }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* work = static_cast<ThreadWork*>(self);
    // Below the window thread: on a busy machine the operator's messages come first.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    try {
      work->work_();
    } catch (...) {
      // The work reports its own failures through what it writes.
    }
    work->done_.store(true, std::memory_order_release);
    return 0;
  }

  std::function<void()> work_;
  std::atomic<bool> done_{false};
  HANDLE thread_ = nullptr;
};

}  // namespace

std::unique_ptr<Background> RunInBackground(std::function<void()> work) {
  return std::make_unique<ThreadWork>(std::move(work));
}

}  // namespace ui
