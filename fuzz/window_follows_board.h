// The property every remote fuzz target keeps: what the window shows is what the board holds.
#pragma once

#include "board/registers.h"
#include "board/sim/simboard.h"
#include "console/MainUnit.h"
#include "fuzz/check.h"

namespace fuzz {

// Each channel's output equals its level and its indicator shows that level's picture; each
// clock line equals its button.
inline void CheckWindowFollowsBoard(const console::TMainForm& form,
                                    const board::sim::SimBoard& board) {
  for (int c = 0; c < board::kChannelCount; ++c) {
    const int level = form.ChannelLevel(c);
    FUZZ_CHECK(board.output(c) == (level == 1), "channel %d: board %d, window %d", c,
               board.output(c), level);
    FUZZ_CHECK(form.ChannelImages[c]->picture() == form.LevelBitmaps[level],
               "channel %d does not show the picture of level %d", c, level);
  }
  for (int line = 0; line < board::kClockLineCount; ++line)
    FUZZ_CHECK(board.clockLine(line) == !form.ClockButtons[line]->down(),
               "clock line %d: board %d, button down %d", line, board.clockLine(line),
               form.ClockButtons[line]->down());
}

}  // namespace fuzz
