// The configuration folder on Linux, in a temporary folder of the test's: a replacement only
// through the lock, its temporary file, what a failed flush of the folder leaves, and
// existence asked without reading.
#include "ui/posix/file_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class FileFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "karven-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string slurp(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(root_)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path root_;
};

TEST_F(FileFolderTest, AReplacementIsTheWholeFileReadableByItsOwnerOnly) {
  const auto folder = ui::FolderAt(root_);
  {
    const auto lock = folder->lock("SIM.setups");
    lock->replace("first\n");
    lock->replace("second\n");
  }
  EXPECT_EQ(slurp("SIM.setups"), "second\n");
  EXPECT_EQ(*folder->read("SIM.setups", 100), "second\n");
  struct stat info {};
  ASSERT_EQ(::stat((root_ / "SIM.setups").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the file and its lock: no temporary stays behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"SIM.setups", "SIM.setups.lock"}));
}

// A writer killed before its rename leaves its temporary; the next holder of the lock clears
// it, and a file of the old fixed temporary name is neither used nor touched.
TEST_F(FileFolderTest, TemporariesOfAKilledWriterGoAndOthersStay) {
  const auto folder = ui::FolderAt(root_);
  std::ofstream(root_ / "SIM.setups.tmp-Ab12Cd") << "left by a writer killed";
  std::ofstream(root_ / "SIM.setups.tmp") << "the user's own";
  std::ofstream(root_ / "OTHER.setups.tmp-Ab12Cd") << "another file's";
  folder->lock("SIM.setups")->replace("new\n");
  EXPECT_EQ(slurp("SIM.setups"), "new\n");
  EXPECT_EQ(slurp("SIM.setups.tmp"), "the user's own");
  EXPECT_EQ(names(), (std::vector<std::string>{"OTHER.setups.tmp-Ab12Cd", "SIM.setups",
                                               "SIM.setups.lock", "SIM.setups.tmp"}));
}

// The folder's flush fails after the rename: the failure is raised, and the new contents are in
// place, as the interface says.
TEST_F(FileFolderTest, AFailedFlushOfTheFolderLeavesTheNewContentsAndSaysSo) {
  int flushes = 0;
  const auto folder = ui::FolderAt(root_, [&](int) {
    ++flushes;
    errno = EIO;
    return -1;
  });
  std::ofstream(root_ / "SIM.setups") << "old\n";
  const auto lock = folder->lock("SIM.setups");
  try {
    lock->replace("new\n");
    FAIL() << "the failed flush was not raised";
  } catch (const ui::FileError& error) {
    EXPECT_THAT(error.what(), HasSubstr("cannot flush the folder " + root_.string()));
  }
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(slurp("SIM.setups"), "new\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"SIM.setups", "SIM.setups.lock"}));
}

TEST_F(FileFolderTest, ExistenceIsAskedWithoutReading) {
  const auto folder = ui::FolderAt(root_);
  EXPECT_FALSE(folder->exists("SIM.setups.bad-20261217T101500Z"));
  // Larger than any read of the folder takes: only its existence is asked.
  std::ofstream(root_ / "big") << std::string(3 << 20, 'x');
  EXPECT_TRUE(folder->exists("big"));
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(folder->exists("fifo"));
  EXPECT_FALSE(ui::FolderAt(root_ / "none")->exists("big"));
}

}  // namespace
