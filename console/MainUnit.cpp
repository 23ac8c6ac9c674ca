#include "console/MainUnit.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "board/discovery.h"
#include "board/exceptions.h"
#include "board/latch.h"
#include "console/CommandKeys.h"
#include "console/LevelPictures.h"
#include "console/StrToInt.h"

namespace console {
namespace {

std::string Hex(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, value > 0xFF ? "0x%04X" : "0x%02X", value);
  return text;
}

// An indicator's name for a screen reader.
std::string ChannelName(int channel) { return "Channel " + std::to_string(channel); }

// The banks (bit b: bank b) that a change of the channels of mask reaches. A change reaches one
// bank or a few, so the bytes are taken eight at a time, as words.
std::uint32_t ChangedBanks(const BankBytes& mask) {
  std::uint32_t changed = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (int word = 0; word < board::kBankCount / 8; ++word) {
      std::uint64_t bytes;
      std::memcpy(&bytes, mask.data() + 8 * word, sizeof bytes);
      for (; bytes != 0; bytes &= bytes - 1)
        changed |= 1u << (8 * word + std::countr_zero(bytes) / 8);
    }
  } else {
    for (int bank = 0; bank < board::kBankCount; ++bank)
      if (mask[bank] != 0) changed |= 1u << bank;
  }
  return changed;
}

}  // namespace

std::string IntToBin(std::uint32_t value, unsigned digits) {
  std::string text;
  unsigned count = 0;
  do {
    text.insert(text.begin(), (value & 1) ? '1' : '0');
    value >>= 1;
    ++count;
  } while (value != 0 || count < digits);
  return text;
}

TMainForm::TMainForm(ui::Application& application, board::RegistryStore& registry,
                     board::PortBackend& ports, board::BoardChoice choice,
                     board::RecordAddress addressOf)
    : application_(application),
      registry_(registry),
      choice_(std::move(choice)),
      addressOf_(std::move(addressOf)),
      ports_(ports) {
  createDesign();
  application_.dispatch([this] {
    try {
      FormCreate(form_.get());
    } catch (...) {
      startupFailure_ = ui::FailureText(std::current_exception());
      throw;
    }
  });
}

// The window as designed, before start-up.
void TMainForm::createDesign() {
  form_ = application_.createForm();
  form_->setCaption("KARVEN");
  form_->setFont({"MS Sans Serif", -11});
  form_->setClientWidth(512);
  form_->setClientHeight(256);

  ControlPanel = &form_->createPanel(nullptr);
  ControlPanel->setBounds({0, 0, 512, 28});
  ControlPanel->setAlign(ui::Align::Top);
  ControlPanel->setBevelOuter(ui::Bevel::Lowered);

  DIOPanel = &form_->createPanel(nullptr);
  DIOPanel->setBounds({0, 28, 512, 228});
  DIOPanel->setAlign(ui::Align::Client);
  DIOPanel->setBevelOuter(ui::Bevel::Lowered);

  CommandEdit = &form_->createEdit(*ControlPanel);
  CommandEdit->setBounds({4, 4, 49, 21});
  CommandEdit->setAccessibleText("Command");
  CommandEdit->setVisible(false);
  CommandEdit->onKeyPress = [this](ui::Control* sender, char& key) {
    CommandEditKeyPress(sender, key);
  };

  ui::SpeedButton** buttons[] = {&ClockButton2, &ClockButton1, &ClockButton0};
  for (int line = 2; line >= 0; --line) {
    ui::SpeedButton& button = form_->createSpeedButton(*ControlPanel);
    button.setBounds({64 + 24 * line, 4, 21, 21});
    button.setCaption(std::string(1, static_cast<char>('A' + line)));
    button.setAccessibleText(std::string("Clock line ") + static_cast<char>('A' + line));
    button.tag = line;
    button.onClick = [this](ui::Control* sender) { ClockButtonClick(sender); };
    *buttons[2 - line] = &button;
  }
}

void TMainForm::FormCreate(ui::Control* /*Sender*/) {
  const board::FoundBoard found = board::FindBoard(registry_, choice_, addressOf_);
  BoardBase = found.base;
  // The backend may refuse the board (another program drives it) before any port is touched.
  ports_.Claim(found.base, found.record);
  BuildChannelGrid();
  board::InitPorts(ports_, BoardBase);
  for (int bank = 0; bank < board::kBankCount; ++bank) WriteBank(bank);
  for (int line = 0; line < board::kClockLineCount; ++line) {
    ClockButtons[line]->setAllowAllUp(true);
    ClockButtons[line]->setGroupIndex(line + 1);
    WriteClockLine(line);
  }
  ShowStatusCaption();
  CommandEdit->setVisible(true);
  started_ = true;
}

void TMainForm::BuildChannelGrid() {
  for (const ui::Bitmap& image : LevelImages) LevelBitmaps.push_back(image);
  ChannelImages.reserve(board::kChannelCount);
  ChannelLabels.reserve(board::kChannelCount);
  for (int n = 0; n < board::kChannelCount; ++n) {
    const int column = n / 8;
    const int row = n % 8;
    ui::Picture& image = form_->createPicture(*DIOPanel);
    ChannelImages.push_back(&image);
    ui::Label& label = form_->createLabel(*DIOPanel);
    ChannelLabels.push_back(&label);

    image.setBounds({30 * column + 5, 31 * row + 2, 20, 20});
    image.tag = n;
    image.onClick = [this](ui::Control* sender) { DIOImageClick(sender); };
    image.onDblClick = image.onClick;
    image.setPicture(LevelBitmaps[1]);
    image.setAccessibleText(ChannelName(n), "level 1", true);

    label.setBounds({30 * column, 31 * row + 20, 30, 12});
    label.setCaption(std::to_string(n));
    label.tag = 1;
    label.setFont({"Tahoma", -9});
  }
  form_->setClientWidth(720);
  form_->setClientHeight(280);
  ClockButtons = {ClockButton0, ClockButton1, ClockButton2};
}

void TMainForm::ShowStatusCaption() {
  std::uint16_t value = ports_.InPortB(BoardBase + board::I8255_DATA_C_REG);
  form_->setCaption("C=" + IntToBin(value, 8));
}

void TMainForm::WriteBank(int bank) {
  // Only banks 0 to 23 exist; any other number would read levels that are not there.
  if (bank < 0 || bank >= board::kBankCount)
    throw board::Exception("There is no bank " + std::to_string(bank));
  const std::uint32_t portA = BoardBase + board::I8255_DATA_A_REG;
  const std::uint32_t portC = BoardBase + board::I8255_DATA_C_REG;
  std::uint8_t data = 0;
  for (int channel = 8 * bank + 7; channel >= 8 * bank; --channel)
    data = static_cast<std::uint8_t>(data << 1 | (ChannelLabels[channel]->tag & 1));

  ports_.OutPortB(portA, data);
  for (int reads = 1;; ++reads) {
    std::uint16_t readBack = ports_.InPortB(portA);
    if (readBack == data) {
      readBackFailures_ &= ~(1u << bank);
      break;
    }
    if (reads == kReadBackLimit) {
      // A byte that port A did not confirm is never latched.
      readBackFailures_ |= 1u << bank;
      ports_.OutPortB(portA, board::kPortAIdle);
      throw board::Exception("Bank " + std::to_string(bank) +
                             " was not latched: port A read back " + Hex(readBack) +
                             " instead of " + Hex(data));
    }
  }
  const board::StrobeSequence strobe = board::BankStrobe(board::BankSelect(bank));
  for (std::uint8_t lines : strobe.writes) ports_.OutPortB(portC, lines);
  ports_.OutPortB(portA, board::kPortAIdle);
}

void TMainForm::WriteClockLine(int line) {
  if (line < 0 || line >= board::kClockLineCount)
    throw board::Exception("There is no clock line " + std::to_string(line));
  const std::uint16_t block = static_cast<std::uint16_t>(BoardBase + board::TIMER_BLOCK_0 +
                                                         board::TIMER_BLOCK_STRIDE * line);
  const std::uint8_t mode = ClockButtons[line]->down() ? 0 : 1;
  board::WriteCounterMode(ports_, block, board::kClockCounter, mode);
}

void TMainForm::SetChannelLevel(int channel, int level) {
  if (levelRule_ != nullptr && levelRule_->active()) {
    BankBytes mask{};
    BankBytes levels{};
    mask[channel / 8] = static_cast<std::uint8_t>(1 << channel % 8);
    levels[channel / 8] = level != 0 ? 0xFF : 0x00;
    BankBytes before;
    BankBytes after;
    if (RuledLevels(mask, levels, 1u << (channel / 8), before, after) != 0)
      CheckLevelRule(before, after);
  }
  ui::Label& label = *ChannelLabels[channel];
  const int before = label.tag;
  label.tag = level;
  try {
    WriteBank(channel / 8);
  } catch (...) {
    label.tag = before;  // the window keeps showing what the multiplexer holds
    throw;
  }
  ShowChannelLevel(channel);
}

void TMainForm::ShowChannelLevel(int channel) {
  const int level = ChannelLabels[channel]->tag;
  ChannelImages[channel]->setPicture(LevelBitmaps[level]);
  ChannelImages[channel]->setAccessibleText(ChannelName(channel), "level " + std::to_string(level),
                                            level == 1);
}

namespace {

// One bank write of a change: the channels of mask in bank take their bits of levels.
struct BankStep {
  int bank = 0;
  std::uint8_t mask = 0;
  std::uint8_t levels = 0;
};

// The bank writes of one change, in order: at most two per bank.
struct WritePlan {
  std::array<BankStep, 2 * board::kBankCount> steps;
  int count = 0;
  void add(int bank, std::uint8_t mask, std::uint8_t levels) {
    steps[count++] = {bank, mask, levels};
  }
};

// The order in which a change from before to after keeps the rule at every moment between two
// bank writes. A bank latches its eight channels at once, so only the states between bank
// writes count. Raising a channel never breaks the rule; so the banks that only raise go first,
// then the ones that lower a channel. Two banks that each raise one channel and lower another
// can need each other first; then the raises of every bank go before any lowering.
void RuledOrder(const LevelRule& rule, const BankBytes& before, const BankBytes& after,
                const BankBytes& mask, std::uint32_t changed, std::uint32_t lowering,
                WritePlan& plan) {
  const auto writeWhole = [&](std::uint32_t banks) {
    for (std::uint32_t left = banks; left != 0; left &= left - 1) {
      const int bank = std::countr_zero(left);
      plan.add(bank, mask[bank], after[bank]);
    }
  };
  plan.count = 0;
  writeWhole(changed & ~lowering);
  writeWhole(lowering);
  // With one lowering bank at most, every moment before its write has only channels at level 0
  // that were at level 0 before, and its write ends the change, which the rule took.
  if (std::popcount(lowering) <= 1) return;
  BankBytes state = before;
  bool kept = true;
  for (int i = 0; i < plan.count && kept; ++i) {
    const BankStep& step = plan.steps[i];
    BankBytes next = state;
    next[step.bank] =
        static_cast<std::uint8_t>((state[step.bank] & ~step.mask) | (step.levels & step.mask));
    kept = rule.refusal(state, next).empty();
    state = next;
  }
  if (kept) return;
  plan.count = 0;
  writeWhole(changed & ~lowering);
  for (std::uint32_t left = lowering; left != 0; left &= left - 1) {
    const int bank = std::countr_zero(left);
    const auto raises = static_cast<std::uint8_t>(after[bank] & ~before[bank]);
    if (raises != 0) plan.add(bank, raises, 0xFF);
  }
  writeWhole(lowering);
}

}  // namespace

BankBytes TMainForm::PresentBanks() const {
  BankBytes banks;
  banks.fill(0xFF);  // before the grid exists every channel is at its first level, 1
  if (ChannelLabels.size() == static_cast<std::size_t>(board::kChannelCount))
    ReadBanks(banks, (1u << board::kBankCount) - 1);
  return banks;
}

void TMainForm::ReadBanks(BankBytes& levels, std::uint32_t banks) const {
  ui::Label* const* const labels = ChannelLabels.data();
  for (std::uint32_t left = banks & ((1u << board::kBankCount) - 1); left != 0; left &= left - 1) {
    ui::Label* const* const bank = labels + 8 * std::countr_zero(left);
    levels[std::countr_zero(left)] = static_cast<std::uint8_t>(
        (bank[0]->tag != 0) | (bank[1]->tag != 0) << 1 | (bank[2]->tag != 0) << 2 |
        (bank[3]->tag != 0) << 3 | (bank[4]->tag != 0) << 4 | (bank[5]->tag != 0) << 5 |
        (bank[6]->tag != 0) << 6 | (bank[7]->tag != 0) << 7);
  }
}

std::uint32_t TMainForm::RuledLevels(const BankBytes& mask, const BankBytes& levels,
                                     std::uint32_t changed, BankBytes& before,
                                     BankBytes& after) const {
  before.fill(0xFF);
  ReadBanks(before, changed);
  std::uint32_t lowering = 0;
  for (std::uint32_t left = changed; left != 0; left &= left - 1) {
    const int bank = std::countr_zero(left);
    if ((before[bank] & mask[bank] & ~levels[bank]) != 0) lowering |= 1u << bank;
  }
  if (lowering != 0) ReadBanks(before, levelRule_->banksWatched(lowering) & ~changed);
  after = before;
  for (std::uint32_t left = changed; left != 0; left &= left - 1) {
    const int bank = std::countr_zero(left);
    after[bank] =
        static_cast<std::uint8_t>((before[bank] & ~mask[bank]) | (levels[bank] & mask[bank]));
  }
  return lowering;
}

std::string TMainForm::LevelRefusal(const BankBytes& mask, const BankBytes& levels) const {
  if (levelRule_ == nullptr || !levelRule_->active() ||
      ChannelLabels.size() != static_cast<std::size_t>(board::kChannelCount))
    return {};
  BankBytes before;
  BankBytes after;
  RuledLevels(mask, levels, ChangedBanks(mask), before, after);
  return levelRule_->refusal(before, after);
}

void TMainForm::CheckLevelRule(const BankBytes& before, const BankBytes& after) const {
  std::string refusal = levelRule_->refusal(before, after);
  if (!refusal.empty()) throw LevelRefused(refusal);
}

void TMainForm::SetChannelLevels(const std::array<std::uint8_t, board::kBankCount>& mask,
                                 const std::array<std::uint8_t, board::kBankCount>& levels) {
  if (!started_) throw board::Exception("The board was not started: " + startupFailure_);
  WritePlan plan;
  const std::uint32_t changed = ChangedBanks(mask);
  std::uint32_t lowering = 0;
  if (levelRule_ != nullptr && levelRule_->active()) {
    BankBytes before;
    BankBytes after;
    lowering = RuledLevels(mask, levels, changed, before, after);
    if (lowering != 0) {
      CheckLevelRule(before, after);
      RuledOrder(*levelRule_, before, after, mask, changed, lowering, plan);
    }
  }
  // A change that lowers no channel keeps the rule at every moment, in any order.
  if (lowering == 0)
    for (std::uint32_t left = changed; left != 0; left &= left - 1) {
      const int bank = std::countr_zero(left);
      plan.add(bank, mask[bank], levels[bank]);
    }
  for (int i = 0; i < plan.count; ++i) {
    const BankStep& step = plan.steps[i];
    const int bank = step.bank;
    int before[8];
    for (int k = 0; k < 8; ++k) {
      ui::Label& label = *ChannelLabels[8 * bank + k];
      before[k] = label.tag;
      if (step.mask & (1 << k)) label.tag = (step.levels >> k) & 1;
    }
    try {
      WriteBank(bank);
    } catch (...) {
      // The multiplexer still holds the bank's old levels, and so does the window.
      for (int k = 0; k < 8; ++k) ChannelLabels[8 * bank + k]->tag = before[k];
      throw;
    }
    for (int k = 0; k < 8; ++k) {
      const int channel = 8 * bank + k;
      if (step.mask & (1 << k)) ShowChannelLevel(channel);
    }
  }
}

void TMainForm::SetClockLines(std::uint8_t lines, std::uint8_t low) {
  if (!started_) throw board::Exception("The board was not started: " + startupFailure_);
  for (int line = 0; line < board::kClockLineCount; ++line) {
    if (!(lines & (1 << line))) continue;
    ui::SpeedButton& button = *ClockButtons[line];
    const bool before = button.down();
    button.setDown((low >> line) & 1);
    try {
      WriteClockLine(line);
    } catch (...) {
      button.setDown(before);  // the button keeps showing what the line holds
      throw;
    }
  }
}

void TMainForm::ResetLevels() {
  std::array<std::uint8_t, board::kBankCount> all;
  all.fill(0xFF);
  SetChannelLevels(all, all);
  SetClockLines(0x07, 0x00);
}

void TMainForm::SetChannelDescription(int channel, const std::string& label) {
  if (channel < 0 || static_cast<std::size_t>(channel) >= ChannelImages.size()) return;
  ChannelImages[channel]->setHint(label);
}

int TMainForm::ChannelLevel(int channel) const {
  if (channel < 0 || channel >= board::kChannelCount) return 0;
  if (static_cast<std::size_t>(channel) >= ChannelLabels.size()) return 1;
  return ChannelLabels[channel]->tag != 0 ? 1 : 0;
}

std::uint8_t TMainForm::BankLevels(int bank) const {
  std::uint8_t data = 0;
  for (int k = 7; k >= 0; --k)
    data = static_cast<std::uint8_t>(data << 1 | ChannelLevel(8 * bank + k));
  return data;
}

int TMainForm::ClockLevel(int line) const {
  // Before the grid is built no clock button can be down: none is a toggle yet.
  if (line < 0 || line >= board::kClockLineCount || ClockButtons.empty()) return 1;
  return ClockButtons[line]->down() ? 0 : 1;
}

void TMainForm::DIOImageClick(ui::Control* Sender) {
  auto* image = dynamic_cast<ui::Picture*>(Sender);
  if (image == nullptr) throw board::EInvalidCast();
  if (!started_) return;
  const int channel = image->tag;
  // The flip of what the operator saw, whatever ending a scan writes first.
  const int level = ChannelLabels[channel]->tag != 0 ? 0 : 1;
  OperatorWins();
  SetChannelLevel(channel, level);
}

void TMainForm::ClockButtonClick(ui::Control* Sender) {
  auto* button = dynamic_cast<ui::SpeedButton*>(Sender);
  if (button == nullptr) throw board::EInvalidCast();
  if (!started_) {
    // Nothing reaches the board after a failed start-up, so the button does not move either.
    if (button->groupIndex() != 0) button->setDown(!button->down());
    return;
  }
  OperatorWins();
  try {
    WriteClockLine(button->tag);
  } catch (...) {
    button->setDown(!button->down());  // the button keeps showing what the line holds
    throw;
  }
}

void TMainForm::OperatorWins() {
  for (const auto& hook : std::vector(operatorHooks_)) hook.second();
}

void TMainForm::ToggleClockButton(int line) {
  ui::SpeedButton& button = *ClockButtons[line];
  button.setDown(!button.down());
  button.click();
}

void TMainForm::CommandEditKeyPress(ui::Control* /*Sender*/, char& Key) {
  if (!started_) return;
  const CommandKey command = ReadCommandKey(Key);
  switch (command.kind) {
    case CommandKey::Kind::Channel: {
      Key = '\0';
      const std::int32_t channel = StrToInt(CommandEdit->text());
      if (channel < 0 || channel >= board::kChannelCount)
        throw board::Exception("There is no channel " + std::to_string(channel) +
                               ": the channels are 0 to " +
                               std::to_string(board::kChannelCount - 1));
      OperatorWins();
      SetChannelLevel(channel, command.value);
      CommandEdit->selectAll();
      break;
    }
    case CommandKey::Kind::Clock:
      Key = '\0';
      OperatorWins();
      ToggleClockButton(command.value);
      break;
    case CommandKey::Kind::Typed: break;
  }
}

}  // namespace console
