// Starts programs that end after their first painted frame, one run of each in turn so that
// they share the machine's ups and downs, and reports for each the median time from the start
// of the process to its first frame and the median peak resident memory.
//
//   process_bench RUNS WARMUP -- NAME PROGRAM [ARG...] [-- NAME PROGRAM [ARG...]]...
//
// A program prints "first-frame N" (nanoseconds since the Unix epoch) when its frame is done;
// its peak resident memory is the ru_maxrss of the ended child. WARMUP rounds run first and are
// not counted. CPU_MS is the child's user and system time over its whole life, which the other
// work on the machine disturbs less than the wall-clock times. Output, one line per figure:
//   sample NAME RUN FRAME_MS EXIT_MS CPU_MS MAXRSS_KIB
//   median NAME FRAME_MS EXIT_MS CPU_MS MAXRSS_KIB RUNS_OK RUNS_FAILED
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kTimeoutMs = 120000;

struct Case {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> frameMs, exitMs, cpuMs, maxRssKib;
  int failed = 0;
};

struct Sample {
  double frameMs = 0;
  double exitMs = 0;
  double cpuMs = 0;
  double maxRssKib = 0;
};

long long NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::optional<Sample> RunOnce(const Case& c) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> argv;
  for (const std::string& arg : c.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const long long start = NowNs();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    std::fprintf(stderr, "%s: cannot start: %s\n", c.name.c_str(), std::strerror(spawned));
    return std::nullopt;
  }

  std::string text;
  bool timedOut = false;
  for (;;) {
    pollfd fd{out[0], POLLIN, 0};
    const int ready = poll(&fd, 1, kTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    char buffer[256];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const long long end = NowNs();

  const std::size_t at = text.find("first-frame ");
  if (timedOut || at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: run failed (%s)\n", c.name.c_str(),
                 timedOut                  ? "timed out"
                 : at == std::string::npos ? "no frame reported"
                                           : "exit status");
    return std::nullopt;
  }
  const long long frame = std::atoll(text.c_str() + at + std::strlen("first-frame "));
  const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return Sample{(frame - start) / 1e6, (end - start) / 1e6, cpuMs,
                static_cast<double>(usage.ru_maxrss)};
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: %s RUNS WARMUP -- NAME PROGRAM [ARG...] [-- NAME ...]...\n",
                 argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  std::vector<Case> cases;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      cases.emplace_back();
      continue;
    }
    Case& c = cases.back();
    if (c.name.empty())
      c.name = argv[i];
    else
      c.argv.push_back(argv[i]);
  }
  for (const Case& c : cases) {
    if (c.argv.empty()) {
      std::fprintf(stderr, "case %s has no program\n", c.name.c_str());
      return 2;
    }
  }

  for (int round = 0; round < warmup + runs; ++round) {
    for (Case& c : cases) {
      std::optional<Sample> sample = RunOnce(c);
      if (round < warmup) continue;
      if (!sample) {
        ++c.failed;
        continue;
      }
      c.frameMs.push_back(sample->frameMs);
      c.exitMs.push_back(sample->exitMs);
      c.cpuMs.push_back(sample->cpuMs);
      c.maxRssKib.push_back(sample->maxRssKib);
      std::printf("sample %s %d %.2f %.2f %.2f %.0f\n", c.name.c_str(), round - warmup + 1,
                  sample->frameMs, sample->exitMs, sample->cpuMs, sample->maxRssKib);
      std::fflush(stdout);
    }
  }
  int exitCode = 0;
  for (const Case& c : cases) {
    std::printf("median %s %.2f %.2f %.2f %.0f %zu %d\n", c.name.c_str(), Median(c.frameMs),
                Median(c.exitMs), Median(c.cpuMs), Median(c.maxRssKib), c.frameMs.size(), c.failed);
    if (c.frameMs.empty()) exitCode = 1;
  }
  return exitCode;
}
