/*
 * Reads PCI functions and their region tables from sysfs. ListPciFunctions turns folder names into
 * bus addresses and sorts by them, ReadResourceLine opens a function's table through SysfsFile and
 * parses one line, and PciFunctionSnapshot joins the two into a filtered list that it keeps.
 * Failures come back as an empty optional, not as an exception of this code's own, so callers must
 * test the result before use.
 */
#include "board/linux/pci_sysfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace board::sysfs {
namespace {

struct BusAddress {
  unsigned long domain = 0;
  unsigned bus = 0;
  unsigned device = 0;
  unsigned function = 0;
  // Compares domain first and function last, as numbers. The tuple holds references to the fields,
  // so it must not outlive the address.
  auto key() const { return std::tie(domain, bus, device, function); }
};

// A hexadecimal field of the resource table, as "0x000000000000e000".
std::optional<std::uint64_t> ParseHex(const std::string& field) {
  // Three to 18 characters means "0x" and 1 to 16 digits, which always fit in 64 bits.
  if (field.size() < 3 || field.size() > 18 || field[0] != '0' || field[1] != 'x')
    return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(field.c_str() + 2, &end, 16);
  // strtoull itself skips white space and takes a sign, so the first character after "0x" must be
  // a digit; this refuses "0x-1".
  if (errno != 0 || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(field[2])))
    return std::nullopt;
  return value;
}

// The fields of a line, split at white space. No string stream: its locale's set-up would
// cost the program resident pages that nothing else needs.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  constexpr const char* kSpace = " \t\n\v\f\r";
  for (std::size_t at = line.find_first_not_of(kSpace); at != std::string::npos;) {
    const std::size_t end = line.find_first_of(kSpace, at);
    words.push_back(line.substr(at, end - at));
    at = end == std::string::npos ? end : line.find_first_not_of(kSpace, end);
  }
  return words;
}

std::optional<BusAddress> ParseBusAddress(const std::string& name) {
  BusAddress a;
  int used = 0;
  // %n stores how many characters were read and does not add to the count of 4. Comparing it with
  // the name's length refuses trailing text: "0000:05:00.0a" has 13 characters, but only 12 are
  // used if the function field ends at "0"; as "a" is a hexadecimal digit it is taken, while
  // "0000:05:00.0-a" is refused.
  if (std::sscanf(name.c_str(), "%lx:%x:%x.%x%n", &a.domain, &a.bus, &a.device, &a.function,
                  &used) != 4 ||
      static_cast<std::size_t>(used) != name.size())
    return std::nullopt;
  return a;
}

}  // namespace

// The source is left with -1, so just one of the two objects closes the descriptor.
SysfsFile::SysfsFile(SysfsFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), notRegular_(other.notRegular_) {}

SysfsFile& SysfsFile::operator=(SysfsFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    notRegular_ = other.notRegular_;
  }
  return *this;
}

SysfsFile::~SysfsFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SysfsFile::open(const std::filesystem::path& path, int access) {
  // An object can be opened again; the earlier descriptor is closed first, even if the new open
  // then fails.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  error_ = 0;
  notRegular_ = false;
  // O_NOFOLLOW concerns only the last part of the path, so a function folder that is itself a
  // link, as in /sys/bus/pci/devices, can still be passed through.
  int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    error_ = errno;
    notRegular_ = true;
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

std::string SysfsFile::why() const {
  if (notRegular_) return "not a regular file";
  if (error_ == ELOOP) return "a symbolic link";
  return std::strerror(error_);
}

std::optional<std::string> SysfsFile::read(std::size_t limit, std::size_t offset) const {
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  // pread may return fewer bytes than asked, so it repeats until the limit or the end of the file.
  // A short file gives a short string, not a failure; callers that need an exact size must check
  // it.
  while (got < limit) {
    ssize_t n = ::pread(fd_, bytes.data() + got, limit - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<std::vector<std::filesystem::path>> ListPciFunctions(
    const std::filesystem::path& devices) {
  std::error_code error;
  std::filesystem::directory_iterator it(devices, error);
  if (error) return std::nullopt;
  std::vector<std::pair<BusAddress, std::filesystem::path>> found;
  for (const auto& entry : it) {
    if (auto address = ParseBusAddress(entry.path().filename().string()))
      found.emplace_back(*address, entry.path());
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first.key() < b.first.key(); });
  std::vector<std::filesystem::path> functions;
  for (auto& f : found) functions.push_back(std::move(f.second));
  return functions;
}

std::optional<ResourceLine> ReadResourceLine(const std::filesystem::path& function, int bar,
                                             std::string* why) {
  auto fail = [why](std::string reason) -> std::optional<ResourceLine> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  SysfsFile file;
  if (!file.open(function / "resource", O_RDONLY)) return fail("resource: " + file.why());
  std::optional<std::string> table = file.read(kResourceTableLimit);
  if (!table) return fail("resource: " + std::string(std::strerror(errno)));
  // Only whole lines count: one cut off by the size limit is not read.
  std::size_t from = 0;
  for (int line = 0;; ++line) {
    std::size_t to = table->find('\n', from);
    if (to == std::string::npos) return fail("resource: no line for region " + std::to_string(bar));
    if (line == bar) {
      const std::vector<std::string> fields = Words(table->substr(from, to - from));
      std::optional<std::uint64_t> first, last, bits;
      if (fields.size() == 3) {
        first = ParseHex(fields[0]);
        last = ParseHex(fields[1]);
        bits = ParseHex(fields[2]);
      }
      if (!first || !last || !bits)
        return fail("resource: line " + std::to_string(bar) + " is not start, end and flags");
      return ResourceLine{*first, *last, *bits};
    }
    from = to + 1;
  }
}

const std::optional<std::vector<std::filesystem::path>>& PciFunctionSnapshot::functions() {
  if (!listed_) {
    // Set before listing, so a failed listing is kept too and not tried again.
    listed_ = true;
    if (auto all = ListPciFunctions(devices_)) {
      // An empty list means that the folder was read but held no candidate, which differs from no
      // list at all.
      functions_.emplace();
      for (auto& function : *all) {
        // A function whose line cannot be read is left out without a message. Record numbers count
        // only the functions kept here.
        std::optional<ResourceLine> registers = ReadResourceLine(function, kBoardRegisterBar);
        if (registers && registers->isIo()) functions_->push_back(std::move(function));
      }
    }
  }
  return functions_;
}

}  // namespace board::sysfs
