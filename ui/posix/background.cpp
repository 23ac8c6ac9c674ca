#include "ui/background.h"

#include <atomic>
#include <thread>

namespace ui {
namespace {

class ThreadWork final : public Background {
 public:
  explicit ThreadWork(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          try {
            work();
          } catch (...) {
            // The work reports its own failures through what it writes.
          }
          done_.store(true, std::memory_order_release);
        }) {}
  ~ThreadWork() override { thread_.join(); }
  bool done() const override { return done_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Background> RunInBackground(std::function<void()> work) {
  return std::make_unique<ThreadWork>(std::move(work));
}

}  // namespace ui
