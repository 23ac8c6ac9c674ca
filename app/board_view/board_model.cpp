/*
 * Takes snapshots of the simulated board and of the main window's indicators, and copies new
 * accesses from the board's log into the row ring. refresh() compares each snapshot with the one
 * before to tell whether anything changed. takeAccesses() works from running access counts: seen_
 * marks how far the log has been read, and accesses that the log has dropped since then become one
 * gap row. RowText() later turns either kind of row into a line.
 */
#include "app/board_view/board_model.h"

#include <algorithm>
#include <cstdio>

#include "board/ports.h"
#include "console/MainUnit.h"

namespace board_view {
namespace {

// The register an access reached, named as the board's register map names it.
std::string RegisterName(std::uint32_t port, std::uint16_t base) {
  // The subtraction below is unsigned: a port under the base would wrap to a huge offset.
  if (port < base) return "";
  const std::uint32_t offset = port - base;
  static const char* const kPpi[] = {"A", "B", "C", "ctrl"};
  if (offset <= board::I8255_CTRL_REG) return kPpi[offset];
  const std::uint32_t timers = board::TIMER_BLOCK_0;
  if (offset < timers || offset >= timers + board::kTimerBlockCount * board::TIMER_BLOCK_STRIDE)
    return "";
  // An offset of TIMER_BLOCK_0 + 2 * TIMER_BLOCK_STRIDE gives block 2 and register 0, shown as
  // "T2.0".
  const std::uint32_t block = (offset - timers) / board::TIMER_BLOCK_STRIDE;
  const std::uint32_t reg = (offset - timers) % board::TIMER_BLOCK_STRIDE;
  char text[16];
  if (reg == board::I8254_CTRL_REG)
    std::snprintf(text, sizeof text, "T%u ctrl", static_cast<unsigned>(block));
  else
    std::snprintf(text, sizeof text, "T%u.%u", static_cast<unsigned>(block),
                  static_cast<unsigned>(reg));
  return text;
}

// Lists the set bits by number: 0x5 gives "  latched banks 0, 2". Without a set bit the list would
// be blank, so RowText() calls this only for a non-zero mask.
std::string LatchedText(std::uint32_t banks) {
  std::string text;
  int count = 0;
  for (int bank = 0; bank < 32; ++bank) {
    if ((banks & (1u << bank)) == 0) continue;
    text += (count++ == 0 ? "" : ", ") + std::to_string(bank);
  }
  return (count == 1 ? "  latched bank " : "  latched banks ") + text;
}

}  // namespace

std::string RowText(const Row& row, std::uint16_t boardBase) {
  char text[96];
  // A gap row carries no access of its own, so it returns before access is read.
  if (row.missed != 0) {
    std::snprintf(text, sizeof text, "%7llu  ... %llu accesses no longer in the board's log",
                  static_cast<unsigned long long>(row.number),
                  static_cast<unsigned long long>(row.missed));
    return text;
  }
  const board::sim::Access& access = row.access;
  // A value above 0xFF gets four digits, others two. The name is padded to seven characters, the
  // length of "T0 ctrl", so that the values line up.
  std::snprintf(
      text, sizeof text,
      access.value > 0xFF ? "%7llu  %c  0x%04X %-7s 0x%04X" : "%7llu  %c  0x%04X %-7s 0x%02X",
      static_cast<unsigned long long>(row.number), access.write ? 'W' : 'R',
      static_cast<unsigned>(access.port), RegisterName(access.port, boardBase).c_str(),
      static_cast<unsigned>(access.value));
  std::string line = text;
  if (access.latched != 0) line += LatchedText(access.latched);
  return line;
}

BoardModel::BoardModel(const board::sim::SimBoard& board, const console::TMainForm& main)
    : board_(board), main_(main) {}

int BoardModel::differCount() const {
  int count = 0;
  for (int channel = 0; channel < board::kChannelCount; ++channel)
    count += differs(channel) ? 1 : 0;
  return count;
}

BoardModel::Update BoardModel::refresh() {
  BoardState now;
  // Without a label for each channel the levels all become -1, which differs() never counts as a
  // difference.
  const bool grid = main_.ChannelLabels.size() == static_cast<std::size_t>(board::kChannelCount);
  for (int channel = 0; channel < board::kChannelCount; ++channel) {
    now.outputs[channel] = board_.output(channel);
    now.shown[channel] = grid ? (main_.ChannelLabels[channel]->tag != 0 ? 1 : 0) : -1;
  }
  for (int line = 0; line < board::kClockLineCount; ++line)
    now.clockLines[line] = board_.clockLine(line);
  now.portA = board_.pinsA();
  now.portC = board_.pinsC();

  Update update;
  update.state = !taken_ || now != state_;
  state_ = now;
  taken_ = true;

  // While paused, seen_ stays where it was, so the first refresh after resuming picks up from
  // there; the state above is followed all the same.
  if (!paused_) update.addedRows = takeAccesses();
  return update;
}

std::size_t BoardModel::takeAccesses() {
  const std::uint64_t count = board_.accessCount();
  if (count < seen_) seen_ = 0;  // the board's log was cleared: it counts from 0 again
  if (count == seen_) return 0;
  const std::uint64_t held = std::min<std::uint64_t>(count, board_.logCapacity());
  std::uint64_t from = seen_;
  std::size_t added = 0;
  // With 5000 accesses, 1000 seen and a log of 3000, the log starts at access 2000: the gap row
  // has number 1000 and 5000 - 3000 - 1000 = 1000 missed, and copying goes on from 2000.
  if (count - from > held) {
    rows_.push_back({from, {}, count - held - from});
    ++added;
    from = count - held;
  }
  // Only the newest kMaxRows can stay in the list: the older ones are not copied at all.
  if (count - from > kMaxRows) from = count - kMaxRows;
  for (std::uint64_t n = from; n < count; ++n, ++added) rows_.push_back({n, board_.access(n), 0});
  seen_ = count;
  // The gap row counts too: one gap and 2000 accesses make 2001 appended rows, but the ring keeps
  // 2000.
  return std::min(added, kMaxRows);
}

}  // namespace board_view
