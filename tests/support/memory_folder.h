// A folder of the user's files held in memory, for the tests of what keeps its files there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "ui/file_folder.h"

namespace support {

// A folder held in memory, whose writes can be made to fail, and where another program can
// change a file while this one waits for its lock.
class MemoryFolder final : public ui::FileFolder {
  // A lock held: the file it names is replaced through it.
  class Held final : public Lock {
   public:
    Held(MemoryFolder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    void replace(const std::string& contents) override {
      if (folder_.failWrites)
        throw ui::FileError("cannot write " + folder_.path(name_) + ": " + *folder_.failWrites);
      folder_.files[name_] = contents;
    }
    void remove() override {
      if (folder_.failWrites)
        throw ui::FileError("cannot remove " + folder_.path(name_) + ": " + *folder_.failWrites);
      folder_.files.erase(name_);
    }

   private:
    MemoryFolder& folder_;
    std::string name_;
  };

 public:
  std::map<std::string, std::string> files;
  std::optional<std::string> failWrites;  // the reason every replace fails with
  std::function<void()> whileLocking;     // another program's write, just before the lock
  int reads = 0;
  int locks = 0;

  std::string path(const std::string& name) const override { return "/config/karven/" + name; }
  std::optional<std::string> read(const std::string& name, std::size_t) override {
    ++reads;
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::unique_ptr<Lock> lock(const std::string& name) override {
    ++locks;
    if (whileLocking) std::exchange(whileLocking, nullptr)();
    return std::make_unique<Held>(*this, name);
  }
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  void rename(const std::string& name, const std::string& aside) override {
    if (files.count(aside) != 0) throw ui::FileError("exists");
    files[aside] = files[name];
    files.erase(name);
  }
};

}  // namespace support
