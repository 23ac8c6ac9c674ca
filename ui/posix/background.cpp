#include "ui/background.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace ui {
namespace {

// The niceness of background work's threads (Linux sets it per thread).
constexpr int kBackgroundNice = 10;

class ThreadWork final : public Background {
 public:
  explicit ThreadWork(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          // Below the window thread: on a busy machine the operator's events come first.
          ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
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
