/*
 * Builds a throwaway copy of the sysfs PCI layout on disk and records which files get opened in
 * chosen folders. The constructor makes the root that addFunction fills, header and resource read
 * the files back through the same devices path, and the destructor deletes the tree. The watch is
 * separate: it must be set on a folder before the opens it is to report.
 */
#include "sysfs_tree.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace linuxtest {
namespace {

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

SysfsTree::SysfsTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "karven-sysfs-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so the string holds the real folder name only after this
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  devices_ = root_ / "bus" / "pci" / "devices";
  std::filesystem::create_directories(devices_);
}

SysfsTree::~SysfsTree() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path SysfsTree::addFunction(const std::string& address, std::uint16_t deviceId,
                                             std::uint32_t bar2, const std::vector<Region>& regions,
                                             bool linked) {
  std::filesystem::path folder = linked ? root_ / "devices" / address : devices_ / address;
  std::filesystem::create_directories(folder);
  if (linked) std::filesystem::create_directory_symlink(folder, devices_ / address);

  std::vector<std::uint8_t> config(256);
  // Seeding from the address makes headers differ between functions, so records in the wrong order
  // show up in a comparison.
  std::uint8_t seed = static_cast<std::uint8_t>(std::hash<std::string>()(address));
  for (std::size_t i = 0; i < config.size(); ++i)
    config[i] = static_cast<std::uint8_t>(seed + 7 * i);
  config[0x02] = static_cast<std::uint8_t>(deviceId);
  config[0x03] = static_cast<std::uint8_t>(deviceId >> 8);
  // Little-endian, as configuration space is: 0xE001 is stored as 01 E0 00 00.
  for (int i = 0; i < 4; ++i) config[0x18 + i] = static_cast<std::uint8_t>(bar2 >> (8 * i));
  WriteBytes(folder / "config", config);

  std::vector<Region> lines(13, Region{0, 0, 0, 0});  // a bridge's table: BARs, ROM, windows
  // Lines not given stay all zero; a line number above 12 makes at() throw.
  for (const Region& r : regions) lines.at(r.line) = r;
  std::FILE* table = std::fopen((folder / "resource").c_str(), "w");
  for (const Region& r : lines)
    std::fprintf(table, "0x%016llx 0x%016llx 0x%016llx\n", static_cast<unsigned long long>(r.start),
                 static_cast<unsigned long long>(r.end), static_cast<unsigned long long>(r.flags));
  std::fclose(table);

  // The end address is inclusive: 0xE000 to 0xE01F gives a 32-byte file. Memory regions lack the
  // 0x100 bit and get none.
  for (const Region& r : regions)
    if (r.line < 6 && (r.flags & 0x100))
      WriteBytes(folder / ("resource" + std::to_string(r.line)),
                 std::vector<std::uint8_t>(r.end - r.start + 1, kUntouched));
  return folder;
}

std::vector<std::uint8_t> SysfsTree::header(const std::string& address) const {
  std::vector<std::uint8_t> bytes = ReadBytes(devices_ / address / "config");
  bytes.resize(64);
  return bytes;
}

std::vector<std::uint8_t> SysfsTree::resource(const std::string& address, int bar) const {
  return ReadBytes(devices_ / address / ("resource" + std::to_string(bar)));
}

OpenWatch::OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
}

OpenWatch::~OpenWatch() { ::close(fd_); }

void OpenWatch::watch(const std::filesystem::path& folder) {
  int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  if (wd < 0) throw std::runtime_error("cannot watch " + folder.string());
  folders_[wd] = folder.filename().string();
}

// Drains the pending events without blocking, since an empty queue makes read fail. The list is
// never cleared, so each call returns everything since the start.
std::vector<std::string> OpenWatch::opened() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      // An event on the watched folder itself has no name and is listed as "folder/".
      opened_.push_back(folders_[event->wd] + "/" + (event->len ? event->name : ""));
      // Events vary in size: len counts the name with its padding.
      p += sizeof(inotify_event) + event->len;
    }
  }
  return opened_;
}

}  // namespace linuxtest
