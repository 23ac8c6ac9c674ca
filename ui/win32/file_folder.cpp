// The configuration folder on Windows, %APPDATA%\KARVEN: a replacement, only by the lock's
// holder, is written to a temporary file of its own (created new, exclusively), flushed with
// FlushFileBuffers and moved over the old file with MoveFileEx (replace, write-through); writers
// take turns with LockFileEx on a lock file that is never replaced. Names are wide, so that a user
// name outside ASCII works; messages are UTF-8.
#include "ui/file_folder.h"

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

namespace ui {
namespace {

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted or written.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The reverse of Utf8, by the same two calls. With flags 0, malformed UTF-8 does not fail but
// turns into replacement characters.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// The system's text for an error code, without its line end and full stop.
std::string Reason(DWORD error) {
  // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the cast
  // of the pointer's own address; LocalFree gives it back.
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length != 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied", so that it can end a longer message. If
  // nothing is left, the number stands in, as in "system error 5".
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "system error " + std::to_string(error);
  return Utf8(text);
}

// Takes the error as a value, so callers read GetLastError before other calls can change it.
[[noreturn]] void Fail(const std::string& what, const std::wstring& path, DWORD error) {
  throw FileError(what + " " + Utf8(path) + ": " + Reason(error));
}

// Owns a file handle and closes it once, also when an exception passes through.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  // CreateFileW fails with INVALID_HANDLE_VALUE, other Windows calls with null; both count as no
  // handle.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // The member is emptied before the call, so the destructor does not close the handle again, even
  // when closing reports a failure.
  BOOL close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

 private:
  HANDLE handle_;
};

// A temporary file of this writer's own beside file, created exclusively (CREATE_NEW) under a
// name no other writer holds; it inherits the folder's permissions, the user's own profile's.
HANDLE CreateTemporary(const std::wstring& file, std::wstring& temporary) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Thread ids are unique across running processes, and the counter separates one thread's
    // files: "setup.ini.tmp-4711-1", then "setup.ini.tmp-4711-2".
    temporary = file + Wide(".tmp-" + std::to_string(GetCurrentThreadId()) + "-" +
                            std::to_string(++counter));
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name already taken, perhaps left over from an earlier run, is worth another try.
    // Other errors return at once, with GetLastError still telling the caller why.
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Owns the locked handle that lock() passes in; the file may be replaced or removed through it
// until it is destroyed, which lets the next writer in.
class FileLocked final : public FileFolder::Lock {
 public:
  FileLocked(HANDLE lock, std::wstring file) : lock_(lock), file_(std::move(file)) {}
  ~FileLocked() override {
    OVERLAPPED at = {};
    // The range must match the one locked in lock(): one byte at offset 0.
    UnlockFileEx(lock_, 0, 1, 0, &at);
    CloseHandle(lock_);
  }

  void replace(const std::string& contents) override {
    std::wstring temporary;
    Handle handle(CreateTemporary(file_, temporary));
    // Outside the try, since no temporary file was created here and so there is none to delete.
    if (!handle.valid()) Fail("cannot write", temporary, GetLastError());
    try {
      // WriteFile may report fewer bytes than asked, so the loop goes on from at. Empty contents
      // skip it and leave an empty file.
      for (std::size_t at = 0; at < contents.size();) {
        DWORD put = 0;
        if (!WriteFile(handle.get(), contents.data() + at, static_cast<DWORD>(contents.size() - at),
                       &put, nullptr))
          Fail("cannot write", temporary, GetLastError());
        at += put;
      }
      // Flushed before the move, so that the new name does not come to stand for contents not yet
      // on the disk.
      if (!FlushFileBuffers(handle.get())) Fail("cannot flush", temporary, GetLastError());
      // The file was opened without sharing, so it must be closed before it can be moved. The
      // result is checked because closing can fail too.
      if (!handle.close()) Fail("cannot write", temporary, GetLastError());
      // Write-through: the move is on the disk when it returns, the folder's part with it.
      if (!MoveFileExW(temporary.c_str(), file_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("cannot replace", file_, GetLastError());
    } catch (...) {
      // An open, unshared file cannot be deleted, so the handle goes first. The message already
      // holds its error code, which these calls may overwrite.
      if (handle.valid()) handle.close();
      DeleteFileW(temporary.c_str());  // the program's own temporary file, never the user's
      throw;
    }
  }

  void remove() override {
    if (DeleteFileW(file_.c_str())) return;
    const DWORD error = GetLastError();
    // A file that is already gone counts as removed.
    if (error != ERROR_FILE_NOT_FOUND) Fail("cannot remove", file_, error);
  }

 private:
  HANDLE lock_;
  std::wstring file_;
};

// With an empty folder_, reading finds nothing and exists() says no, while locking and renaming
// throw reason_.
class Win32Folder final : public FileFolder {
 public:
  Win32Folder(std::wstring folder, std::string reason)
      : folder_(std::move(folder)), reason_(std::move(reason)) {}

  std::string path(const std::string& name) const override { return Utf8(full(name)); }

  std::optional<std::string> read(const std::string& name, std::size_t limit) override {
    if (folder_.empty()) return std::nullopt;
    const std::wstring file = full(name);
    // Others may replace or lock the file while it is read.
    Handle handle(CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      const DWORD error = GetLastError();
      // A missing file or folder is an ordinary answer, not a failure; an error such as denied
      // access throws.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
      Fail("cannot read", file, error);
    }
    std::string bytes;
    char buffer[4096];
    while (true) {
      DWORD got = 0;
      if (!ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr))
        Fail("cannot read", file, GetLastError());
      if (got == 0) break;
      bytes.append(buffer, got);
      // Checked after each piece, so a huge file is given up early. A file of exactly limit bytes
      // is still accepted.
      if (bytes.size() > limit)
        throw FileError("cannot read " + Utf8(file) + ": larger than " + std::to_string(limit) +
                        " bytes");
    }
    return bytes;
  }

  // Makes the folder if needed, then waits without a time limit until the current holder lets go.
  // The lock sits on a separate ".lock" file because replace() swaps the real one for a new file,
  // and a lock on the old one would no longer keep others out.
  std::unique_ptr<Lock> lock(const std::string& name) override {
    makeFolder();
    const std::wstring file = full(name) + L".lock";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) Fail("cannot open the lock", file, GetLastError());
    // Zero means offset 0. Windows can lock a byte past the end of a file, so the lock file may
    // stay empty.
    OVERLAPPED at = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      // Saved first, since CloseHandle may change it.
      const DWORD error = GetLastError();
      CloseHandle(handle);
      Fail("cannot lock", file, error);
    }
    return std::make_unique<FileLocked>(handle, full(name));
  }

  bool exists(const std::string& name) override {
    if (folder_.empty()) return false;
    // No access asked: the file's existence only, nothing of it read.
    Handle handle(CreateFileW(full(name).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.valid()) return true;
    const DWORD error = GetLastError();
    // Only "not found" proves absence. Another error, such as denied access, counts as existing,
    // so that a caller does not take the name for free.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }

  void rename(const std::string& name, const std::string& aside) override {
    if (folder_.empty()) throw FileError(reason_);
    const std::wstring from = full(name);
    const std::wstring to = full(aside);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken, so no existing
    // file is overwritten.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
      Fail("cannot rename " + Utf8(from) + " to", to, GetLastError());
  }

 private:
  std::wstring full(const std::string& name) const {
    // Without a folder the bare name is returned, which path() can still show; the methods that
    // touch files check folder_ first.
    return folder_.empty() ? Wide(name) : folder_ + L"\\" + Wide(name);
  }

  void makeFolder() const {
    if (folder_.empty()) throw FileError(reason_);
    // Makes the last level only; the folder above it must exist.
    if (CreateDirectoryW(folder_.c_str(), nullptr)) return;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) Fail("cannot make the folder", folder_, error);
  }

  std::wstring folder_;
  std::string reason_;
};

}  // namespace

std::unique_ptr<FileFolder> ConfigFolder() {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", buffer, MAX_PATH * 2);
  // 0 means unset or empty. A value that does not fit returns the size needed, at least the
  // buffer's, and the buffer is then not used.
  if (length == 0 || length >= MAX_PATH * 2)
    return std::make_unique<Win32Folder>(L"", "no folder for the setups: APPDATA names none");
  return std::make_unique<Win32Folder>(std::wstring(buffer, length) + L"\\KARVEN", "");
}

}  // namespace ui
