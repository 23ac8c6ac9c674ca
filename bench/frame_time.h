// What a first-frame program does when its first frame is painted: it prints the wall-clock
// time of that moment, in nanoseconds since the Unix epoch, for process_bench to read as
// "first-frame N", and, when it runs under callgrind, dumps the instructions counted so far
// under the name "first-frame".
#pragma once

#include <cstdio>
#include <ctime>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif

namespace bench {

inline void PrintFrameTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
#ifdef CALLGRIND_DUMP_STATS_AT
  CALLGRIND_DUMP_STATS_AT("first-frame");
#endif
  std::printf("first-frame %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL +
                                        static_cast<long long>(now.tv_nsec));
  std::fflush(stdout);
}

}  // namespace bench
