// The configuration folder on Linux: every file call is a system call whose failure is
// reported with errno's text; a replacement is written to a temporary file of its own
// (mkostemp: a new name, created exclusively, mode 0600), flushed with fsync, renamed over the
// old file, and the folder is flushed so that the rename itself is on the disk. Writers take
// turns with flock on a lock file that is never replaced, and only the lock's holder replaces.
#include "ui/posix/file_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace ui {
namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw FileError(what + " " + path + ": " + Reason(error));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, for the error a close can report.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

void SyncFolder(const std::string& folder, const FolderSync& sync = ::fsync) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) Fail("cannot open the folder", folder, errno);
  if (sync(fd.get()) != 0) Fail("cannot flush the folder", folder, errno);
}

// Makes folder and every missing folder above it, each flushed into its parent.
void MakeFolders(const std::string& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) Fail("cannot make the folder", folder, ENOTDIR);
    return;
  }
  const std::size_t slash = folder.find_last_of('/');
  const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  if (slash != std::string::npos && slash > 0) MakeFolders(parent);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    Fail("cannot make the folder", folder, errno);
  if (slash != std::string::npos) SyncFolder(parent);
}

// Writes contents whole to fd.
void WriteAll(int fd, const std::string& contents, const std::string& file) {
  for (std::size_t at = 0; at < contents.size();) {
    const ssize_t put = ::write(fd, contents.data() + at, contents.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) Fail("cannot write", file, errno);
    at += static_cast<std::size_t>(put);
  }
}

// Removes what a writer killed before its rename left of file's temporaries: only the lock's
// holder writes one, so while it is held none of them is another's work in progress.
void RemoveLeftTemporaries(const std::string& folder, const std::string& name) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  const std::string prefix = name + ".tmp-";
  while (const dirent* entry = ::readdir(entries))
    if (std::string_view(entry->d_name).substr(0, prefix.size()) == prefix)
      ::unlinkat(::dirfd(entries), entry->d_name, 0);
  ::closedir(entries);
}

class FlockHeld final : public FileFolder::Lock {
 public:
  FlockHeld(int fd, std::string folder, std::string name, FolderSync sync)
      : fd_(fd), folder_(std::move(folder)), name_(std::move(name)), sync_(std::move(sync)) {}
  ~FlockHeld() override { ::close(fd_); }  // the lock ends with its descriptor

  void replace(const std::string& contents) override {
    const std::string file = folder_ + "/" + name_;
    RemoveLeftTemporaries(folder_, name_);
    // mkostemp makes a new name and creates it exclusively, readable by its owner only.
    std::string temporary = file + ".tmp-XXXXXX";
    const int created = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (created < 0) Fail("cannot write", temporary, errno);
    try {
      Descriptor fd(created);
      WriteAll(fd.get(), contents, temporary);
      if (::fsync(fd.get()) != 0) Fail("cannot flush", temporary, errno);
      if (fd.close() != 0) Fail("cannot write", temporary, errno);
      if (::rename(temporary.c_str(), file.c_str()) != 0) Fail("cannot replace", file, errno);
    } catch (...) {
      ::unlink(temporary.c_str());  // the program's own temporary file, never the user's
      throw;
    }
    SyncFolder(folder_, sync_);
  }

  void remove() override {
    const std::string file = folder_ + "/" + name_;
    if (::unlink(file.c_str()) != 0) {
      if (errno == ENOENT) return;
      Fail("cannot remove", file, errno);
    }
    SyncFolder(folder_, sync_);
  }

 private:
  int fd_;
  std::string folder_;
  std::string name_;
  FolderSync sync_;
};

class PosixFolder final : public FileFolder {
 public:
  // folder empty: no configuration folder can be named; why in reason.
  PosixFolder(std::string folder, std::string reason, FolderSync sync = ::fsync)
      : folder_(std::move(folder)), reason_(std::move(reason)), sync_(std::move(sync)) {}

  std::string path(const std::string& name) const override {
    return folder_.empty() ? name : folder_ + "/" + name;
  }

  std::optional<std::string> read(const std::string& name, std::size_t limit) override {
    if (folder_.empty()) return std::nullopt;
    const std::string file = path(name);
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      Fail("cannot read", file, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) Fail("cannot read", file, errno);
    if (!S_ISREG(info.st_mode)) throw FileError("cannot read " + file + ": not a regular file");
    std::string bytes;
    char buffer[4096];
    while (true) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail("cannot read", file, errno);
      if (got == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
      if (bytes.size() > limit)
        throw FileError("cannot read " + file + ": larger than " + std::to_string(limit) +
                        " bytes");
    }
    return bytes;
  }

  std::unique_ptr<Lock> lock(const std::string& name) override {
    requireFolder();
    MakeFolders(folder_);
    const std::string file = path(name) + ".lock";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) Fail("cannot open the lock", file, errno);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      Fail("cannot lock", file, error);
    }
    return std::make_unique<FlockHeld>(fd, folder_, name, sync_);
  }

  bool exists(const std::string& name) override {
    if (folder_.empty()) return false;
    struct stat info {};
    return ::lstat(path(name).c_str(), &info) == 0;
  }

  void rename(const std::string& name, const std::string& aside) override {
    requireFolder();
    const std::string from = path(name);
    const std::string to = path(aside);
    // A hard link never replaces a file that is there; then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) Fail("cannot rename " + from + " to", to, errno);
    if (::unlink(from.c_str()) != 0) Fail("cannot rename " + from + " to", to, errno);
    SyncFolder(folder_);
  }

 private:
  void requireFolder() const {
    if (folder_.empty()) throw FileError(reason_);
  }

  std::string folder_;
  std::string reason_;
  FolderSync sync_;
};

}  // namespace

std::unique_ptr<FileFolder> FolderAt(std::string folder, FolderSync sync) {
  return std::make_unique<PosixFolder>(std::move(folder), "", std::move(sync));
}

std::unique_ptr<FileFolder> ConfigFolder() {
  // A system service's state folder, which systemd makes for it and names (the first, where a
  // unit names several): the service's user has no home of its own.
  const char* state = std::getenv("STATE_DIRECTORY");
  if (state != nullptr && state[0] == '/') {
    const std::string folders = state;
    return std::make_unique<PosixFolder>(folders.substr(0, folders.find(':')), "");
  }
  // The XDG base directory rule: a relative XDG_CONFIG_HOME is ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/')
    return std::make_unique<PosixFolder>(std::string(config) + "/karven", "");
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return std::make_unique<PosixFolder>(std::string(home) + "/.config/karven", "");
  return std::make_unique<PosixFolder>(
      "", "no folder for the setups: neither XDG_CONFIG_HOME nor HOME names one");
}

}  // namespace ui
