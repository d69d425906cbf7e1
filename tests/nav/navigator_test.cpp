// The file navigator: the directory tree and its builder, the file pane's list and rows, the
// answer text, and the navigator itself on the in-memory console over a file system in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "config/config.h"
#include "core/shell.h"
#include "nav/file_list.h"
#include "nav/install.h"
#include "nav/navigator.h"
#include "nav/tree.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dir_scan.h"
#include "support/globals.h"
#include "tests/nav/fake_fs.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"
#include "xfer/batch_list.h"
#include "xfer/transfer_commands.h"

namespace {

using namespace nav;
namespace fs = std::filesystem;

std::vector<std::string> entryLines(const DirectoryTree& tree) {
  std::vector<std::string> out;
  for (const auto& e : tree.entries()) out.push_back(std::to_string(e.depth) + " " + e.name);
  return out;
}

void waitReady(const DirectoryTree& tree) {
  while (!tree.ready()) std::this_thread::yield();
}

// --- The tree ---------------------------------------------------------------------------------

TEST(DirectoryTreeTest, DepthFirstInNameOrderWithoutHiddenUnreadableKeptAsLeaf) {
  qxtest::FakeFs fs;
  fs.addDir("/r/beta/two");
  fs.addDir("/r/Alpha/one");
  fs.addDir("/r/alpha2");
  fs.addDir("/r/.hidden/inner");
  fs.deny("/r/locked");
  fs.addDir("/r/beta/one");
  fs.addFile("/r/beta/file.txt", 10);
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  TreeData d = buildDirectoryTree("/r", fs, stop, found);
  std::vector<std::string> lines;
  for (const auto& e : d.entries) lines.push_back(std::to_string(e.depth) + " " + e.name);
  EXPECT_EQ(lines, (std::vector<std::string>{"0 /r", "1 Alpha", "2 one", "1 alpha2", "1 beta",
                                             "2 one", "2 two", "1 locked"}));
  EXPECT_EQ(found.load(), 7);
}

TEST(DirectoryTreeTest, LinksAreShownButNeverEntered) {
  qxtest::FakeFs fs;
  fs.addDir("/r/a/deep");
  fs.addDirLink("/r/a/loop", "/r");  // a link back to the root
  fs.addDirLink("/r/b", "/r/a");     // a link to a sibling
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  TreeData d = buildDirectoryTree("/r", fs, stop, found);
  std::vector<std::string> lines;
  for (const auto& e : d.entries) lines.push_back(std::to_string(e.depth) + " " + e.name);
  EXPECT_EQ(lines, (std::vector<std::string>{"0 /r", "1 a", "2 deep", "2 loop", "1 b"}));
}

// On the disk: a symbolic link loop and a link to a directory, an unreadable directory.
TEST(DirectoryTreeTest, RealDiskLoopsEndAndPathsJoin) {
  const fs::path root = fs::temp_directory_path() / ("qxnav-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Docs" / "Old");
  fs::create_directories(root / "src");
  fs::create_directory_symlink(root, root / "src" / "up");
  fs::create_directory_symlink("../Docs", root / "src" / "docs-link");
  std::ofstream(root / "src" / "main.c") << "x";
  DirectoryTree tree;
  tree.start(root.string());
  waitReady(tree);
  EXPECT_EQ(entryLines(tree), (std::vector<std::string>{"0 " + root.string(), "1 Docs", "2 Old",
                                                        "1 src", "2 docs-link", "2 up"}));
  EXPECT_EQ(tree.fullPath(2), (root / "Docs" / "Old").string());
  EXPECT_EQ(tree.fullPath(5), (root / "src" / "up").string());
  EXPECT_EQ(tree.find((root / "docs" / "OLD").string()), 2);  // without regard to case
  EXPECT_EQ(tree.find((root / "none").string()), -1);
  EXPECT_EQ(tree.parentOf(4), 3);
  fs::remove_all(root);
}

TEST(DirectoryTreeTest, StopsAt999Directories) {
  qxtest::FakeFs fs;
  for (int i = 0; i < 40; ++i)
    for (int k = 0; k < 30; ++k)
      fs.addDir("/r/d" + std::to_string(1000 + i) + "/s" + std::to_string(1000 + k));
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  TreeData d = buildDirectoryTree("/r", fs, stop, found);
  ASSERT_EQ(d.entries.size(), 1000u);
  EXPECT_EQ(found.load(), 999);
  EXPECT_EQ(d.entries.back().depth, 2);
}

// 100 directories of 1000 files each: the builder holds directory names only, so the same
// directories without their files take exactly as many names.
TEST(DirectoryTreeTest, MemoryFollowsDirectoriesNotFiles) {
  qxtest::FakeFs full, empty;
  for (int i = 0; i < 100; ++i) {
    const std::string dir = "/big/d" + std::to_string(100 + i);
    full.addDir(dir + "/fonts");
    empty.addDir(dir + "/fonts");
    for (int k = 0; k < 1000; ++k) full.addFile(dir + "/f" + std::to_string(1000 + k), k);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  TreeData a = buildDirectoryTree("/", full, stop, found);
  TreeData b = buildDirectoryTree("/", empty, stop, found);
  EXPECT_EQ(a.entries.size(), 202u);
  EXPECT_EQ(a.peakNamesHeld, b.peakNamesHeld);
  // Each name is held at most twice: waiting to be visited, then as an entry.
  EXPECT_LE(a.peakNamesHeld, 2 * a.entries.size());
}

TEST(DirectoryTreeTest, RowsDrawTheBranches) {
  qxtest::FakeFs fs;
  fs.addDir("/r/a/x");
  fs.addDir("/r/a/y/z");
  fs.addDir("/r/b");
  setDirSource(std::shared_ptr<DirSource>(&fs, [](DirSource*) {}));
  DirectoryTree tree;
  tree.start("/r");
  waitReady(tree);
  setDirSource(nullptr);
  const std::vector<std::string> want = {
      "/r", "\xC3 a", "\xB3 \xC3 x", "\xB3 \xC0 y", "\xB3   \xC0 z", "\xC0 b",
  };
  for (int i = 0; i < static_cast<int>(want.size()); ++i) {
    std::string w = want[i];
    w.resize(25, ' ');
    EXPECT_EQ(treeRow(tree, i, 25), w) << i;
  }
  EXPECT_EQ(positionCell(0, 6), 0);
  EXPECT_EQ(positionCell(5, 6), 10);
  EXPECT_EQ(positionCell(0, 1), 0);
}

// --- The file pane ----------------------------------------------------------------------------

TEST(FileListTest, ParentThenDirectoriesThenFilesEachByNameWithoutCase) {
  qxtest::FakeFs fs;
  fs.addDir("/d/zeta");
  fs.addDir("/d/Alpha");
  fs.addDir("/d/.git");
  fs.addFile("/d/b.txt", 1);
  fs.addFile("/d/A.txt", 2);
  fs.addFile("/d/.profile", 3);
  fs.addFile("/d/c.TXT", 4);
  int err = -1;
  std::vector<std::string> names;
  for (const auto& e : readFileList("/d", fs, &err)) names.push_back(e.name);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(names, (std::vector<std::string>{"..", "Alpha", "zeta", "A.txt", "b.txt", "c.TXT"}));
  fs.deny("/d/Alpha");
  auto denied = readFileList("/d/Alpha", fs, &err);
  EXPECT_EQ(err, EACCES);
  ASSERT_EQ(denied.size(), 1u);
  EXPECT_EQ(denied[0].name, "..");
}

TEST(FileListTest, RowFormats) {
  // Entries made one by one: built from nested braces, GCC 12 at -O3 warns (falsely) that their
  // names may be used uninitialized.
  auto entry = [](const char* name, bool directory, bool marked, std::int64_t size) {
    FileEntry e;
    e.name = name;
    e.directory = directory;
    e.marked = marked;
    e.size = size;
    return e;
  };
  struct Case {
    FileEntry entry;
    std::string row;
  } cases[] = {
      {entry("tiny.txt", false, false, 100), " tiny.txt          <  1k"},
      {entry("empty", false, false, 0), " empty             <  1k"},
      {entry("almost5k.bin", false, false, 5000), " almost5k.bin         4k"},
      {entry("exactly1k", false, false, 1024), " exactly1k            1k"},
      {entry("sub", true, false, 0), " sub               <DIR>"},
      {entry("marked.zip", false, true, 2048), "\x10marked.zip           2k"},
      {entry("a-name-of-twenty-chars", false, false, 9999 * 1024), " a-name-of-twenty- 9999k"},
      {entry("big.iso", false, false, 10000LL * 1024), " big.iso              9M"},
      {entry("huge.img", false, false, 5LL << 40), " huge.img          5120G"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileRow(c.entry), c.row) << c.entry.name;
    EXPECT_EQ(fileRow(c.entry).size(), 24u) << c.entry.name;
  }
}

TEST(FileListTest, ResultTextAndItsParsing) {
  EXPECT_EQ(formatResult("/up", {"A.ZIP", "B ZIP.ZIP"}), "\"/up/A.ZIP\" \"/up/B ZIP.ZIP\" ");
  EXPECT_EQ(formatResult("/", {"x"}), "\"/x\" ");
  EXPECT_EQ(formatResult("/up", {"say \"hi\"", "ok"}), "\"/up/ok\" ");  // cannot be quoted
  EXPECT_EQ(formatResult("/up", {}), "");
  struct Case {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"\"/up/A.ZIP\" \"/up/B ZIP.ZIP\" ", {"/up/A.ZIP", "/up/B ZIP.ZIP"}},
      {"plain two", {"plain", "two"}},
      {"   lots   of  blanks  ", {"lots", "of", "blanks"}},
      {"\"\" \"a b\"c d", {"a bc", "d"}},
      {"\"unterminated name", {"unterminated name"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitResult(c.text), c.names) << c.text;
}

TEST(FileListTest, StartDirectoryIsTheNearestDirectory) {
  qxtest::FakeFs fs;
  fs.addDir("/home/user/src");
  EXPECT_EQ(startDirectory("/home/user/src", "/", fs), "/home/user/src");
  EXPECT_EQ(startDirectory("/home/user/src/main.c", "/", fs), "/home/user/src");
  EXPECT_EQ(startDirectory("src/", "/home/user", fs), "/home/user/src");
  EXPECT_EQ(startDirectory("/nowhere/at/all", "/", fs), "/");
  EXPECT_EQ(startDirectory("", "/home/user", fs), "/home/user");
}

// --- The navigator ---------------------------------------------------------------------------

// A fake clock that tells the test when the program sleeps, i.e. waits for a key that is not
// there yet: the moment to look at the screen and type the next keys.
class IdleClock : public platform::FakeClock {
 public:
  void sleepFor(platform::Millis d) override {
    FakeClock::sleepFor(d);
    if (onIdle) onIdle();
  }
  std::function<void()> onIdle;
};

// A drive of 100 directories with 1000 files each (and a subdirectory "fonts" in each), on the
// in-memory console.
class NavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setConsole(&con);
    platform::setClock(&clock);
    config::setDefaults(config::cfg);
    for (int i = 0; i < 100; ++i) {
      const std::string dir = "/big/d" + std::to_string(100 + i);
      fs->addDir(dir + "/fonts");
      for (int k = 0; k < 1000; ++k) fs->addFile(dir + "/f" + std::to_string(1000 + k), k * 10);
    }
    setDirSource(fs);
    navigatorTree().clear();
  }
  void TearDown() override {
    fs->release();
    navigatorTree().clear();
    setDirSource(nullptr);
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
  }
  // At the program's first wait for a key (after when() holds and the program went round once
  // more to draw what it saw): the screen's rows are kept, then keys are typed.
  void atFirstIdle(std::vector<ui::KeyCode> keys, std::function<bool()> when = nullptr) {
    seen.clear();
    auto rounds = std::make_shared<int>(0);
    clock.onIdle = [this, keys, when, rounds] {
      if (!seen.empty() || (when && !when())) return;
      if (when && (*rounds)++ == 0) return;
      for (int y = 1; y <= 25; ++y) seen.push_back(con.rowText(y));
      con.pushKeys(keys);
    };
  }

  qxtest::ProgramGlobals globals;
  platform::Console con;
  IdleClock clock;
  std::shared_ptr<qxtest::FakeFs> fs = std::make_shared<qxtest::FakeFs>();
  std::vector<std::string> seen;
};

// The builder is held inside the drive's first directory for the whole run: the first screen
// is up and keys work in the file pane while the left pane says the tree is being built.
TEST_F(NavigatorTest, FilePaneWorksWhileTheTreeIsBuilt) {
  fs->holdWhen([](const std::string& p) { return p.rfind("/big/", 0) == 0; });
  // Down to d100, Enter opens it; F jumps past the directory "fonts" to the first file.
  atFirstIdle({ui::kKeyDown, ui::kKeyEnter, 'F', ui::kKeyDown, ui::kKeyEnter},
              [this] { return fs->heldReads.load() == 1; });
  NavigatorResult r = fileNavigator("/big", kPickFile);
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.text, "\"/big/d100/f1001\" ");
  EXPECT_EQ(fs->heldReads.load(), 1);
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_NE(seen[5].find("A directory tree"), std::string::npos);
  EXPECT_NE(seen[6].find("is being built"), std::string::npos);
  EXPECT_NE(seen[13].find("2 directories found"), std::string::npos);
  EXPECT_EQ(seen[6].substr(29, 24), " ..                <DIR>");
  EXPECT_EQ(seen[7].substr(29, 24), " d100              <DIR>");
  EXPECT_EQ(seen[8].substr(29, 24), " d101              <DIR>");
  EXPECT_NE(seen[24].find("[SPACE] Mark"), std::string::npos);
  // The run ended before the tree was complete: the partial tree is gone.
  EXPECT_TRUE(navigatorTree().empty());
}

// Esc while the builder still runs stops it; the next run builds the tree again.
TEST_F(NavigatorTest, EscStopsTheBuilderAndTheNextRunStartsOver) {
  fs->holdWhen([](const std::string& p) { return p.rfind("/big/", 0) == 0; });
  con.pushKey(ui::kKeyEsc);
  NavigatorResult r = fileNavigator("/big", kPickFile);
  EXPECT_FALSE(r.chosen);
  EXPECT_TRUE(r.text.empty());
  EXPECT_TRUE(navigatorTree().empty());
  fs->release();
  con.pushKeys({ui::kKeyEnd, ui::kKeyEnter});
  r = fileNavigator("/big/d105", kPickFile);
  EXPECT_EQ(r.text, "\"/big/d105/f1999\" ");
  EXPECT_EQ(fs->rootReads.load(), 2);
}

// A complete tree is shown at once, the start directory's entry selected five rows below the
// top; in directory mode Enter in the tree picks the directory.
TEST_F(NavigatorTest, CompleteTreeShowsThePathFiveRowsDown) {
  navigatorTree().start("/");
  waitReady(navigatorTree());
  platform::Cell selected{}, above{};
  atFirstIdle({ui::kKeyEnter});
  clock.onIdle = [this, &selected, &above, inner = clock.onIdle] {
    if (seen.empty()) {
      selected = con.cellAt(5, 11);
      above = con.cellAt(5, 10);
    }
    inner();
  };
  NavigatorResult r = fileNavigator("/big/d150", kPickDirectory);
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.directory, "/big/d150");
  ASSERT_EQ(seen.size(), 25u);
  // Entries: "/" 0, big 1, then each dNNN and its fonts: d150 is entry 102, on row 6 + 5.
  auto pad = [](std::string t) {
    t.resize(25, ' ');
    return t;
  };
  EXPECT_EQ(seen[10].substr(0, 25), pad("  \xC3 d150"));
  EXPECT_EQ(seen[9].substr(0, 25), pad("  \xB3 \xC0 fonts"));
  EXPECT_NE(selected.attr, above.attr);  // the highlight
  EXPECT_EQ(seen[5][26], '\x1E');
  EXPECT_EQ(seen[17][26], '\x1F');
  EXPECT_NE(seen[24].find("[ENTER] Select path"), std::string::npos);
  // The tree was kept: Down moves to d150's "fonts", which Enter chooses.
  clock.onIdle = nullptr;
  con.pushKeys({ui::kKeyDown, ui::kKeyEnter});
  r = fileNavigator("/big/d150", kPickDirectory);
  EXPECT_EQ(r.directory, "/big/d150/fonts");
}

// Marking mode: three files marked, Enter on a fourth gives just the three; directories cannot
// be marked.
TEST_F(NavigatorTest, MarkedFilesAreTheAnswer) {
  con.pushKeys({ui::kKeyDown, ' ',  // "fonts": not marked, moves on
                ' ', ' ', ui::kKeyDown, ' ', ui::kKeyEnter});
  NavigatorResult r = fileNavigator("/big/d101", kPickFile | kMarkFiles);
  EXPECT_EQ(r.text, "\"/big/d101/f1000\" \"/big/d101/f1001\" \"/big/d101/f1003\" ");
  // Without the marking flag Space marks nothing and Enter gives the selected file.
  con.pushKeys({ui::kKeyDown, ui::kKeyDown, ' ', ui::kKeyEnter});
  r = fileNavigator("/big/d101", kPickFile);
  EXPECT_EQ(r.text, "\"/big/d101/f1000\" ");
}

// PgDn moves one column of 11; the view keeps the selection in its second column, and the
// arrow after it shows that more entries follow.
TEST_F(NavigatorTest, FileColumnsScroll) {
  con.pushKeys({ui::kKeyPgDn, ui::kKeyPgDn, ui::kKeyPgDn});
  atFirstIdle({ui::kKeyEsc});
  NavigatorResult r = fileNavigator("/big/d102", kPickFile);
  EXPECT_FALSE(r.chosen);
  ASSERT_EQ(seen.size(), 25u);
  // Entry 33 (f1031) is selected; the view starts at entry 22 (f1020).
  EXPECT_EQ(seen[6].substr(29, 24), fileRow({"f1020", false, false, 200}));
  EXPECT_EQ(seen[6].substr(55, 24), fileRow({"f1031", false, false, 310}));
  EXPECT_EQ(seen[16][79], '\x10');
}

TEST_F(NavigatorTest, ChangeDirStoresTheChosenDirectoryAndEscKeepsIt) {
  xfer::setNavigatorPath("/big/d120");
  navigatorTree().start("/");
  waitReady(navigatorTree());
  con.pushKeys({ui::kKeyDown, ui::kKeyDown, ui::kKeyEnter});
  changeDirectory();
  EXPECT_EQ(xfer::navigatorPath(), "/big/d121");
  // Transfers take relative names from it; once installed, so do the shell and the editor.
  EXPECT_EQ(xfer::completePath("dl/"), "/big/d121/dl");
  install();
  EXPECT_EQ(core::currentDirectory(), "/big/d121");
  core::setCurrentDirectorySource(nullptr);
  ui::SetPromptFilePicker(nullptr);
  xfer::setBatchFilePicker(nullptr);
  con.pushKeys({ui::kKeyDown, ui::kKeyEsc});
  changeDirectory();
  EXPECT_EQ(xfer::navigatorPath(), "/big/d121");
}

// D in the tree pane opens the drive menu; another mount becomes the directory shown and its
// tree is built.
TEST_F(NavigatorTest, DriveKeyMovesToAnotherMount) {
  const auto drives = platform::driveList();
  if (drives.size() < 2) GTEST_SKIP() << "one mounted file system only";
  navigatorTree().start("/");
  waitReady(navigatorTree());
  con.pushKeys({'d', ui::kKeyEnd, ui::kKeyEnter, ui::kKeyEnter});
  NavigatorResult r = fileNavigator("/big", kPickDirectory);
  EXPECT_TRUE(r.chosen);
  EXPECT_EQ(r.directory, drives.back());
  EXPECT_EQ(fs->rootReads.load(), 1);  // the tree of "/" was dropped, not built again
}

// A prompt's F3 opens the navigator at the navigator path; the file chosen becomes the text.
TEST_F(NavigatorTest, PromptPickerTakesTheChosenFile) {
  install();
  xfer::setNavigatorPath("/big/d110");
  std::string text = "typed";
  con.pushKeys({0x3D00, ui::kKeyEnd, ui::kKeyEnter, ui::kKeyEnter});
  EXPECT_EQ(ui::PromptLine(text, "Filename to send", 10), 0);
  EXPECT_EQ(text, "/big/d110/f1999");
  // Esc in the navigator leaves the text as it was.
  con.pushKeys({0x3D00, ui::kKeyEsc, ui::kKeyEnter});
  EXPECT_EQ(ui::PromptLine(text, "Filename to send", 10), 0);
  EXPECT_EQ(text, "/big/d110/f1999");
  ui::SetPromptFilePicker(nullptr);
  xfer::setBatchFilePicker(nullptr);
}

// --- Drives -----------------------------------------------------------------------------------

TEST(DriveTest, MountPointsWithoutTheKernelsOwn) {
  const auto drives = platform::driveList();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0], "/");
  for (const auto& d : drives) {
    EXPECT_NE(d.rfind("/proc", 0), 0u) << d;
    EXPECT_NE(d.rfind("/sys", 0), 0u) << d;
  }
  EXPECT_EQ(platform::driveOf("/media/usb/x", {"/", "/media", "/media/usb"}), "/media/usb");
  EXPECT_EQ(platform::driveOf("/mediax", {"/", "/media"}), "/");
}

class DriveMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setConsole(&con);
    platform::setClock(&clock);
    config::setDefaults(config::cfg);
  }
  void TearDown() override {
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
  }
  qxtest::ProgramGlobals globals;
  platform::Console con;
  platform::FakeClock clock;
};

TEST_F(DriveMenuTest, ChangeDriveStoresTheMountPoint) {
  const auto drives = platform::driveList();
  xfer::setNavigatorPath("/");
  con.pushKeys({ui::kKeyEnd, ui::kKeyEnter});
  changeDrive();
  EXPECT_EQ(xfer::navigatorPath(), drives.back());
  xfer::setNavigatorPath("/");
  con.pushKeys({ui::kKeyDown, ui::kKeyEsc});
  changeDrive();
  EXPECT_EQ(xfer::navigatorPath(), "/");
}

}  // namespace
