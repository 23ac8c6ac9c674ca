// A folder of small files that the program keeps for the user, each replaced whole: a
// replacement is atomic (readers see the old file or the new one, never a mix) and durable
// (on the disk before the call returns), and writers of one file, in this program or another,
// take turns through a lock. Each platform provides the folder it keeps such files in.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ui {

// A file operation that failed; the message names the file and gives the system's reason:
// "cannot write /home/ada/.config/karven/SIM.setups: No space left on device".
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileFolder {
 public:
  FileFolder() = default;
  FileFolder(const FileFolder&) = delete;
  FileFolder& operator=(const FileFolder&) = delete;
  virtual ~FileFolder() = default;

  // Held while it lives: no other holder of name's lock, in any program, runs meanwhile. Only
  // its holder can replace the file.
  class Lock {
   public:
    virtual ~Lock() = default;
    // Replaces the locked file with contents atomically and durably: they go to a temporary
    // file beside it that this writer alone creates (a name of its own, made exclusively,
    // readable by its owner only), flushed to the disk, renamed over the file; then the folder
    // is flushed, so that the rename is on the disk too. A failure before the rename raises
    // FileError and leaves the file as it was. A failure to flush the folder after the rename
    // raises FileError too, with the new contents in place: a reader sees them, and only a
    // crash of the machine before the folder reaches the disk can still bring the old back.
    virtual void replace(const std::string& contents) = 0;
    // Removes the locked file, durably as replace; nothing happens when there is none.
    virtual void remove() = 0;
  };

  // The file's full name, as messages show it.
  virtual std::string path(const std::string& name) const = 0;
  // The file's bytes, nullopt when there is no such file (nor folder); a file of more than
  // limit bytes raises FileError, as any other failure to read does.
  virtual std::optional<std::string> read(const std::string& name, std::size_t limit) = 0;
  // Waits for name's lock and holds it (a lock file beside it, name + ".lock", which stays);
  // makes the folder first when there is none.
  virtual std::unique_ptr<Lock> lock(const std::string& name) = 0;
  // Whether there is a file (or anything else) of that name; nothing of it is read.
  virtual bool exists(const std::string& name) = 0;
  // Renames name to aside, which must not exist yet (FileError when it does).
  virtual void rename(const std::string& name, const std::string& aside) = 0;
};

// The folder of the user's configuration that KARVEN keeps its files in: on Linux
// $XDG_CONFIG_HOME/karven (else ~/.config/karven), or as a system service the state folder
// that systemd names in $STATE_DIRECTORY; on Windows %APPDATA%\KARVEN. Reads nothing and makes
// nothing until asked.
std::unique_ptr<FileFolder> ConfigFolder();

}  // namespace ui
