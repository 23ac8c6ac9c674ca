// Watches a top-level window and every window inside it, and ends the message loop once all of
// them have painted: the window visible, its caption starting as given, and no window of it
// left with a part to paint. Then prints the wall-clock time of that moment, in nanoseconds
// since the Unix epoch, as "first-frame N" on standard output.
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // GetSystemTimePreciseAsFileTime
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

class FirstFrameWatch {
 public:
  // Subclasses the window and each window inside it as they are now.
  FirstFrameWatch(HWND window, std::string captionStart)
      : window_(window), captionStart_(std::move(captionStart)) {
    watch_ = this;
    subclass(window_);
    EnumChildWindows(window_, &subclassChild, 0);
  }

  // Whether the frame was seen before the loop ended.
  bool seen() const { return seen_; }

 private:
  struct Subclassed {
    HWND window;
    WNDPROC original;
  };

  void subclass(HWND window) {
    auto original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&watchProc)));
    windows_.push_back({window, original});
  }

  static BOOL CALLBACK subclassChild(HWND child, LPARAM) {
    watch_->subclass(child);
    return TRUE;
  }

  static LRESULT CALLBACK watchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC original = nullptr;
    for (const Subclassed& s : watch_->windows_)
      if (s.window == window) original = s.original;
    const LRESULT result = CallWindowProcA(original, window, message, wParam, lParam);
    if (message == WM_PAINT && !watch_->seen_ && watch_->frameDone()) {
      watch_->seen_ = true;
      GdiFlush();
      printFrameTime();
      PostQuitMessage(0);
    }
    return result;
  }

  bool frameDone() const {
    if (!IsWindowVisible(window_)) return false;
    char caption[64] = {};
    GetWindowTextA(window_, caption, sizeof caption);
    if (std::strncmp(caption, captionStart_.c_str(), captionStart_.size()) != 0) return false;
    for (const Subclassed& s : windows_)
      if (IsWindowVisible(s.window) && GetUpdateRect(s.window, nullptr, FALSE)) return false;
    return true;
  }

  static void printFrameTime() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const unsigned long long kUnixEpochTicks = 116444736000000000ULL;  // 100 ns ticks from 1601
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "first-frame %llu\n", (ticks - kUnixEpochTicks) * 100ULL);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  }

  static inline FirstFrameWatch* watch_ = nullptr;
  HWND window_;
  std::string captionStart_;
  std::vector<Subclassed> windows_;
  bool seen_ = false;
};

}  // namespace bench
