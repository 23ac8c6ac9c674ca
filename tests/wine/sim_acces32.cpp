// ACCES32.dll for the Wine tests: OutPortB and InPortB on the simulated board, each access
// appended to a log file as one line, "W 0xE003 0x82" or "R 0xE000 0xFF".
//
// ACCES32.cfg, beside the DLL, holds one line of settings separated by ';':
//   base=0xE000       the board's base address
//   log=ports.log     the log file; a relative name lies beside the DLL; log=none keeps no
//                     log, for measuring the program rather than the log's file writes
//   readback=high     optional: reads of port A come back with 0x01 in the high byte, so that
//                     a bank write never sees its data byte again
//   times=on          optional: each line ends with the access's time in microseconds from
//                     the system's performance counter, "W 0xE002 0x61 1234567.8"
// Without a readable configuration the DLL refuses to load.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "board/ports.h"
#include "board/sim/simboard.h"

namespace {

struct Settings {
  std::uint16_t base = 0;
  std::wstring log;  // empty: no log
  bool highByteOnPortA = false;
  bool times = false;
};

struct Simulation {
  board::sim::SimBoard board;
  std::FILE* log;  // nullptr: no log
  bool highByteOnPortA;
  bool times;
  double microsPerTick;
};

// The access's line end: its time where times are asked for.
void EndLine(const Simulation& s) {
  if (!s.times) {
    std::fputc('\n', s.log);
    return;
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::fprintf(s.log, " %.1f\n", static_cast<double>(now.QuadPart) * s.microsPerTick);
}

std::optional<Simulation> simulation;

std::wstring folderOf(HMODULE module) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::optional<Settings> readSettings(const std::wstring& folder) {
  std::FILE* file = _wfopen((folder + L"ACCES32.cfg").c_str(), L"rb");
  if (file == nullptr) return std::nullopt;
  char line[1024] = {};
  bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!read) return std::nullopt;

  Settings settings;
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(at, end - at);
    at = end + 1;
    std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    std::string key = item.substr(0, equals);
    std::string value = item.substr(equals + 1);
    if (key == "base")
      settings.base = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 0));
    if (key == "log") settings.log.assign(value.begin(), value.end());
    if (key == "readback") settings.highByteOnPortA = value == "high";
    if (key == "times") settings.times = value == "on";
  }
  if (settings.base == 0 || settings.log.empty()) return std::nullopt;
  if (settings.log == L"none") {
    settings.log.clear();
    return settings;
  }
  bool absolute = settings.log.find(L':') != std::wstring::npos || settings.log[0] == L'\\';
  if (!absolute) settings.log = folder + settings.log;
  return settings;
}

bool start(HMODULE module) {
  std::optional<Settings> settings = readSettings(folderOf(module));
  if (!settings) return false;
  std::FILE* log = nullptr;
  if (!settings->log.empty() && (log = _wfopen(settings->log.c_str(), L"ab")) == nullptr)
    return false;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  simulation.emplace(Simulation{board::sim::SimBoard(settings->base), log,
                                settings->highByteOnPortA, settings->times,
                                1e6 / static_cast<double>(frequency.QuadPart)});
  return true;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return start(instance) ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH && simulation && simulation->log) std::fclose(simulation->log);
  return TRUE;
}

extern "C" void __cdecl OutPortB(std::uint32_t port, std::uint32_t value) {
  simulation->board.write(port, static_cast<std::uint8_t>(value));
  if (simulation->log == nullptr) return;
  std::fprintf(simulation->log, "W 0x%04X 0x%02X", static_cast<unsigned>(port),
               static_cast<unsigned>(value & 0xFF));
  EndLine(*simulation);
  std::fflush(simulation->log);
}

extern "C" std::uint16_t __cdecl InPortB(std::uint32_t port) {
  std::uint16_t value = simulation->board.read(port);
  if (simulation->highByteOnPortA && port == simulation->board.base() + board::I8255_DATA_A_REG)
    value |= 0x0100;
  if (simulation->log == nullptr) return value;
  std::fprintf(simulation->log, "R 0x%04X 0x%02X", static_cast<unsigned>(port),
               static_cast<unsigned>(value));
  EndLine(*simulation);
  std::fflush(simulation->log);
  return value;
}
