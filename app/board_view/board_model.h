// What the board view shows: the multiplexer outputs, clock lines and port pins that the
// simulated board really holds, the levels KARVEN's window shows beside them, and the latest
// port accesses as list rows. It is taken from the board once per refresh, never per access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "board/sim/simboard.h"

namespace console {
class TMainForm;
}

namespace board_view {

// One row of the access list: an access, or a gap of accesses that the board's log no longer
// held when the view read it.
struct Row {
  std::uint64_t number = 0;  // place of the access (or of the gap's first) since the log began
  board::sim::Access access;
  std::uint64_t missed = 0;  // non-zero: a gap of this many accesses, access unused
  bool operator==(const Row&) const = default;
};

// The list's rows, oldest first: a ring of fixed capacity, allocated once, where a row appended
// to a full ring takes the place of the oldest.
class RowRing {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Row;
    using difference_type = std::ptrdiff_t;
    using pointer = const Row*;
    using reference = const Row&;

    const_iterator() = default;
    const_iterator(const RowRing* ring, std::size_t index) : ring_(ring), index_(index) {}
    reference operator*() const { return (*ring_)[index_]; }
    pointer operator->() const { return &(*ring_)[index_]; }
    const_iterator& operator++() { return ++index_, *this; }
    const_iterator operator++(int) { return {ring_, index_++}; }
    const_iterator& operator--() { return --index_, *this; }
    const_iterator operator--(int) { return {ring_, index_--}; }
    const_iterator& operator+=(difference_type n) { return index_ += n, *this; }
    const_iterator& operator-=(difference_type n) { return index_ -= n, *this; }
    const_iterator operator+(difference_type n) const { return {ring_, index_ + n}; }
    const_iterator operator-(difference_type n) const { return {ring_, index_ - n}; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it + n; }
    difference_type operator-(const const_iterator& other) const {
      return static_cast<difference_type>(index_) - static_cast<difference_type>(other.index_);
    }
    reference operator[](difference_type n) const { return *(*this + n); }
    auto operator<=>(const const_iterator& other) const { return index_ <=> other.index_; }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const RowRing* ring_ = nullptr;
    std::size_t index_ = 0;
  };

  explicit RowRing(std::size_t capacity) : rows_(capacity) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return rows_.size(); }
  // Row i, 0 the oldest.
  const Row& operator[](std::size_t i) const { return rows_[(first_ + i) % rows_.size()]; }
  const Row& front() const { return (*this)[0]; }
  const Row& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  void push_back(const Row& row) {
    rows_[(first_ + size_) % rows_.size()] = row;
    if (size_ < rows_.size())
      ++size_;
    else
      first_ = (first_ + 1) % rows_.size();
  }
  void clear() { first_ = size_ = 0; }

 private:
  std::vector<Row> rows_;
  std::size_t first_ = 0;  // where the oldest row is
  std::size_t size_ = 0;
};

// The text of a row: number, R or W, port and register name, value, the banks that latched.
std::string RowText(const Row& row, std::uint16_t boardBase);

// The board's state and KARVEN's levels at one refresh.
struct BoardState {
  std::array<bool, board::kChannelCount> outputs{};
  std::array<int, board::kChannelCount>
      shown{};  // KARVEN's level of each channel, -1 without a grid
  std::array<bool, board::kClockLineCount> clockLines{};
  std::uint8_t portA = 0;
  std::uint8_t portC = 0;
  bool operator==(const BoardState&) const = default;
};

class BoardModel {
 public:
  static constexpr std::size_t kMaxRows = 2000;

  struct Update {
    bool state = false;         // outputs, KARVEN's levels, clock lines or ports changed
    std::size_t addedRows = 0;  // rows appended at the end, at most kMaxRows
  };

  BoardModel(const board::sim::SimBoard& board, const console::TMainForm& main);

  // Takes the board's state and KARVEN's levels as they are now and, unless paused, the
  // accesses made since the last refresh.
  Update refresh();

  bool output(int channel) const { return state_.outputs[channel]; }
  // The level KARVEN's indicator of the channel shows; -1 while KARVEN shows no grid.
  int shownLevel(int channel) const { return state_.shown[channel]; }
  // True when KARVEN shows a level other than the board's output.
  bool differs(int channel) const {
    return state_.shown[channel] >= 0 && state_.shown[channel] != int{state_.outputs[channel]};
  }
  int differCount() const;
  bool clockLine(int line) const { return state_.clockLines[line]; }
  std::uint8_t portA() const { return state_.portA; }
  std::uint8_t portC() const { return state_.portC; }
  std::uint16_t boardBase() const { return board_.base(); }

  // The list, oldest first, at most kMaxRows rows.
  const RowRing& rows() const { return rows_; }
  // While paused the list keeps its rows; the accesses wait in the board's log until resumed.
  void setPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }
  // Empties the list; later accesses are listed from the next refresh on.
  void clearRows() { rows_.clear(); }

 private:
  std::size_t takeAccesses();

  const board::sim::SimBoard& board_;
  const console::TMainForm& main_;
  BoardState state_;
  bool taken_ = false;  // the first refresh always reports a change
  RowRing rows_{kMaxRows};
  std::uint64_t seen_ = 0;  // the board's access count at the last refresh that took accesses
  bool paused_ = false;
};

}  // namespace board_view
