// What a board's access trace says of a scan: the moments each bank latched its byte (the
// third port C write of its strobe sequence, which raises the bank's column line), and from
// them how long each step held its channel at 0 and when each sweep began. Shared by the
// timing tests and the bench.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace support {

// One access of a trace with its time in microseconds.
struct TimedAccess {
  bool write = false;
  std::uint32_t port = 0;
  std::uint8_t value = 0;
  double micros = 0;
};

struct Latch {
  int bank = 0;
  std::uint8_t data = 0;
  double micros = 0;
};

// The bank latches of a trace of the board at base, in order.
inline std::vector<Latch> Latches(const std::vector<TimedAccess>& trace, std::uint32_t base) {
  static constexpr std::uint8_t kSelect[24] = {0x11, 0x12, 0x14, 0x18, 0x21, 0x22, 0x24, 0x28,
                                               0x41, 0x42, 0x44, 0x48, 0x91, 0x92, 0x94, 0x98,
                                               0xA1, 0xA2, 0xA4, 0xA8, 0xC1, 0xC2, 0xC4, 0xC8};
  std::vector<Latch> latches;
  // Every bank write puts its byte on port A before its six port C writes.
  std::uint8_t data = 0xFF;
  int cWrites = 0;
  for (const TimedAccess& access : trace) {
    if (!access.write) continue;
    if (access.port == base) data = access.value;
    if (access.port != base + 2) continue;
    cWrites = cWrites % 6 + 1;
    if (cWrites != 3) continue;
    for (int bank = 0; bank < 24; ++bank)
      if ((kSelect[bank] ^ 0x70) == access.value) latches.push_back({bank, data, access.micros});
  }
  return latches;
}

// The steps: for each latch that put channel c at 0, the time until the latch of its bank that
// put it back at 1.
struct Step {
  int channel = 0;
  double start = 0;  // microseconds, at the latch that set it to 0
  double dwell = 0;  // microseconds
};

inline std::vector<Step> Steps(const std::vector<Latch>& latches) {
  std::vector<Step> steps;
  std::uint8_t held[24];
  std::fill(std::begin(held), std::end(held), 0xFF);
  double since[192] = {};
  for (const Latch& latch : latches) {
    for (int k = 0; k < 8; ++k) {
      const int channel = 8 * latch.bank + k;
      const bool was = held[latch.bank] >> k & 1;
      const bool now = latch.data >> k & 1;
      if (was && !now) since[channel] = latch.micros;
      if (!was && now) steps.push_back({channel, since[channel], latch.micros - since[channel]});
    }
    held[latch.bank] = latch.data;
  }
  std::sort(steps.begin(), steps.end(),
            [](const Step& a, const Step& b) { return a.start < b.start; });
  return steps;
}

// The error figures of a set of dwells against the dwell asked for, in microseconds.
struct DwellFigures {
  std::size_t count = 0;
  double shortest = 0;  // the least error: below 0 the dwell was shorter than asked
  double median = 0;
  double p99 = 0;
  double longest = 0;
};

inline DwellFigures Figures(const std::vector<Step>& steps, double dwellMicros) {
  std::vector<double> errors;
  for (const Step& step : steps) errors.push_back(step.dwell - dwellMicros);
  DwellFigures figures;
  figures.count = errors.size();
  if (errors.empty()) return figures;
  std::sort(errors.begin(), errors.end());
  figures.shortest = errors.front();
  figures.median = errors[errors.size() / 2];
  figures.p99 = errors[std::min(errors.size() - 1, errors.size() * 99 / 100)];
  figures.longest = errors.back();
  return figures;
}

inline std::string FiguresText(const DwellFigures& f) {
  char text[160];
  std::snprintf(text, sizeof text,
                "%zu steps, error median %.3f ms, p99 %.3f ms, least %.3f ms, most %.3f ms",
                f.count, f.median / 1000, f.p99 / 1000, f.shortest / 1000, f.longest / 1000);
  return text;
}

}  // namespace support
