/*
 * Exercises the file helpers on real files: name lookup that ignores case, the order in which data
 * files are searched for, and whole-file replacement that keeps permissions and symlinks and
 * leaves no temporary file behind whether it succeeds or fails. It also covers free space and
 * mount-table parsing. Each test gets a new tree under /tmp with work/ as the current directory,
 * so "../" names land in the tree's root, and TearDown removes the whole tree.
 */
#include "platform/files.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes in binary mode, creating or truncating the file; the temporary stream is flushed and
// closed at the end of the statement.
void touch(const std::string& name, const std::string& text = "x") {
  std::ofstream(name, std::ios::binary) << text;
}

// Sorted so that listings compare equal whatever order the directory is iterated in.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test runs in a fresh directory tree: root/ holds work/, the current directory.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = fs::current_path();
    char tmpl[] = "/tmp/qxfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "work");
    fs::current_path(root_ / "work");
  }
  void TearDown() override {
    // The old directory is restored before the tree is removed, so the process is not left sitting
    // in a deleted directory for later tests.
    fs::current_path(oldDir_);
    fs::remove_all(root_);
  }

  fs::path oldDir_, root_;
};

TEST_F(Files, ResolveNameIgnoresCase) {
  touch("qx.cfg");
  touch("Keylist");
  touch("KEYLIST");
  fs::create_directory("Sub");
  touch("Sub/Qx.Mdm");
  struct Case {
    const char* dir;
    const char* name;
    const char* expect;
  } cases[] = {
      {"", "QX.CFG", "qx.cfg"},  // another spelling on disk
      {".", "Qx.Cfg", "qx.cfg"},
      {"", "keylist", "KEYLIST"},  // several spellings: first in byte order
      {"", "Keylist", "Keylist"},  // the exact spelling wins
      {"", "QX.MAC", "QX.MAC"},    // nothing there: the name as given
      {"Sub", "QX.MDM", "Qx.Mdm"},
      {"missing", "QX.MDM", "QX.MDM"},
      {"", "QX.CF", "QX.CF"},  // a prefix is no match
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::resolveName(c.dir, c.name), c.expect) << c.dir << "/" << c.name;

  EXPECT_EQ(platform::resolvePath("Sub/qx.mdm"), "Sub/Qx.Mdm");
  EXPECT_EQ(platform::resolvePath("QX.CFG"), "qx.cfg");
  EXPECT_EQ(platform::resolvePath((root_ / "work" / "QX.CFG").string()),
            (root_ / "work" / "qx.cfg").string());
}

TEST_F(Files, DataFileSearchOrder) {
  const std::string name = "QXTEST-DATA.NOT-SHIPPED";
  EXPECT_EQ(platform::findDataFile(name), "");
  touch("../qxtest-data.not-shipped", "parent");
  // The parent directory is searched too, and the lower-case file there matches the upper-case
  // name.
  EXPECT_EQ(platform::findDataFile(name), "../qxtest-data.not-shipped");
  touch(name, "here");
  // A file in the current directory wins over the parent's, and is reported with a "./" prefix.
  EXPECT_EQ(platform::findDataFile(name), "./" + name);
  // A directory of that name is not a data file.
  fs::remove(name);
  fs::create_directory(name);
  EXPECT_EQ(platform::findDataFile(name), "../qxtest-data.not-shipped");
}

TEST_F(Files, WriteAtomicReplacesAndKeepsMode) {
  ASSERT_TRUE(platform::writeFileAtomic("NEW.DAT", "first").ok());
  EXPECT_EQ(platform::readFile("NEW.DAT"), "first");

  fs::permissions("NEW.DAT",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The data holds a NUL, so it must be written by length and not as a C string; the mode set just
  // above must survive the replacement.
  ASSERT_TRUE(platform::writeFileAtomic("NEW.DAT", std::string("two\0bytes", 9)).ok());
  EXPECT_EQ(platform::readFile("NEW.DAT"), std::string("two\0bytes", 9));
  EXPECT_EQ(fs::status("NEW.DAT").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Through a link: the target is replaced, the link stays.
  fs::create_directory("../store");
  touch("../store/real.cfg", "old");
  fs::create_symlink("../store/real.cfg", "LINK.CFG");
  ASSERT_TRUE(platform::writeFileAtomic("LINK.CFG", "new").ok());
  EXPECT_TRUE(fs::is_symlink("LINK.CFG"));
  EXPECT_EQ(platform::readFile("../store/real.cfg"), "new");

  // No temporary file is left beside either the link or its target.
  EXPECT_EQ(listDir("."), (std::vector<std::string>{"LINK.CFG", "NEW.DAT"}));
  EXPECT_EQ(listDir("../store"), std::vector<std::string>{"real.cfg"});
}

TEST_F(Files, WriteAtomicFailuresLeaveNoTrace) {
  platform::WriteResult r = platform::writeFileAtomic("nodir/FILE", "x");
  EXPECT_EQ(r.stage, platform::WriteStage::kCreate);
  EXPECT_EQ(r.error, ENOENT);

  fs::create_directory("ADIR");
  r = platform::writeFileAtomic("ADIR", "x");
  EXPECT_EQ(r.stage, platform::WriteStage::kCreate);
  EXPECT_TRUE(fs::is_directory("ADIR"));

  // Running out of room in the middle of the data.
  touch("BIG.DAT", "old contents");
  // A 1000-byte file size limit makes the 5000-byte write fail with EFBIG. SIGXFSZ is ignored so
  // that the limit gives an error instead of killing the test, and both settings are restored
  // before anything is checked.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1000;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  r = platform::writeFileAtomic("BIG.DAT", std::string(5000, 'z'));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r.stage, platform::WriteStage::kWrite);
  EXPECT_EQ(r.error, EFBIG);
  EXPECT_EQ(platform::readFile("BIG.DAT"), "old contents");

  EXPECT_EQ(listDir("."), (std::vector<std::string>{"ADIR", "BIG.DAT"}));
  EXPECT_EQ(platform::readFile("missing"), std::nullopt);
}

TEST_F(Files, FreeSpaceAndMounts) {
  EXPECT_GE(platform::freeSpace("."), 0);
  EXPECT_EQ(platform::freeSpace("/no/such/place"), -1);

  // The fields use octal escapes, \040 for a space and \134 for a backslash; the blank line and
  // the line with too few fields are skipped, leaving three entries.
  auto mounts = platform::parseMounts(
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "\n"
      "broken-line\n"
      "tmpfs /tmp\\134x tmpfs rw 0 0");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].dir, "/");
  EXPECT_EQ(mounts[0].device, "/dev/sda1");
  EXPECT_EQ(mounts[0].type, "ext4");
  EXPECT_EQ(mounts[1].dir, "/media/usb stick");
  EXPECT_EQ(mounts[2].dir, "/tmp\\x");

  auto real = platform::mountPoints();
  EXPECT_TRUE(std::any_of(real.begin(), real.end(), [](const auto& m) { return m.dir == "/"; }));
}

}  // namespace
