/*
 * Fakes the user interface layer in memory, with an event queue and a clock that move only when a
 * test moves them. A test acts through functions such as click and type or through a listener's
 * connect and write, and these run the program's handlers under the application's dispatch. Posted
 * work waits for runTurn or runUntilIdle, and timers wait for advance, which also drains the
 * posted work after each timer. Listeners and announcers enter themselves in the application and
 * leave it in their destructors, so the application has to outlive them.
 */
#include "tests/support/fake_ui.h"

#include <algorithm>
#include <stdexcept>

namespace support {

void FakePanel::setAlign(ui::Align align) {
  align_ = align;
  // The whole form is laid out again, because one panel's alignment moves the panels stacked below
  // it.
  if (form() != nullptr) form()->layOut();
}

void FakePanel::boundsChanged() {
  if (align_ != ui::Align::None && form() != nullptr) form()->layOut();
}

// The selection is a single flag for the whole text, so a typed character replaces everything:
// "12" selected and then '7' gives "7", but without the selection it gives "127". Backspace clears
// a selected text and otherwise removes the last character.
void FakeEdit::applyKey(char key) {
  if (key == '\b') {
    if (selected_)
      text_.clear();
    else if (!text_.empty())
      text_.pop_back();
    selected_ = false;
    return;
  }
  // The cast matters where char is signed: a byte of 0x80 or more would be negative, compare below
  // 0x20 and be dropped.
  if (static_cast<unsigned char>(key) < 0x20 || key == 0x7F) return;  // types nothing
  if (selected_) text_.clear();
  text_.push_back(key);
  selected_ = false;
}

void FakeForm::setClientWidth(int width) {
  clientWidth_ = width;
  layOut();
}

void FakeForm::setClientHeight(int height) {
  clientHeight_ = height;
  layOut();
}

void FakeForm::layOut() {
  // Setting bounds below can lead back here through boundsChanged; the flag ends that recursion.
  if (layingOut_) return;
  layingOut_ = true;
  // Top panels are stacked in creation order and keep their own heights. With a client height of
  // 300 and top panels of 40 and 60, the client panel starts at 100 and is 200 high. Panels inside
  // another panel are left alone.
  int top = 0;
  for (FakePanel* panel : panels_) {
    if (panel->align() != ui::Align::Top || parentOf(*panel) != nullptr) continue;
    panel->setBounds({0, top, clientWidth_, panel->bounds().height});
    top += panel->bounds().height;
  }
  // A second pass, because a client panel may have been created before some of the top panels and
  // needs their full height. The height stops at 0 when the top panels fill the form.
  for (FakePanel* panel : panels_) {
    if (panel->align() != ui::Align::Client || parentOf(*panel) != nullptr) continue;
    panel->setBounds({0, top, clientWidth_, std::max(0, clientHeight_ - top)});
  }
  layingOut_ = false;
}

template <typename T>
T& FakeForm::adopt(std::vector<T*>& list, const ui::Control* parent) {
  auto control = std::make_unique<T>(this);
  T& ref = *control;
  // owned_ and parents_ grow together, and parentOf relies on equal indexes. The control itself
  // stays where it is on the heap, so the pointers in the typed list hold when the vectors grow.
  owned_.push_back(std::move(control));
  parents_.push_back(parent);
  list.push_back(&ref);
  return ref;
}

ui::Panel& FakeForm::createPanel(ui::Control* parent) {
  // The form as parent is stored as null, which is how layOut recognises a panel that lies
  // directly on the form.
  return adopt(panels_, parent == this ? nullptr : parent);
}
ui::Edit& FakeForm::createEdit(ui::Panel& parent) { return adopt(edits_, &parent); }
ui::SpeedButton& FakeForm::createSpeedButton(ui::Panel& parent) {
  return adopt(speedButtons_, &parent);
}
ui::Picture& FakeForm::createPicture(ui::Panel& parent) { return adopt(pictures_, &parent); }
ui::Label& FakeForm::createLabel(ui::Panel& parent) { return adopt(labels_, &parent); }

const ui::Control* FakeForm::parentOf(const ui::Control& control) const {
  for (std::size_t i = 0; i < owned_.size(); ++i)
    if (owned_[i].get() == &control) return parents_[i];
  // Null therefore means either directly on the form or not created by this form.
  return nullptr;
}

std::unique_ptr<ui::Form> FakeApplication::createForm() {
  return std::make_unique<FakeForm>(*this);
}

// Returns at once instead of running a loop; the test drives the events itself.
int FakeApplication::run(ui::Form& mainForm) {
  mainForm.setVisible(true);
  return 0;
}

FakeApplication::~FakeApplication() = default;

std::unique_ptr<ui::Announcer> FakeApplication::announce(const std::string& name,
                                                         ui::AnnouncerEvents& events) {
  // Throws before anything is recorded, so a failed announcement leaves announcedNames, withdrawn
  // and announcer as they were.
  if (!announceFailure.empty()) throw std::runtime_error(announceFailure);
  announcedNames.push_back(name);
  withdrawn = false;
  auto made = std::make_unique<FakeAnnouncer>(*this, events);
  // The caller owns the announcer; this pointer only lets the test reach it, and the announcer's
  // destructor clears it.
  announcer = made.get();
  return made;
}

FakeAnnouncer::~FakeAnnouncer() {
  application_.announcer = nullptr;
  application_.withdrawn = true;
}

std::unique_ptr<ui::Listener> FakeApplication::listen(const std::string& host, std::uint16_t port,
                                                      ui::ListenerEvents& events) {
  if (!listenFailure.empty()) throw std::runtime_error(listenFailure);
  // A colon marks an IPv6 host, which needs brackets: "::1" with port 5025 becomes "[::1]:5025".
  // Port 0 is reported as 40000. No socket is bound, so two listeners may report the same address.
  const bool v6 = host.find(':') != std::string::npos;
  const std::string address =
      (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port == 0 ? 40000 : port);
  return std::make_unique<FakeListener>(*this, events, address);
}

std::size_t FakeApplication::runTurn() {
  turnTaken_ = false;
  // The count is fixed before the first task runs, so work posted by a task waits for the next
  // turn: with two tasks queued and the first posting a third, this turn runs two.
  std::size_t count = posted_.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::function<void()> task = std::move(posted_.front());
    posted_.pop_front();
    dispatch(task);
  }
  turnTaken_ = false;  // what the test does next comes in the next turn of the loop
  return count;
}

void FakeApplication::postAfter(int milliseconds, std::function<void()> task) {
  // The key is the due time and then a running number, so timers due at the same moment run in the
  // order they were filed. A negative delay counts as 0.
  timers_.emplace(std::make_pair(now_ + std::max(milliseconds, 0), nextTimer_++), std::move(task));
}

// A precise timer on the fake clock: each start files a timer task that runs only if it is
// still the timer's latest start.
class FakeApplication::Timer final : public ui::PreciseTimer {
 public:
  Timer(FakeApplication& application, std::function<void()> task)
      : application_(application), task_(std::move(task)) {}
  void start(ui::PreciseClock::time_point due) override {
    const auto since = due.time_since_epoch();
    // Rounds up, so the timer does not run early: 5.2 ms becomes 6. A due time already past is
    // moved to the present.
    long long at = std::chrono::ceil<std::chrono::milliseconds>(since).count();
    at = std::max(at, application_.now_);
    // An earlier start stays filed, but its number no longer matches, so it does nothing when its
    // time comes.
    const std::uint64_t serial = ++serial_;
    pending_ = true;
    std::weak_ptr<int> alive = alive_;
    application_.timers_.emplace(std::make_pair(at, application_.nextTimer_++),
                                 [this, alive, serial] {
                                   // The alive check has to come first: once the timer is
                                   // destroyed, this dangles and the other two members must not be
                                   // read.
                                   if (alive.expired() || serial != serial_ || !pending_) return;
                                   // Cleared before the task runs, so that a task which starts the
                                   // timer again leaves it pending.
                                   pending_ = false;
                                   task_();
                                 });
  }
  // The filed entry remains and does nothing when due, but advance still counts it in its result.
  void stop() override { pending_ = false; }
  bool pending() const override { return pending_; }

 private:
  FakeApplication& application_;
  std::function<void()> task_;
  std::uint64_t serial_ = 0;
  bool pending_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

std::unique_ptr<ui::PreciseTimer> FakeApplication::preciseTimer(std::function<void()> task) {
  return std::make_unique<Timer>(*this, std::move(task));
}

std::size_t FakeApplication::advance(int milliseconds) {
  const long long until = now_ + milliseconds;
  std::size_t run = 0;
  // Looks at the earliest timer afresh each time, so one filed during the call also runs if it
  // falls due in time. From 0, advance(100) with a task at 30 that files another 50 ms later runs
  // both, at 30 and 80, and returns 2.
  while (!timers_.empty() && timers_.begin()->first.first <= until) {
    const auto first = timers_.begin();
    now_ = std::max(now_, first->first.first);
    std::function<void()> task = std::move(first->second);
    // Erased before the dispatch, since the task may file timers or advance the clock and must not
    // be found again.
    timers_.erase(first);
    turnTaken_ = false;
    dispatch(task);
    ++run;
    runUntilIdle();
  }
  now_ = until;
  return run;
}

std::size_t FakeApplication::runUntilIdle(std::size_t maxTurns) {
  std::size_t turns = 0;
  // The limit stops work that keeps posting itself; a result equal to maxTurns does not tell that
  // the queue is empty.
  while (!posted_.empty() && turns < maxTurns) {
    runTurn();
    ++turns;
  }
  return turns;
}

FakeListener::FakeListener(FakeApplication& application, ui::ListenerEvents& events,
                           std::string address)
    : application_(application), events_(events), address_(std::move(address)) {
  application_.listener = this;
  application_.listeners.push_back(this);
}

FakeListener::~FakeListener() {
  // A newer listener may have taken this place and must keep it; the list still holds every living
  // one.
  if (application_.listener == this) application_.listener = nullptr;
  auto& all = application_.listeners;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void FakeListener::send(ui::ConnectionId connection, std::string_view bytes) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || !found->second.open) return;
  ++found->second.sends;
  if (found->second.resetInSend) {
    // Marked closed before the event, which runs inside the program's own send call, so anything
    // the handler sends to this connection is dropped. The bytes of this send are lost as well.
    found->second.open = false;
    found->second.resetInSend = false;
    events_.closed(connection);
    return;
  }
  found->second.unread.append(bytes);
}

std::size_t FakeListener::unsent(ui::ConnectionId connection) const {
  const auto found = connections_.find(connection);
  return found == connections_.end() || !found->second.open ? 0 : found->second.unread.size();
}

void FakeListener::setReading(ui::ConnectionId connection, bool reading) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || !found->second.open) return;
  found->second.reading = reading;
  if (!reading || (found->second.held.empty() && !found->second.ending)) return;
  // What waited in the system arrives as a later event of the loop.
  std::weak_ptr<int> alive = alive_;
  application_.post([this, alive, connection] {
    if (alive.expired()) return;
    // The connection is looked up again because it may have been closed or paused since the post.
    // If paused, its bytes stay held for the next resume.
    const auto again = connections_.find(connection);
    if (again == connections_.end() || !again->second.open || !again->second.reading) return;
    const std::string bytes = std::move(again->second.held);
    again->second.held.clear();
    if (!bytes.empty()) events_.received(connection, bytes);
    // The handler may have closed or paused the connection, so its state is read once more. The
    // end comes after the held bytes, and waits for a later resume if reading stopped.
    const auto after = connections_.find(connection);
    if (after != connections_.end() && after->second.open && after->second.reading &&
        after->second.ending) {
      after->second.ending = false;
      events_.ended(connection);
    }
  });
}

void FakeListener::close(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  // No event is raised, because the program itself closed the connection. The entry and its unread
  // bytes stay, so the test can still read what was sent before.
  found->second.open = false;
  found->second.held.clear();
}

void FakeListener::finish(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || !found->second.open) return;
  found->second.open = false;
  found->second.finished = true;
  found->second.held.clear();
}

void FakeListener::endSending(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || !found->second.open) return;
  // Held back while reading is paused, so that the end cannot overtake bytes written earlier. The
  // connection stays open for answers.
  if (!found->second.reading) {
    found->second.ending = true;
    return;
  }
  application_.dispatch([&] { events_.ended(connection); });
}

void FakeListener::resetInsideNextSend(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found != connections_.end()) found->second.resetInSend = true;
}

int FakeListener::sends(ui::ConnectionId connection) const {
  const auto found = connections_.find(connection);
  return found == connections_.end() ? 0 : found->second.sends;
}

bool FakeListener::finished(ui::ConnectionId connection) const {
  const auto found = connections_.find(connection);
  return found != connections_.end() && found->second.finished;
}

ui::ConnectionId FakeListener::connect() {
  const ui::ConnectionId connection = next_++;
  // Entered before the event, because the handler may already send or pause on this connection.
  connections_[connection] = Connection{};
  application_.dispatch([&] { events_.connected(connection); });
  return connection;
}

void FakeListener::write(ui::ConnectionId connection, std::string_view bytes) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || !found->second.open) return;
  if (!found->second.reading) {
    found->second.held.append(bytes);
    return;
  }
  application_.dispatch([&] { events_.received(connection, bytes); });
}

void FakeListener::hangUp(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end() || !found->second.open) return;
  // Closed before the event, so a send from the handler has no effect.
  found->second.open = false;
  application_.dispatch([&] { events_.closed(connection); });
}

std::string FakeListener::read(ui::ConnectionId connection) {
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return {};
  std::string bytes = std::move(found->second.unread);
  found->second.unread.clear();
  return bytes;
}

bool FakeListener::open(ui::ConnectionId connection) const {
  const auto found = connections_.find(connection);
  return found != connections_.end() && found->second.open;
}

bool FakeListener::reading(ui::ConnectionId connection) const {
  const auto found = connections_.find(connection);
  return found != connections_.end() && found->second.open && found->second.reading;
}

std::size_t FakeListener::held(ui::ConnectionId connection) const {
  const auto found = connections_.find(connection);
  return found == connections_.end() ? 0 : found->second.held.size();
}

// Throws std::bad_cast when the form is not a FakeForm.
FakeForm& fakeForm(ui::Form& form) { return dynamic_cast<FakeForm&>(form); }

namespace {

template <typename Control>
FakeApplication& applicationOf(Control& control) {
  return control.form()->application();
}

}  // namespace

void click(ui::Picture& picture) {
  auto& fake = dynamic_cast<FakePicture&>(picture);
  applicationOf(fake).dispatch([&fake] {
    if (fake.onClick) fake.onClick(&fake);
  });
}

void doubleClick(ui::Picture& picture) {
  // A double click delivers onClick first and then onDblClick, each in its own dispatch.
  click(picture);
  auto& fake = dynamic_cast<FakePicture&>(picture);
  applicationOf(fake).dispatch([&fake] {
    if (fake.onDblClick) fake.onDblClick(&fake);
  });
}

void clickButton(ui::SpeedButton& button) {
  auto& fake = dynamic_cast<FakeSpeedButton&>(button);
  applicationOf(fake).dispatch([&fake] { fake.releasedOver(); });
}

void type(ui::Edit& edit, std::string_view text) {
  auto& fake = dynamic_cast<FakeEdit&>(edit);
  for (char c : text) {
    // Checked for each character, since a handler may move the focus; the rest of the text is then
    // dropped.
    if (!fake.focused()) return;
    char key = c;
    bool handled = false;
    applicationOf(fake).dispatch([&] {
      // The handler gets the key by reference and may replace it, or set it to '\0' so that
      // nothing is typed.
      if (fake.onKeyPress) fake.onKeyPress(&fake, key);
      handled = true;
    });
    // A failure in the handler drops the character, as the toolkit's message handling does.
    if (handled && key != '\0') fake.applyKey(key);
  }
}

}  // namespace support
