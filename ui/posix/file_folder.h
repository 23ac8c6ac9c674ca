// The POSIX configuration folder at a path of the caller's, for its tests: sync flushes the
// folder after a rename (fsync by default), so a test can make that step fail.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/file_folder.h"

namespace ui {

using FolderSync = std::function<int(int fd)>;

std::unique_ptr<FileFolder> FolderAt(std::string folder, FolderSync sync = FolderSync(::fsync));

}  // namespace ui
