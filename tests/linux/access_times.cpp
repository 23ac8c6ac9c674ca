// Loaded into karven (LD_PRELOAD) on a fake PCI board: notes every one-byte access to a
// board's resource file with the steady clock's time, so that a test can time the bank writes
// as the board sees them, without a tracer stopping the program at each access. Each access
// is one line appended at once to the file that KARVEN_ACCESS_TIMES names:
//   W|R OFFSET VALUE NANOSECONDS
// Nothing else of the program changes: every call goes on to the C library's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using WriteAt = ssize_t (*)(int, const void*, size_t, off_t);
using ReadAt = ssize_t (*)(int, void*, size_t, off_t);
using Close = int (*)(int);

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

constexpr int kKnownFiles = 4096;
// Per descriptor: 0 not yet asked, 1 a board's resource file, -1 anything else.
std::atomic<signed char> known[kKnownFiles];
std::atomic<int> logFile{-2};  // -2: not yet opened, -1: none

bool IsBoardFile(int fd) {
  if (fd < 0 || fd >= kKnownFiles) return false;
  signed char kind = known[fd].load();
  if (kind == 0) {
    char link[64];
    char path[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    const char* name = std::strrchr(path, '/');
    kind = name != nullptr && std::strncmp(name, "/resource", 9) == 0 && name[9] >= '0' &&
                   name[9] <= '5' && name[10] == '\0'
               ? 1
               : -1;
    known[fd].store(kind);
  }
  return kind == 1;
}

int LogFile() {
  int fd = logFile.load();
  if (fd == -2) {
    const char* path = std::getenv("KARVEN_ACCESS_TIMES");
    fd = path == nullptr ? -1 : open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int expected = -2;
    if (!logFile.compare_exchange_strong(expected, fd)) {
      if (fd >= 0) Next<Close>("close")(fd);
      fd = expected;
    }
  }
  return fd;
}

void Note(char kind, off_t offset, unsigned value, const timespec& at) {
  const int fd = LogFile();
  if (fd < 0) return;
  char line[80];
  const int n =
      std::snprintf(line, sizeof line, "%c %lld %u %lld\n", kind, static_cast<long long>(offset),
                    value, static_cast<long long>(at.tv_sec) * 1'000'000'000LL + at.tv_nsec);
  if (n > 0 && write(fd, line, static_cast<size_t>(n)) != n) logFile.store(-1);
}

ssize_t WriteNoted(const char* name, int fd, const void* data, size_t size, off_t offset) {
  static const WriteAt next = Next<WriteAt>(name);
  const ssize_t done = next(fd, data, size, offset);
  if (done == 1 && size == 1 && IsBoardFile(fd)) {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    Note('W', offset, *static_cast<const unsigned char*>(data), at);
  }
  return done;
}

ssize_t ReadNoted(const char* name, int fd, void* data, size_t size, off_t offset) {
  static const ReadAt next = Next<ReadAt>(name);
  const ssize_t done = next(fd, data, size, offset);
  if (done == 1 && size == 1 && IsBoardFile(fd)) {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    Note('R', offset, *static_cast<unsigned char*>(data), at);
  }
  return done;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return WriteNoted("pwrite", fd, data, size, offset);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  return WriteNoted("pwrite64", fd, data, size, offset);
}
ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  return ReadNoted("pread", fd, data, size, offset);
}
ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  return ReadNoted("pread64", fd, data, size, offset);
}
// A descriptor closed may come back for another file.
int close(int fd) {
  static const Close next = Next<Close>("close");
  if (fd >= 0 && fd < kKnownFiles) known[fd].store(0);
  return next(fd);
}

}  // extern "C"
