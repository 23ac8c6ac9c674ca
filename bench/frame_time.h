// What a first-frame program prints when its first frame is painted: the wall-clock time of
// that moment, in nanoseconds since the Unix epoch, read by process_bench as "first-frame N".
#pragma once

#include <cstdio>
#include <ctime>

namespace bench {

inline void PrintFrameTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("first-frame %lld\n",
              static_cast<long long>(now.tv_sec) * 1000000000LL + static_cast<long long>(now.tv_nsec));
  std::fflush(stdout);
}

}  // namespace bench
