// An in-memory implementation of the window layer for tests: no screen, no event loop. Controls
// keep their state in plain members; the helpers at the bottom raise events the way a toolkit
// does, each through the application's dispatch, so a failure that leaves a handler ends in the
// recorded error boxes exactly as it ends in the platform's error box.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/ui.h"

namespace support {

class FakeApplication;
class FakeForm;

// The state every fake control shares.
template <typename Base>
class FakeControl : public Base {
 public:
  void setBounds(const ui::Rect& r) override {
    bounds_ = r;
    boundsChanged();
  }
  ui::Rect bounds() const override { return bounds_; }
  void setVisible(bool visible) override { visible_ = visible; }
  bool visible() const override { return visible_; }

  // The window the control lives on, nullptr for a form.
  FakeForm* form() const { return form_; }

 protected:
  explicit FakeControl(FakeForm* form) : form_(form) {}
  virtual void boundsChanged() {}

 private:
  FakeForm* form_;
  ui::Rect bounds_;
  bool visible_ = true;
};

class FakePanel final : public FakeControl<ui::Panel> {
 public:
  explicit FakePanel(FakeForm* form) : FakeControl(form) {}
  void setAlign(ui::Align align) override;
  void setBevelOuter(ui::Bevel bevel) override { bevel_ = bevel; }
  ui::Align align() const { return align_; }
  ui::Bevel bevelOuter() const { return bevel_; }

 private:
  void boundsChanged() override;

  ui::Align align_ = ui::Align::None;
  ui::Bevel bevel_ = ui::Bevel::None;
};

// A one-line edit with a caret that stands at the end of the text and an optional whole-text
// selection. It has the focus whenever it is visible: it is the only control that can take it.
class FakeEdit final : public FakeControl<ui::Edit> {
 public:
  explicit FakeEdit(FakeForm* form) : FakeControl(form) {}
  std::string text() const override { return text_; }
  void setText(const std::string& text) override {
    text_ = text;
    selected_ = false;
  }
  void selectAll() override { selected_ = !text_.empty(); }
  std::string selectedText() const override { return selected_ ? text_ : std::string(); }
  bool focused() const override { return visible(); }

  // What the edit does with a character that its key handler let through: a printable one
  // replaces the selection or goes in at the caret, backspace deletes the selection or the
  // character before the caret.
  void applyKey(char key);

 private:
  std::string text_;
  bool selected_ = false;
};

class FakeSpeedButton final : public FakeControl<ui::SpeedButton> {
 public:
  explicit FakeSpeedButton(FakeForm* form) : FakeControl(form) {}
  void setCaption(const std::string& caption) override { caption_ = caption; }
  std::string caption() const override { return caption_; }
  // How often the button had to be redrawn for a change of its down state.
  int redraws() const { return redraws_; }

 private:
  void downChanged() override { ++redraws_; }

  std::string caption_;
  int redraws_ = 0;
};

class FakePicture final : public FakeControl<ui::Picture> {
 public:
  explicit FakePicture(FakeForm* form) : FakeControl(form) {}
  int repaints() const { return repaints_; }
  // How often assistive technology was told that the accessible text changed.
  int announcements() const { return announcements_; }

 private:
  void pictureChanged() override { ++repaints_; }
  void accessibleTextChanged() override { ++announcements_; }

  int repaints_ = 0;
  int announcements_ = 0;
};

class FakeLabel final : public FakeControl<ui::Label> {
 public:
  explicit FakeLabel(FakeForm* form) : FakeControl(form) {}
  void setCaption(const std::string& caption) override { caption_ = caption; }
  std::string caption() const override { return caption_; }
  void setFont(const ui::FontSpec& font) override { font_ = font; }
  ui::FontSpec font() const override { return font_; }

 private:
  std::string caption_;
  ui::FontSpec font_;
};

// A top-level window. Panels aligned Top are stacked at the top in creation order, full width,
// keeping their heights; a Client panel takes the rest. The layout is redone whenever the client
// size or an aligned panel changes.
class FakeForm final : public FakeControl<ui::Form> {
 public:
  explicit FakeForm(FakeApplication& application)
      : FakeControl(nullptr), application_(application) {
    setVisible(false);
  }

  void setCaption(const std::string& caption) override { caption_ = caption; }
  std::string caption() const override { return caption_; }
  void setFont(const ui::FontSpec& font) override { font_ = font; }
  ui::FontSpec font() const { return font_; }
  void setClientWidth(int width) override;
  void setClientHeight(int height) override;
  int clientWidth() const override { return clientWidth_; }
  int clientHeight() const override { return clientHeight_; }
  void identify(bool on) override { identifying_ = on; }
  bool identifying() const { return identifying_; }

  ui::Panel& createPanel(ui::Control* parent) override;
  ui::Edit& createEdit(ui::Panel& parent) override;
  ui::SpeedButton& createSpeedButton(ui::Panel& parent) override;
  ui::Picture& createPicture(ui::Panel& parent) override;
  ui::Label& createLabel(ui::Panel& parent) override;

  FakeApplication& application() const { return application_; }

  // The controls created on the form, in creation order.
  const std::vector<FakePanel*>& panels() const { return panels_; }
  const std::vector<FakeEdit*>& edits() const { return edits_; }
  const std::vector<FakeSpeedButton*>& speedButtons() const { return speedButtons_; }
  const std::vector<FakePicture*>& pictures() const { return pictures_; }
  const std::vector<FakeLabel*>& labels() const { return labels_; }
  // The parent a control was created on; nullptr for the form itself.
  const ui::Control* parentOf(const ui::Control& control) const;

  // Lays out the aligned panels for the current client size.
  void layOut();

 private:
  bool identifying_ = false;
  template <typename T>
  T& adopt(std::vector<T*>& list, const ui::Control* parent);

  FakeApplication& application_;
  std::string caption_;
  ui::FontSpec font_;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  bool layingOut_ = false;
  std::vector<std::unique_ptr<ui::Control>> owned_;
  std::vector<const ui::Control*> parents_;  // parallel to owned_
  std::vector<FakePanel*> panels_;
  std::vector<FakeEdit*> edits_;
  std::vector<FakeSpeedButton*> speedButtons_;
  std::vector<FakePicture*> pictures_;
  std::vector<FakeLabel*> labels_;
};

class FakeListener;
class FakeAnnouncer;

// The application: records every error box instead of showing it. run() shows the main form
// and returns at once, as if the operator had closed it. Posted tasks wait until the test runs
// a turn of the loop; a listener is a FakeListener that the test drives as the peers.
class FakeApplication final : public ui::Application {
 public:
  ~FakeApplication() override;

  std::unique_ptr<ui::Form> createForm() override;
  int run(ui::Form& mainForm) override;
  void showErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
  std::unique_ptr<ui::Listener> listen(const std::string& host, std::uint16_t port,
                                       ui::ListenerEvents& events) override;
  void post(std::function<void()> task) override {
    if (refusePosts) throw std::runtime_error("The message queue is full");
    posted_.push_back(std::move(task));
  }
  // Timers run only when the test lets the fake clock go on.
  void postAfter(int milliseconds, std::function<void()> task) override;
  // Precise timers fall due on the fake clock too, at the first millisecond not before their
  // time.
  std::unique_ptr<ui::PreciseTimer> preciseTimer(std::function<void()> task) override;
  ui::PreciseClock::time_point preciseNow() const override {
    return ui::PreciseClock::time_point(std::chrono::milliseconds(now_));
  }
  // A FakeAnnouncer, which records what it is given; raises announceFailure when set.
  std::unique_ptr<ui::Announcer> announce(const std::string& name,
                                          ui::AnnouncerEvents& events) override;
  // Once per turn of the loop, as a toolkit's loop allows: what the test does between two
  // turns (a peer's bytes, a timer) is one turn of the loop, and so is each runTurn.
  bool takeTurnNow() override {
    if (!turnsInEvents || turnTaken_) return false;
    turnTaken_ = true;
    return true;
  }

  // One turn of the loop: runs, each through dispatch, the tasks posted before the turn began;
  // returns how many.
  std::size_t runTurn();
  // Runs turns until nothing is posted, at most maxTurns; returns the turns run.
  std::size_t runUntilIdle(std::size_t maxTurns = 100000);
  std::size_t postedTasks() const { return posted_.size(); }
  // Lets the fake clock go on by milliseconds: each timer that falls due runs through dispatch,
  // in the order they fall due, and the posted tasks it leaves run to idle right after it.
  // Returns the timers run.
  std::size_t advance(int milliseconds);
  std::size_t pendingTimers() const { return timers_.size(); }
  long long now() const { return now_; }

  // The text of every error box shown, oldest first.
  std::vector<std::string> errorBoxes;
  // While true, post raises, as a full message queue does.
  bool refusePosts = false;
  // While false, work never runs inside the event that brought it, as on a toolkit that cannot
  // tell the turns of its loop apart.
  bool turnsInEvents = true;
  // When not empty, listen raises a failure with this message.
  std::string listenFailure;
  // The listener made last, while it lives, and every listener alive, in the order made.
  FakeListener* listener = nullptr;
  std::vector<FakeListener*> listeners;
  // When not empty, announce raises a failure with this message.
  std::string announceFailure;
  // The announcer while it lives; the names asked for, and whether the last one was withdrawn.
  FakeAnnouncer* announcer = nullptr;
  std::vector<std::string> announcedNames;
  bool withdrawn = false;

 private:
  class Timer;

  std::deque<std::function<void()>> posted_;
  bool turnTaken_ = false;  // work ran inside an event in this turn of the loop
  long long now_ = 0;       // the fake clock, in milliseconds
  std::uint64_t nextTimer_ = 0;
  std::multimap<std::pair<long long, std::uint64_t>, std::function<void()>> timers_;
};

// The network's responder as a record: the services added; its end withdraws them.
class FakeAnnouncer final : public ui::Announcer {
 public:
  FakeAnnouncer(FakeApplication& application, ui::AnnouncerEvents& events)
      : application_(application), events_(events) {}
  ~FakeAnnouncer() override;
  void add(const ui::AnnouncedService& service) override { services.push_back(service); }

  ui::AnnouncerEvents& events() { return events_; }
  std::vector<ui::AnnouncedService> services;

 private:
  FakeApplication& application_;
  ui::AnnouncerEvents& events_;
};

// A listening socket without a network: the test plays the peers. Events reach the listener's
// owner through the application's dispatch, as a toolkit delivers them.
class FakeListener final : public ui::Listener {
 public:
  FakeListener(FakeApplication& application, ui::ListenerEvents& events, std::string address);
  ~FakeListener() override;

  std::string address() const override { return address_; }
  void send(ui::ConnectionId connection, std::string_view bytes) override;
  std::size_t unsent(ui::ConnectionId connection) const override;
  void setReading(ui::ConnectionId connection, bool reading) override;
  void close(ui::ConnectionId connection) override;
  // Peer n is "127.0.0.1:" 50000 + n.
  std::string peer(ui::ConnectionId connection) const override {
    return "127.0.0.1:" + std::to_string(50000 + connection);
  }
  // Every peer reached this machine on 127.0.0.1.
  std::string local(ui::ConnectionId) const override { return "127.0.0.1"; }
  void finish(ui::ConnectionId connection) override;

  // The peers' side. A new peer connects; its connection's number.
  ui::ConnectionId connect();
  // The peer sends bytes: delivered at once while reading, held in the system while paused.
  void write(ui::ConnectionId connection, std::string_view bytes);
  // The peer resets the connection.
  void hangUp(ui::ConnectionId connection);
  // The peer shuts down its sending side; it still reads. Reported after what it sent.
  void endSending(ui::ConnectionId connection);
  // The peer reads everything sent to it so far.
  std::string read(ui::ConnectionId connection);

  // Whether the connection is open from the program's side, and whether it is reading.
  bool open(ui::ConnectionId connection) const;
  bool reading(ui::ConnectionId connection) const;
  // Whether the program finished the connection: it closes once the peer has read its answers.
  bool finished(ui::ConnectionId connection) const;
  // Bytes the peer sent that wait in the system while reading is paused.
  std::size_t held(ui::ConnectionId connection) const;
  // How many sends the program made on the connection.
  int sends(ui::ConnectionId connection) const;
  // The next send on the connection finds a reset and reports the close from inside the send,
  // as a careless toolkit would: the program must hold nothing across the call.
  void resetInsideNextSend(ui::ConnectionId connection);

 private:
  struct Connection {
    bool open = true;
    bool reading = true;
    bool ending = false;  // the peer ended sending; reported once what it sent is delivered
    bool finished = false;
    int sends = 0;
    bool resetInSend = false;
    std::string unread;  // sent by the program, not yet read by the peer
    std::string held;    // sent by the peer, not yet delivered
  };

  FakeApplication& application_;
  ui::ListenerEvents& events_;
  std::string address_;
  std::map<ui::ConnectionId, Connection> connections_;
  ui::ConnectionId next_ = 1;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The fake form behind a form of the window layer.
FakeForm& fakeForm(ui::Form& form);

// A left-button press and release over a picture: its click.
void click(ui::Picture& picture);
// A double-click on a picture: the click of the first press and release, then the double-click
// event of the second press.
void doubleClick(ui::Picture& picture);
// A left-button press and release over a speed button.
void clickButton(ui::SpeedButton& button);
// Types each character into the edit as a keystroke does: through its key handler, and into the
// text unless the handler swallowed it or failed. A hidden edit has no focus and gets nothing.
void type(ui::Edit& edit, std::string_view text);

}  // namespace support
