#include "app/board_view/board_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/board_view/channel_grid.h"
#include "ui/ui.h"

namespace board_view {
namespace {

constexpr int kMargin = 8;
constexpr int kGap = 8;  // between KARVEN's window and this one
constexpr int kListHeight = 260;

QString Binary(std::uint8_t value) { return QString::number(value, 2).rightJustified(8, '0'); }

QString PortText(std::uint8_t value) {
  return QString("0x%1  %2")
      .arg(QString::number(value, 16).toUpper().rightJustified(2, '0'), Binary(value));
}

}  // namespace

QRect PlaceBeside(const QRect& mainFrame, QSize preferred, int minimumWidth, const QRect& screen) {
  const int screenRight = screen.left() + screen.width();
  const int screenBottom = screen.top() + screen.height();
  const int left = mainFrame.left() + mainFrame.width() + kGap;
  const int width = std::min(
      std::max(minimumWidth, std::min(screenRight - left, preferred.width())), screen.width());
  const int height = std::min(preferred.height(), screen.height());
  const int x = std::max(screen.left(), std::min(left, screenRight - width));
  const int y = std::max(screen.top(), std::min(mainFrame.top(), screenBottom - height));
  return {x, y, width, height};
}

BoardView::BoardView(ui::Application& application, const board::sim::SimBoard& board,
                     const console::TMainForm& main)
    : QWidget(nullptr, Qt::Window | Qt::WindowDoesNotAcceptFocus),
      application_(application),
      model_(board, main) {
  setWindowTitle("Simulated board");
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);  // closing it hides it; KARVEN's window ends the program

  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

  auto* lines = new QHBoxLayout;
  lines->addWidget(new QLabel("Clock lines", this));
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

  list_ = new QPlainTextEdit(this);
  list_->setReadOnly(true);
  list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  list_->setMaximumBlockCount(static_cast<int>(BoardModel::kMaxRows));
  list_->setFont(fixed);
  list_->setMinimumHeight(kListHeight);
  layout->addWidget(list_, 1);

  connect(pause_, &QPushButton::toggled, this, [this](bool paused) { setPaused(paused); });
  connect(clear_, &QPushButton::clicked, this, [this] { clearList(); });

  // KARVEN's command box keeps the keyboard: nothing here takes the focus, not even by a click.
  setFocusPolicy(Qt::NoFocus);
  for (QWidget* child : findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);

  application_.setAfterEvent([this] { refresh(); });
  refresh();
}

BoardView::~BoardView() { application_.setAfterEvent(nullptr); }

void BoardView::refresh() {
  const BoardModel::Update update = model_.refresh();
  if (update.state) showState();
  if (update.addedRows != 0) appendRows(update.addedRows);
}

void BoardView::showState() {
  for (int line = 0; line < kClockLines; ++line) {
    clocks_[line]->setText(clockText(line));
    clocks_[line]->setStyleSheet(model_.clockLine(line) ? "background: #c8f0c8"
                                                        : "background: #d0d0d0");
  }
  portA_->setText(portAText());
  portC_->setText(portCText());
  differ_->setText(differText());
  differ_->setStyleSheet(model_.differCount() != 0 ? "background: #ffe34d; font-weight: bold" : "");
  grid_->update();
}

QString BoardView::differText() const {
  if (model_.shownLevel(0) < 0) return "KARVEN shows no channels";
  return QString("%1 differ").arg(model_.differCount());
}

QString BoardView::clockText(int line) const {
  return QString("%1 %2").arg(QChar('A' + line)).arg(model_.clockLine(line) ? "high" : "low");
}

QString BoardView::portAText() const { return PortText(model_.portA()); }

QString BoardView::portCText() const { return PortText(model_.portC()); }

void BoardView::appendRows(std::size_t count) {
  const std::deque<Row>& rows = model_.rows();
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(count));
  for (auto row = rows.end() - static_cast<std::ptrdiff_t>(count); row != rows.end(); ++row)
    lines.append(QString::fromStdString(RowText(*row, model_.boardBase())));
  list_->appendPlainText(lines.join('\n'));
  list_->verticalScrollBar()->setValue(list_->verticalScrollBar()->maximum());
}

void BoardView::setPaused(bool paused) {
  model_.setPaused(paused);
  if (!paused) refresh();  // the accesses made while paused follow at once
}

void BoardView::clearList() {
  model_.clearRows();
  list_->clear();
}

void BoardView::showBeside(QWidget& window) {
  const QRect place = PlaceBeside(window.frameGeometry(), sizeHint(), minimumSizeHint().width(),
                                  window.screen()->availableGeometry());
  resize(place.size());
  move(place.topLeft());
  show();
}

}  // namespace board_view
