/*
 * Builds the window, places it beside the main one and keeps it up to date in two stages.
 * refresh() runs after each dispatched event, lets the model read the board and notes in two flags
 * what has become stale. showChanges() then redraws the stale parts, called by refresh() when a
 * frame is due or by the frame limit's callback. Labels are touched only when their text or style
 * differs, and the grid and the list read the model themselves when they paint.
 */
#include "app/board_view/board_view.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/board_view/access_list.h"
#include "app/board_view/channel_grid.h"
#include "ui/ui.h"

namespace board_view {
namespace {

constexpr int kMargin = 8;
constexpr int kGap = 8;             // between KARVEN's window and this one
constexpr int kListHeight = 260;    // the list as tall as this where there is room
constexpr int kMinListHeight = 48;  // and never shorter than three rows

// A style sheet costs a new polish of the widget even when it is the same: set only changes.
void SetStyle(QWidget& widget, const QString& style) {
  if (widget.styleSheet() != style) widget.setStyleSheet(style);
}

void SetText(QLabel& label, const QString& text) {
  if (label.text() != text) label.setText(text);
}

QString Binary(std::uint8_t value) { return QString::number(value, 2).rightJustified(8, '0'); }

QString PortText(std::uint8_t value) {
  // Only the digits are made upper case, the prefix is not: 5 gives "0x05  00000101".
  return QString("0x%1  %2")
      .arg(QString::number(value, 16).toUpper().rightJustified(2, '0'), Binary(value));
}

}  // namespace

QRect PlaceBeside(const QRect& mainFrame, QSize preferred, QSize minimum, const QRect& screen) {
  // QRect::right() is the last pixel inside, so the edges are worked out from the widths as one
  // past it: a screen 1920 wide from 0 has right() 1919 and screenRight 1920.
  const int screenRight = screen.left() + screen.width();
  const int screenBottom = screen.top() + screen.height();
  const int mainRight = mainFrame.left() + mainFrame.width();
  const int mainBottom = mainFrame.top() + mainFrame.height();
  // The free strip on each side of the main window, in the order they are tried.
  const QRect sides[] = {
      QRect(QPoint(mainRight + kGap, screen.top()), QPoint(screenRight - 1, screenBottom - 1)),
      QRect(QPoint(screen.left(), mainBottom + kGap), QPoint(screenRight - 1, screenBottom - 1)),
      QRect(QPoint(screen.left(), screen.top()),
            QPoint(mainFrame.left() - kGap - 1, screenBottom - 1)),
      QRect(QPoint(screen.left(), screen.top()),
            QPoint(screenRight - 1, mainFrame.top() - kGap - 1)),
  };
  // The window of this size in a strip: its near edges level with the main window's.
  auto placeIn = [&](const QRect& strip, QSize size) {
    // Cutting the size to the strip first keeps the upper bound of both clamps from falling below
    // the lower one, which std::clamp does not allow. For a main window at top 600 on a screen
    // 1080 high, a window 700 high goes to 1080 - 700 = 380.
    size = size.boundedTo(strip.size());
    const int x = std::clamp(mainFrame.left(), strip.left(), strip.right() + 1 - size.width());
    const int y = std::clamp(mainFrame.top(), strip.top(), strip.bottom() + 1 - size.height());
    // To the left of and above the main window, the near edge is the far end of the strip. With
    // the main window at 800 the left strip ends at 791, so a window 500 wide starts at 292 and
    // pixels 792 to 799 stay free.
    const bool leftOfMain = strip.right() < mainFrame.left() && strip.height() == screen.height();
    const bool aboveMain = strip.bottom() < mainFrame.top() && strip.width() == screen.width();
    return QRect(leftOfMain ? strip.right() + 1 - size.width() : x,
                 aboveMain ? strip.bottom() + 1 - size.height() : y, size.width(), size.height());
  };
  auto holds = [](const QRect& strip, QSize size) {
    return strip.width() >= size.width() && strip.height() >= size.height();
  };
  // A minimum larger than the preferred size must not rule out a strip that holds the preferred
  // size.
  const QSize least = minimum.boundedTo(preferred);
  for (const QRect& strip : sides)
    if (holds(strip, least)) return placeIn(strip, preferred);
  // No side holds the minimum: take the one where the cut size has the largest area. For 600 by
  // 700, a strip of 100 by 1080 leaves 70000 pixels and one of 1920 by 60 leaves 36000, so the
  // first wins.
  const QRect* best = nullptr;
  long long bestArea = 0;
  for (const QRect& strip : sides) {
    // A main window at or past a screen edge gives a strip of zero or negative size there.
    if (strip.isEmpty()) continue;
    const QSize size = preferred.boundedTo(strip.size());
    const long long area = static_cast<long long>(size.width()) * size.height();
    // The strict comparison lets the earlier side win a tie.
    if (area > bestArea) {
      bestArea = area;
      best = &strip;
    }
  }
  return best != nullptr ? placeIn(*best, preferred) : QRect();
}

BoardView::BoardView(ui::Application& application, const board::sim::SimBoard& board,
                     const console::TMainForm& main)
    : QWidget(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus),
      application_(application),
      model_(board, main) {
  setWindowTitle("Simulated board");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose,
               false);  // closing it minimises it; KARVEN's window ends the program

  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

  auto* lines = new QHBoxLayout;
  lines->addWidget(new QLabel("Clock lines", this));
  // Taken by reference to the pointer, so that each new label is stored in clocks_.
  for (QLabel*& clock : clocks_) {
    clock = new QLabel(this);
    clock->setFont(fixed);
    clock->setMargin(2);
    lines->addWidget(clock);
  }
  lines->addStretch();
  differ_ = new QLabel(this);
  differ_->setMargin(2);
  lines->addWidget(differ_);
  layout->addLayout(lines);

  auto* ports = new QHBoxLayout;
  portA_ = new QLabel(this);
  portC_ = new QLabel(this);
  for (QLabel* port : {portA_, portC_}) {
    port->setFont(fixed);
    ports->addWidget(new QLabel(port == portA_ ? "Port A" : "Port C", this));
    ports->addWidget(port);
    ports->addSpacing(16);
  }
  ports->addStretch();
  layout->addLayout(ports);

  grid_ = new ChannelGrid(model_, this);
  layout->addWidget(grid_);

  auto* listBar = new QHBoxLayout;
  listBar->addWidget(new QLabel("Port accesses, newest at the bottom", this));
  listBar->addStretch();
  pause_ = new QPushButton("Pause", this);
  pause_->setCheckable(true);
  clear_ = new QPushButton("Clear", this);
  listBar->addWidget(pause_);
  listBar->addWidget(clear_);
  layout->addLayout(listBar);

  list_ = new AccessList(model_, this);
  list_->setMinimumHeight(kMinListHeight);
  layout->addWidget(list_, 1);

  connect(pause_, &QPushButton::toggled, this, [this](bool paused) { setPaused(paused); });
  connect(clear_, &QPushButton::clicked, this, [this] { clearList(); });

  // KARVEN's command box keeps the keyboard: nothing here takes the focus, not even by a click.
  setFocusPolicy(Qt::NoFocus);
  // This reaches only the widgets that exist by now, so it has to stay after the last one is
  // created. The search is recursive and takes in the inner widgets of the list as well.
  for (QWidget* child : findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);

  // Installed once all widgets exist, because refresh() may go on to showState(), which uses them
  // without a check.
  application_.setAfterEvent([this] { refresh(); });
  // The model's first refresh reports a change whatever the board holds, so the labels do not wait
  // for a change to get their text.
  refresh();
}

// The hook holds a pointer to this window, so it has to go before the window does.
BoardView::~BoardView() { application_.setAfterEvent(nullptr); }

void BoardView::refresh() {
  const BoardModel::Update update = model_.refresh();
  // The model reports a change once and then compares with the new state. The flags therefore add
  // up until something is drawn, or a change met within a frame would be lost.
  stateStale_ = stateStale_ || update.state;
  rowsStale_ = rowsStale_ || update.addedRows != 0;
  if ((!stateStale_ && !rowsStale_) || frame_.waiting()) return;
  if (frame_.due()) showChanges();
}

void BoardView::showChanges() {
  frame_.shown();
  // Each flag is cleared before its part is drawn, so a change noted during the drawing stays
  // marked for the next frame.
  if (std::exchange(stateStale_, false)) showState();
  if (std::exchange(rowsStale_, false)) list_->rowsChanged();
}

void BoardView::showState() {
  for (int line = 0; line < board::kClockLineCount; ++line) {
    SetText(*clocks_[line], clockText(line));
    SetStyle(*clocks_[line],
             model_.clockLine(line) ? "background: #c8f0c8" : "background: #d0d0d0");
  }
  SetText(*portA_, portAText());
  SetText(*portC_, portCText());
  SetText(*differ_, differText());
  SetStyle(*differ_, model_.differCount() != 0 ? "background: #ffe34d; font-weight: bold" : "");
  grid_->update();
}

QString BoardView::differText() const {
  // Channel 0 speaks for all: the model sets either every level to -1 or none.
  if (model_.shownLevel(0) < 0) return "KARVEN shows no channels";
  return QString("%1 differ").arg(model_.differCount());
}

QString BoardView::clockText(int line) const {
  return QString("%1 %2").arg(QChar('A' + line)).arg(model_.clockLine(line) ? "high" : "low");
}

QString BoardView::portAText() const { return PortText(model_.portA()); }

QString BoardView::portCText() const { return PortText(model_.portC()); }

void BoardView::setPaused(bool paused) {
  // The model is switched first, as a refresh while it is still paused would take no accesses.
  model_.setPaused(paused);
  if (!paused) refresh();  // the accesses made while paused follow at once
}

// refresh() reports added rows only, so an emptied list has to be redrawn from here. Accesses not
// yet taken from the log are unaffected and still follow.
void BoardView::clearList() {
  model_.clearRows();
  list_->rowsChanged();
}

void BoardView::showBeside(QWidget& window) {
  beside_ = &window;
  // The frame that the window manager puts round this window is taken to be the same as the
  // one round the other: it is known only once the window is shown.
  const QRect frame = window.frameGeometry();
  const QRect inner = window.geometry();
  // The width of the frame on each side: a frame at 100,100 round contents at 104,130 has 4 on the
  // left and 30 on top.
  const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(),
                            frame.right() - inner.right(), frame.bottom() - inner.bottom());
  const QSize extra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
  // PlaceBeside() works with whole frames, so the decoration is added here and taken off again
  // before resize(), which sets the inner size. With 8 by 34 extra, contents of 600 by 700 are
  // placed as 608 by 734.
  const QRect place = PlaceBeside(frame, sizeHint() + extra, minimumSizeHint() + extra,
                                  window.screen()->availableGeometry());
  if (place.isEmpty()) {
    showMinimized();
    return;
  }
  // An explicit minimum replaces the layout's own, so the window can shrink to a narrow strip. It
  // becomes the smaller of the placed size and the hint, and not negative: with a hint of 400, a
  // place 300 wide gives 300 and one 600 wide gives 400.
  setMinimumSize(QSize(0, 0).expandedTo(place.size() - extra).boundedTo(minimumSizeHint()));
  resize(place.size() - extra);
  // For a window, move() sets the corner of the frame, so the place is used without taking off the
  // decoration.
  move(place.topLeft());
  show();
}

QSize BoardView::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // Adds just what the list's own hint lacks: a hint of 192 adds 68, one of 260 or more adds
  // nothing.
  hint.rheight() += std::max(0, kListHeight - list_->sizeHint().height());
  return hint;
}

void BoardView::closeEvent(QCloseEvent* event) {
  // Once KARVEN's window has gone, the program ends and this window closes with it.
  if (beside_ == nullptr || !beside_->isVisible()) {
    event->accept();
    return;
  }
  // Ignoring the event cancels the close, so the window and its after-event hook live on while it
  // is minimised.
  event->ignore();
  showMinimized();
}

}  // namespace board_view
