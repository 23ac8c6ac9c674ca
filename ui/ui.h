// The window layer that KARVEN's console is written against: an application with its message
// loop and error box, a form, panels, a one-line edit, speed buttons, pictures and labels.
// console/ sees only this header; each toolkit (Qt, Win32, the in-memory one of the tests)
// implements it. Geometry is in pixels at 96 pixels per inch, relative to the parent.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/announcer.h"
#include "ui/bitmap.h"
#include "ui/listener.h"
#include "ui/precise_timer.h"

namespace ui {

class Control;

// An event handler gets the control that raised the event, as the platform's handlers do.
using NotifyEvent = std::function<void(Control* sender)>;
// The typed-character event: setting key to '\0' swallows the character.
using KeyPressEvent = std::function<void(Control* sender, char& key)>;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// A font as the window's design names it. height < 0 is the character height in pixels
// (the platform's negative font height); a missing face falls back to the nearest sans serif
// of the same pixel size.
struct FontSpec {
  std::string name;
  int height = 0;
  bool operator==(const FontSpec&) const = default;
};

enum class Align { None, Top, Client };
enum class Bevel { None, Lowered, Raised };

class Control {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  virtual void setBounds(const Rect& r) = 0;
  virtual Rect bounds() const = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool visible() const = 0;

  // What assistive technology reads for the control: its name and, for a toggle, how its
  // state reads and whether it is on.
  void setAccessibleText(std::string name, std::string state = {}, bool on = false) {
    accessibleName_ = std::move(name);
    accessibleState_ = std::move(state);
    accessibleOn_ = on;
    accessibleTextChanged();
  }
  const std::string& screenReaderName() const { return accessibleName_; }
  const std::string& screenReaderState() const { return accessibleState_; }
  bool screenReaderOn() const { return accessibleOn_; }

  // The hint that the pointer shows over the control, which assistive technology reads as its
  // description; empty for none.
  void setHint(std::string hint) {
    if (hint == hint_) return;
    hint_ = std::move(hint);
    hintChanged();
  }
  const std::string& hint() const { return hint_; }

  // The integer tag that carries data on a control (a channel number, a level, a line index).
  int tag = 0;

 protected:
  // The toolkit tells assistive technology.
  virtual void accessibleTextChanged() {}
  // The toolkit shows the new hint and tells assistive technology.
  virtual void hintChanged() {}

 private:
  std::string accessibleName_;
  std::string accessibleState_;
  bool accessibleOn_ = false;
  std::string hint_;
};

class Panel : public Control {
 public:
  // Top: full width of the form at the top, keeping its height. Client: the rest of the form.
  virtual void setAlign(Align align) = 0;
  virtual void setBevelOuter(Bevel bevel) = 0;
};

class Edit : public Control {
 public:
  virtual std::string text() const = 0;
  virtual void setText(const std::string& text) = 0;
  virtual void selectAll() = 0;
  // The selected text, empty when nothing is selected.
  virtual std::string selectedText() const = 0;
  virtual bool focused() const = 0;

  KeyPressEvent onKeyPress;
};

// A speed button: a windowless button that never takes the focus. With a group index of 0 it
// is a push button that springs back up; in a group of its own with all-up allowed it latches
// down at one click and comes up at the next.
class SpeedButton : public Control {
 public:
  virtual void setCaption(const std::string& caption) = 0;
  virtual std::string caption() const = 0;

  bool down() const { return down_; }
  // A push button (group index 0) cannot be down; a down button of a group that does not allow
  // all up stays down.
  void setDown(bool down);
  bool allowAllUp() const { return allowAllUp_; }
  void setAllowAllUp(bool allow) { allowAllUp_ = allow; }
  int groupIndex() const { return groupIndex_; }
  void setGroupIndex(int index);

  // Fires the click, exactly as a click with the mouse does after its toggle.
  void click();
  // What a left-button release over the button after a press on it does: a group member
  // toggles its down state, then the click fires.
  void releasedOver();

  NotifyEvent onClick;

 protected:
  // The down state changed: the toolkit redraws the button.
  virtual void downChanged() = 0;

 private:
  bool down_ = false;
  bool allowAllUp_ = false;
  int groupIndex_ = 0;
};

// A picture control: shows its own copy of a bitmap, takes no focus.
class Picture : public Control {
 public:
  void setPicture(const Bitmap& bitmap);
  const Bitmap& picture() const { return picture_; }

  NotifyEvent onClick;
  NotifyEvent onDblClick;

 protected:
  virtual void pictureChanged() = 0;

 private:
  Bitmap picture_;
};

// A label with a fixed box (no auto size), caption centred at the top, transparent face. It
// takes the mouse over its box and handles no events.
class Label : public Control {
 public:
  virtual void setCaption(const std::string& caption) = 0;
  virtual std::string caption() const = 0;
  virtual void setFont(const FontSpec& font) = 0;
  virtual FontSpec font() const = 0;
};

// A top-level window. It owns every control created on it; they live until it is destroyed.
class Form : public Control {
 public:
  virtual void setCaption(const std::string& caption) = 0;
  virtual std::string caption() const = 0;
  virtual void setFont(const FontSpec& font) = 0;
  virtual void setClientWidth(int width) = 0;
  virtual void setClientHeight(int height) = 0;
  virtual int clientWidth() const = 0;
  virtual int clientHeight() const = 0;
  // Shows the window to whoever looks for this machine (on) until off: it comes to the front
  // and its caption or frame flashes. The caption as set, the controls and the board stay.
  virtual void identify(bool on) = 0;

  // Controls on the form; parent nullptr means the form itself.
  virtual Panel& createPanel(Control* parent) = 0;
  virtual Edit& createEdit(Panel& parent) = 0;
  virtual SpeedButton& createSpeedButton(Panel& parent) = 0;
  virtual Picture& createPicture(Panel& parent) = 0;
  virtual Label& createLabel(Panel& parent) = 0;
};

// The application object: the title, the error box and the message loop.
class Application {
 public:
  Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  virtual ~Application() = default;

  void setTitle(const std::string& title) { title_ = title; }
  const std::string& title() const { return title_; }

  // A new, hidden top-level window.
  virtual std::unique_ptr<Form> createForm() = 0;
  // Shows the main form, centred on the screen, and serves its events until it is closed.
  virtual int run(Form& mainForm) = 0;

  // The modal error box: the text, the application title, a stop icon and one OK button.
  virtual void showErrorBox(const std::string& text) = 0;

  // Listens for TCP connections on host ("127.0.0.1", "0.0.0.0", "::", "::1") and port (0: the
  // system chooses), delivering its events to events. Raises a failure whose message names the
  // address and the system's reason ("Port 5025 on 127.0.0.1 is in use.") when it cannot. A
  // toolkit without sockets raises a failure saying so.
  virtual std::unique_ptr<Listener> listen(const std::string& host, std::uint16_t port,
                                           ListenerEvents& events);
  // Answers UDP datagrams on host and port (as listen takes them): each datagram of at most
  // maxBytes goes to answer, through dispatch, and a non-empty answer goes back to its sender;
  // a longer datagram is dropped. Raises a failure as listen does.
  virtual std::unique_ptr<DatagramPort> answerDatagrams(const std::string& host, std::uint16_t port,
                                                        std::size_t maxBytes,
                                                        DatagramAnswer answer);
  // Announces services on the network under one instance name through the machine's
  // responder; the services go out once added. Raises a failure saying why a program cannot.
  virtual std::unique_ptr<Announcer> announce(const std::string& name, AnnouncerEvents& events);
  // Runs task once, as a later event of the loop, after the operator's input that waits now;
  // the task runs through dispatch. A toolkit without a loop raises a failure saying so.
  virtual void post(std::function<void()> task);
  // Runs task once, through dispatch, as an event of the loop no sooner than milliseconds from
  // now (never inside this call, even for 0). A toolkit without a loop raises a failure.
  virtual void postAfter(int milliseconds, std::function<void()> task);
  // Whether work that arrived with the event being served may run inside it, in place of a
  // posted task. True at most once per turn of the loop (on Win32: once per message served while
  // no input of the operator waited); the next call in the same turn says false. So a lone query
  // costs one wake-up of the loop, and the operator's waiting input is still served between two
  // bounded pieces of work. A toolkit without a loop says false.
  virtual bool takeTurnNow() { return false; }
  // A timer that runs task, through dispatch, at the absolute times it is started for, to a
  // fraction of a millisecond where the platform allows (the toolkit's precise timers, not the
  // window timers' ticks). A toolkit without a loop raises a failure.
  virtual std::unique_ptr<PreciseTimer> preciseTimer(std::function<void()> task);
  // The clock that precise timers fall due by.
  virtual PreciseClock::time_point preciseNow() const { return PreciseClock::now(); }

  // Reports a failure as the platform's default handler does: in the error box, or where the
  // boxes go instead (below).
  void handleException(std::exception_ptr failure);

  // A program without a window shows no box: each box's text goes to sink instead, at once.
  void sendErrorBoxesTo(std::function<void(const std::string&)> sink) {
    boxSink_ = std::move(sink);
  }
  bool showsErrorBoxes() const { return !boxSink_; }
  // While a program starts, its boxes wait, in order, so that nothing waits for the operator
  // before every server is up; the program shows them once it serves.
  void holdErrorBoxes(bool hold) { holdBoxes_ = hold; }
  // The texts of the boxes held so far, oldest first; they are the caller's to show now.
  std::vector<std::string> takeHeldErrorBoxes() { return std::exchange(heldBoxes_, {}); }

  // Runs one event handler; a failure that leaves it is reported in the error box and the
  // program goes on. The after-event hook runs once the handler is done.
  template <typename Handler>
  void dispatch(Handler&& handler) noexcept {
    try {
      handler();
    } catch (...) {
      handleException(std::current_exception());
    }
    if (afterEvent_) {
      try {
        afterEvent_();
      } catch (...) {
        handleException(std::current_exception());
      }
    }
    for (const auto& watcher : watchers_) watcher.second();
  }

  // Called after every dispatched event, for views that follow each command as a whole.
  void setAfterEvent(std::function<void()> hook) { afterEvent_ = std::move(hook); }
  // Watchers also run after every dispatched event, after the hook: each compares what it
  // follows with what it last saw, so any change, whoever made it, is noticed once its event
  // is done. A watcher must not raise. Returns the number that removes it.
  int addWatcher(std::function<void()> watcher) {
    watchers_.emplace_back(++lastWatcher_, std::move(watcher));
    return lastWatcher_;
  }
  void removeWatcher(int id) {
    std::erase_if(watchers_, [id](const auto& watcher) { return watcher.first == id; });
  }

 private:
  std::string title_;
  std::function<void()> afterEvent_;
  std::vector<std::pair<int, std::function<void()>>> watchers_;
  int lastWatcher_ = 0;
  std::function<void(const std::string&)> boxSink_;
  bool holdBoxes_ = false;
  std::vector<std::string> heldBoxes_;
};

// The error box's text for a failure message: a full stop is appended when the last character
// sorts after ".".
std::string ErrorBoxText(const std::string& message);

// What the error box shows for a failure that was raised.
std::string FailureText(std::exception_ptr failure);

}  // namespace ui
