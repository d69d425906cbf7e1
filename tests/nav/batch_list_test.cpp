// The batch send list: estimates, the file box's rows, the names text for the engines, the
// files a typed line names, and the "Send Batch" screen on the in-memory console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/globals.h"
#include "ui/keyboard.h"
#include "xfer/batch_list.h"
#include "xfer/send_names.h"

namespace {

using namespace xfer;
namespace fs = std::filesystem;

// Key codes pushed onto the in-memory console for the function keys: the screen empties the list
// on F2 and opens the file picker on F3.
constexpr ui::KeyCode kKeyF2 = 0x3C00, kKeyF3 = 0x3D00;

// Builds an entry that is marked as existing and has its time estimate filled in by
// estimateTime(), so tests can set only a path, a size and optionally a line speed.
BatchEntry entry(const std::string& path, std::int64_t size, long speed = 2400) {
  BatchEntry e;
  e.path = path;
  e.exists = true;
  e.size = size;
  estimateTime(size, speed, e);
  return e;
}

// The rate is the speed divided by ten, and files are sent at 90% of that rate. At 2400 the rate
// is 240, so 100000 bytes take 100000 / 216 = 462 s, which is 7:42. At speed 5 the rate is 0, and
// the estimate falls back to one second per byte.
TEST(BatchEstimateTest, NinetyPercentOfTheLineRate) {
  struct Case {
    long speed;
    std::int64_t size;
    int minutes, seconds, rate;
  } cases[] = {
      {2400, 100000, 7, 42, 240},     // 100000 / (240 - 24) = 462 s
      {9600, 0, 0, 0, 960},           //
      {38400, 1000000, 4, 49, 3840},  // 1000000 / 3456 = 289 s
      {300, 1024, 0, 37, 30},         // 1024 / 27
      {115200, 11520, 0, 1, 11520},   // 11520 / 10368 = 1 s, rounded down
      {5, 10, 0, 10, 0},              // no rate at all: a byte a second, no division by zero
  };
  // Each failure prints the speed and size of its case, so the failing line of the table can be
  // found.
  for (const auto& c : cases) {
    BatchEntry e = entry("/x", c.size, c.speed);
    EXPECT_EQ(e.minutes, c.minutes) << c.speed << " " << c.size;
    EXPECT_EQ(e.seconds, c.seconds) << c.speed << " " << c.size;
    EXPECT_EQ(e.rate, c.rate) << c.speed;
  }
}

// The name is padded to 8 columns and the extension is cut to a dot and 3 characters; the split is
// at the last dot. A leading-dot name or a name longer than 8 fills the field with no extension.
// Sizes are in K, rounded down, with thousands separators. For example, 12345678 bytes / 216 =
// 57155 s, which is 952:35.
TEST(BatchRowTest, ShortAndLongNamesSizesWithSeparators) {
  struct Case {
    BatchEntry e;
    std::string row;
  } cases[] = {
      {entry("/up/A.ZIP", 100000), " A       .ZIP \xDD     97K  7:42 min "},
      {entry("/up/longfilename.tar.gz", 1023), " longfilename \xDD      0K  0:04 min "},
      {entry("/up/README", 12345678), " README       \xDD 12,056K 952:35 min"},
      {entry("/up/.profile", 2048), " .profile     \xDD      2K  0:09 min "},
      {entry("/up/a.b.c", 4096), " a.b     .c   \xDD      4K  0:18 min "},
      {entry("/up/archive.backup", 5120), " archive .bac \xDD      5K  0:23 min "},
  };
  for (const auto& c : cases) {
    std::string row = batchRow(c.e);
    // Padding to the box width of 34 lets rows that end early compare with the expected rows,
    // which end in a blank. The widest row already fills all 34 columns.
    row.resize(34, ' ');
    EXPECT_EQ(row, c.row) << c.e.path;
  }
}

// Each 10240-byte file takes 10240 / 216 = 47 s. The total adds the per-file seconds and carries
// them into minutes: 15 × 47 = 705 s, which is 11:45. The box has three header rows and room for
// thirteen files, so F103 to F115 are shown.
TEST(BatchRowTest, TotalCarriesSecondsAndFifteenFilesShowTheLastThirteen) {
  BatchList list;
  for (int i = 1; i <= 15; ++i) {
    BatchEntry e = entry("/up/F" + std::to_string(100 + i) + ".ZIP", 10240);  // 47 s each
    list.append(e);
  }
  EXPECT_EQ(totalRow(list), " Total          150K    11:45 min ");
  const auto rows = fileBoxRows(list);
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0], std::string(34, '\xDC'));
  EXPECT_EQ(rows[1], "            File List             ");
  EXPECT_EQ(rows[2], std::string(34, '\xDF'));
  EXPECT_EQ(rows[3].substr(0, 13), " F103    .ZIP");
  EXPECT_EQ(rows[15].substr(0, 13), " F115    .ZIP");
  EXPECT_EQ(rows[16].substr(0, 15), " START UPLOAD \xDD");
  EXPECT_EQ(rows[17], std::string(34, '\xC4'));
  EXPECT_EQ(rows[18], " Total          150K    11:45 min ");
  // An empty list still gives the full box height, with every row blank.
  for (const auto& r : fileBoxRows(BatchList{})) EXPECT_EQ(r, std::string(34, ' '));
}

// After each append the new entry is current. next() and previous() return false at the ends and
// do not move.
TEST(BatchListTest, PositionsMoveAndDeleteKeepsTheOneBefore) {
  BatchList list;
  EXPECT_FALSE(list.first());
  EXPECT_EQ(list.current(), nullptr);
  for (const char* n : {"/a", "/b", "/c"}) list.append(entry(n, 1));
  EXPECT_EQ(list.current()->path, "/c");
  EXPECT_FALSE(list.next());
  EXPECT_TRUE(list.previous());
  list.deleteCurrent();  // "/b" goes, "/a" is current
  EXPECT_EQ(list.current()->path, "/a");
  EXPECT_FALSE(list.previous());
  list.deleteCurrent();  // the first goes: the new first is current
  EXPECT_EQ(list.current()->path, "/c");
  EXPECT_TRUE(list.last());
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.current(), nullptr);
}

TEST(BatchTextTest, QuotedNamesAndTheSizeLimit) {
  BatchList list;
  list.append(entry("/up/A.ZIP", 1));
  list.append(entry("/up/B ZIP.ZIP", 1));
  const std::string text = batchListText(list, 8191);
  EXPECT_EQ(text, "\"/up/A.ZIP\" \"/up/B ZIP.ZIP\" ");
  EXPECT_EQ(splitSendNames(text), (std::vector<std::string>{"/up/A.ZIP", "/up/B ZIP.ZIP"}));

  // Each name needs its length, two quotes and three characters to spare; a name that does
  // not fit ends the text, even when a later one would.
  BatchList small;
  // "/a" needs 2 + 2 + 3 = 7, so a limit of 6 gives nothing. "/b" needs 5 + 7 = 12. "/a-long-name"
  // needs 10 + 12 + 5 = 27, so at 26 it stops the text, and "/c" is dropped even though it would
  // fit.
  for (const char* n : {"/a", "/b", "/a-long-name", "/c"}) small.append(entry(n, 1));
  struct Case {
    std::size_t limit;
    std::string text;
  } cases[] = {
      {6, ""},
      {7, "\"/a\" "},
      {11, "\"/a\" "},
      {12, "\"/a\" \"/b\" "},
      {26, "\"/a\" \"/b\" "},
      {27, "\"/a\" \"/b\" \"/a-long-name\" "},
      {100, "\"/a\" \"/b\" \"/a-long-name\" \"/c\" "},
  };
  for (const auto& c : cases) EXPECT_EQ(batchListText(small, c.limit), c.text) << c.limit;
}

class BatchFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs out of each other's folders. remove_all then clears
    // anything an earlier crashed run left behind.
    dir_ = fs::temp_directory_path() / ("qxbatch-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // "sub.zip" is a directory whose name matches "*.zip", so it shows that directories are left
    // out of a match.
    fs::create_directories(dir_ / "up" / "sub.zip");
    write("up/A.ZIP", 100000);
    write("up/b.zip", 2048);
    write("up/C.Zip", 5);
    write("up/notes.txt", 7);
    write("up/.hidden.zip", 9);
    write("up/with blank.zip", 11);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, std::size_t size) {
    std::ofstream(dir_ / name, std::ios::binary) << std::string(size, 'x');
  }
  // Only the final names are compared, so the expected lists do not depend on where the temporary
  // folder is.
  std::vector<std::string> names(const std::vector<BatchEntry>& found) {
    std::vector<std::string> out;
    for (const auto& e : found) out.push_back(fs::path(e.path).filename().string());
    return out;
  }
  fs::path dir_;
};

// Matching ignores case and the results come out sorted by name without case. A leading-dot file
// is matched only by a pattern that itself starts with a dot, which is why "*.zip" skips
// ".hidden.zip". The second argument is the base for relative lines, and the third is the line
// speed used for the estimates.
TEST_F(BatchFilesTest, WildcardsWithoutRegardToCase) {
  const std::string up = (dir_ / "up").string();
  struct Case {
    std::string line;
    std::vector<std::string> names;
  } cases[] = {
      {up + "/*.zip", {"A.ZIP", "b.zip", "C.Zip", "with blank.zip"}},
      {up + "/*.ZIP", {"A.ZIP", "b.zip", "C.Zip", "with blank.zip"}},
      {up + "/[ab]*", {"A.ZIP", "b.zip"}},
      {up + "/?.zip", {"A.ZIP", "b.zip", "C.Zip"}},
      {up + "/NOTES.TXT", {"notes.txt"}},
      {up + "/.h*", {".hidden.zip"}},
      {up + "/nothing*", {}},
      {up + "/sub.zip", {}},  // a directory is not sent
      {"up/b.*", {"b.zip"}},  // relative to the base
      {"UP/b.*", {"b.zip"}},  // the directory found without regard to case too
      {dir_.string() + "/none/*", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(matchFiles(c.line, dir_.string(), 2400)), c.names) << c.line;
  // A pattern in the wrong case yields the name as it is on disk, with the size read from the file
  // and the 7:42 estimate for 100000 bytes at 2400.
  auto found = matchFiles(up + "/a.zip", "/", 2400);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, up + "/A.ZIP");
  EXPECT_TRUE(found[0].exists);
  EXPECT_EQ(found[0].size, 100000);
  EXPECT_EQ(found[0].minutes, 7);
  EXPECT_EQ(found[0].seconds, 42);
}

// The screen, with the upload directory in a temporary folder; F3's picker also looks at the
// screen while it is open.
class BatchScreenTest : public BatchFilesTest {
 protected:
  // The upload directory is the folder the screen opens in, and the base its typed names are
  // resolved against. The speed of 2400 fixes the estimates the screen shows.
  void SetUp() override {
    BatchFilesTest::SetUp();
    platform::setConsole(&con);
    platform::setClock(&clock);
    config::setDefaults(config::cfg);
    config::cfg.port.speed = 2400;
    config::setFieldText(config::cfg.files.uploadDir, (dir_ / "up").string());
  }
  // The picker is cleared first, because its lambda captures this fixture's members.
  void TearDown() override {
    setBatchFilePicker(nullptr);
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
    BatchFilesTest::TearDown();
  }
  void type(const std::string& text) {
    // The cast keeps characters above 127 from becoming negative key codes.
    for (char c : text) con.pushKey(static_cast<unsigned char>(c));
  }

  qxtest::ProgramGlobals globals;
  platform::Console con;
  platform::FakeClock clock;
};

// "*.zip" adds four files. F3's picker returns notes.txt and gone.txt; gone.txt does not exist, so
// only notes.txt is added. The final ENTER on an empty line starts the send. The total is 102071
// bytes, or 99K, and 462 + 9 s = 7:51.
TEST_F(BatchScreenTest, WildcardsAndPickedFilesThenEnterStarts) {
  std::vector<std::string> seen;
  std::string pickedFrom;
  setBatchFilePicker([&](const std::string& directory) {
    pickedFrom = directory;
    for (int y = 1; y <= 25; ++y) seen.push_back(con.rowText(y));
    return std::vector<std::string>{(dir_ / "up" / "notes.txt").string(),
                                    (dir_ / "up" / "gone.txt").string()};
  });
  type("*.zip");
  con.pushKeys({ui::kKeyEnter, kKeyF3, ui::kKeyEnter});
  BatchList list;
  EXPECT_TRUE(runBatchList(list));
  std::vector<std::string> got;
  for (const auto& e : list.entries()) got.push_back(fs::path(e.path).filename().string());
  EXPECT_EQ(got,
            (std::vector<std::string>{"A.ZIP", "b.zip", "C.Zip", "with blank.zip", "notes.txt"}));
  EXPECT_EQ(pickedFrom, (dir_ / "up").string());
  ASSERT_EQ(seen.size(), 25u);
  // seen[i] holds screen row i + 1. The menu sits at columns 3 to 42 and the file box at columns
  // 46 to 79.
  EXPECT_EQ(seen[2].substr(2, 40), std::string(40, '\xDF'));
  EXPECT_EQ(seen[3].substr(2, 40), "             Send Batch                 ");
  EXPECT_EQ(seen[9].substr(2, 40), "  F3     Pick files from navigator      ");
  EXPECT_EQ(seen[12].substr(2, 3), "  >");
  EXPECT_EQ(seen[3].substr(45, 34), "            File List             ");
  EXPECT_EQ(seen[5].substr(45, 13), " A       .ZIP");
  EXPECT_EQ(seen[5].substr(58, 21), " \xDD     97K  7:42 min ");
  EXPECT_EQ(seen[9].substr(45, 15), " START UPLOAD \xDD");
  EXPECT_EQ(seen[11].substr(45, 34), " Total           99K     7:51 min ");
  // After ENTER added the files the line was back at its directory.
  EXPECT_NE(seen[12].find((dir_ / "up").string().substr(0, 30)), std::string::npos);
  EXPECT_EQ(seen[12].find("*.zip"), std::string::npos);

  std::string text;
  type("b.zip");
  con.pushKeys({ui::kKeyEnter, ui::kKeyPadEnter});
  // ENTER adds b.zip, and the keypad ENTER on the now-empty line starts; 0 means the text was
  // filled.
  EXPECT_EQ(runBatchSendList(text), 0);
  EXPECT_EQ(text, "\"" + (dir_ / "up" / "b.zip").string() + "\" ");
}

TEST_F(BatchScreenTest, EscOrAnEmptyListSendsNothing) {
  BatchList list;
  type("*.zip");
  con.pushKeys({ui::kKeyEnter, ui::kKeyEsc});
  EXPECT_FALSE(runBatchList(list));
  // ENTER on an empty name with nothing added.
  con.pushKeys({ui::kKeyEnter});
  EXPECT_FALSE(runBatchList(list));
  // A name that matches nothing adds nothing; F2 empties the list.
  type("nothing*");
  con.pushKey(ui::kKeyEnter);
  type("*.zip");
  // "nothing*" adds nothing, "*.zip" adds four files, F2 empties the list, and ENTER on the empty
  // list ends without sending.
  con.pushKeys({ui::kKeyEnter, kKeyF2, ui::kKeyEnter});
  EXPECT_FALSE(runBatchList(list));
  EXPECT_TRUE(list.empty());
  // F3 without a picker does nothing.
  con.pushKeys({kKeyF3, ui::kKeyEsc});
  std::string text = "unchanged";
  // -1 is the result of Esc, and the caller's text is left untouched.
  EXPECT_EQ(runBatchSendList(text), -1);
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
