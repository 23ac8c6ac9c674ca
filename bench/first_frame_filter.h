// Ends the message loop once a top-level widget has been painted with a caption that starts
// as given: the first frame is then complete, its children painted in the same pass.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>
#include <utility>

namespace bench {

class FirstFrameFilter final : public QObject {
 public:
  FirstFrameFilter(QWidget& window, QString captionStart)
      : window_(window), captionStart_(std::move(captionStart)) {
    window_.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint &&
        window_.windowTitle().startsWith(captionStart_))
      QCoreApplication::exit(0);  // leaves the loop once this paint pass and its flush are done
    return false;
  }

 private:
  QWidget& window_;
  QString captionStart_;
};

}  // namespace bench
