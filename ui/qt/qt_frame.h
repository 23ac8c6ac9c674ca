// The screen follows at most once a frame of the display: a change within a frame of the last
// showing waits for the frame's end, so the last change is always shown and a stream of
// changes costs one showing a frame.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

namespace ui {

class FrameLimit {
 public:
  static constexpr int kFrameMs = 16;  // a frame of a 60 Hz display

  // show: what the frame's end runs for a change that had to wait.
  explicit FrameLimit(std::function<void()> show) : show_(std::move(show)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { show_(); });
  }
  FrameLimit(const FrameLimit&) = delete;
  FrameLimit& operator=(const FrameLimit&) = delete;

  // A change waits for the frame's end.
  bool waiting() const { return timer_.isActive(); }
  // Whether a change may be shown now; if not, the frame's end shows it.
  bool due() {
    const qint64 since = last_.isValid() ? last_.elapsed() : kFrameMs;
    if (since >= kFrameMs) return true;
    timer_.start(static_cast<int>(kFrameMs - since));
    return false;
  }
  // The screen was brought up to date now.
  void shown() { last_.start(); }

 private:
  std::function<void()> show_;
  QElapsedTimer last_;
  QTimer timer_;
};

}  // namespace ui
