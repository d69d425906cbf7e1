// The phone book screen on the in-memory console: keys queued, the directory and the screen
// read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "dialer/formats.h"
#include "dialer/install.h"
#include "dialer/phone_book.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/screen_pin.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"
#include "xfer/protocols.h"

namespace {

using namespace dialer;

constexpr ui::KeyCode kAltX = 0x2D00;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setConsole(&con);
    platform::setClock(&clock);
    config::setDefaults(config::cfg);
    // The directory's name must fit phoneFile (60 characters).
    static int n = 0;
    dir_ = std::filesystem::path("/tmp") /
           ("qxs-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    config::setFieldText(config::cfg.files.phoneFile, (dir_ / "QXFON").string());
    PhoneBook book;
    clearPhoneBook(book, BlankValues{});
    const char* names[] = {"Shadow Valley", "Ice Station", "Zed's", "Apple Core"};
    for (int i = 0; i < 4; ++i) {
      setText(book.entries[i].name, names[i]);
      setText(book.entries[i].number, "555-010" + std::to_string(i));
    }
    std::ofstream(dir_ / "QXFON", std::ios::binary) << ownImage(book);
    phoneBook() = PhoneBook{};
  }
  void TearDown() override {
    while (ui::FrameDepth() > 0) ui::CloseFrame();
    phoneBook() = PhoneBook{};
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Runs the screen with these keys (the last one must close it).
  int run(const std::vector<ui::KeyCode>& keys) {
    con.pushKeys(keys);
    return phoneBookScreen();
  }
  PhoneBook onDisk() {
    PhoneBook b;
    EXPECT_EQ(loadPhoneBookFile((dir_ / "QXFON").string(), b, BlankValues{}), LoadStatus::Loaded);
    return b;
  }
  std::string screenText() {
    std::string s;
    for (int y = 1; y <= con.rows(); ++y) s += con.rowText(y) + "\n";
    return s;
  }

  platform::Console con;
  platform::FakeClock clock;
  std::filesystem::path dir_;
};

TEST_F(ScreenTest, DrawsTheDirectoryAndClosesOnEsc) {
  con.pushKey(ui::kKeyEsc);
  // Look at the screen while it is open: the Esc is taken after the first drawing.
  EXPECT_EQ(phoneBookScreen(), 0);
  EXPECT_TRUE(phoneBook().loaded);
  EXPECT_EQ(text(phoneBook().entries[2].name), "Zed's");
}

TEST_F(ScreenTest, CursorWrapsAndSpaceMarks) {
  run({ui::kKeyUp, ' ', ui::kKeyDown, ui::kKeyPgDn, ' ', ui::kKeyEsc});
  const PhoneBook& b = phoneBook();
  EXPECT_EQ(b.marks[199], kMarked);  // Up on the first entry went to the last
  // Space moved the cursor on to 0 (wrapped), Down to 1, PgDn to 11.
  EXPECT_EQ(b.marks[11], kMarked);
  run({ui::kKeyHome, 'u', ui::kKeyEsc});
  EXPECT_EQ(markedCount(phoneBook()), 0);
}

TEST_F(ScreenTest, ProcommEndIsEntryHundred) {
  std::string image(6150, ' ');
  std::ofstream(dir_ / "PROCOMM.DIR", std::ios::binary) << image;
  config::setFieldText(config::cfg.files.phoneFile, (dir_ / "PROCOMM.DIR").string());
  run({ui::kKeyEnd, ' ', ui::kKeyEsc});
  EXPECT_EQ(phoneBook().lastEntryIndex, 99);
  EXPECT_EQ(phoneBook().marks[99], kMarked);
  EXPECT_EQ(phoneBook().marks[0], kUnmarked);
}

TEST_F(ScreenTest, AnotherKeyClosesTheScreenAndStaysForTheTerminal) {
  EXPECT_EQ(run({kAltX}), 0);
  EXPECT_EQ(con.peekKey(), kAltX);
}

TEST_F(ScreenTest, DeleteAsksTwiceAndTheDirectoryIsSavedOnClosing) {
  run({ui::kKeyDel, 'y', 'y', ui::kKeyEsc});
  PhoneBook b = onDisk();
  EXPECT_EQ(text(b.entries[0].name), "Ice Station");
  EXPECT_EQ(text(b.entries[2].name), "Apple Core");

  run({ui::kKeyDel, 'Y', 'n', ui::kKeyEsc});  // N to the second question leaves a blank
  b = onDisk();
  EXPECT_TRUE(isFree(b.entries[0]));
  EXPECT_EQ(text(b.entries[1].name), "Zed's");
}

TEST_F(ScreenTest, SortExchangeAndInsert) {
  run({'s', ui::kKeyEnter, ui::kKeyEsc});  // the first choice: A-Z
  EXPECT_EQ(text(phoneBook().entries[0].name), "Apple Core");
  EXPECT_EQ(text(phoneBook().entries[3].name), "Zed's");
  run({' ', 'x', ui::kKeyEsc});  // one mark: nothing changes
  EXPECT_EQ(text(phoneBook().entries[0].name), "Apple Core");
  run({'u', ' ', ' ', 'x', ui::kKeyEsc});
  EXPECT_EQ(text(phoneBook().entries[0].name), "Ice Station");
  EXPECT_EQ(text(phoneBook().entries[1].name), "Apple Core");
  run({ui::kKeyHome, ui::kKeyIns, ui::kKeyEsc});
  EXPECT_TRUE(isFree(onDisk().entries[0]));
  EXPECT_EQ(text(onDisk().entries[1].name), "Ice Station");
}

TEST_F(ScreenTest, MultipleMarkAndDialingCodes) {
  con.pushKeys({'m'});
  for (char c : std::string("2..3, apple")) con.pushKey(static_cast<unsigned char>(c));
  con.pushKeys({ui::kKeyEnter, 'd', ui::kKeyEnter});
  for (char c : std::string("9,")) con.pushKey(static_cast<unsigned char>(c));
  con.pushKeys({ui::kKeyEnter, ui::kKeyEsc, ui::kKeyEsc});
  phoneBookScreen();
  const PhoneBook& b = phoneBook();
  EXPECT_EQ(b.marks[1] + b.marks[2] + b.marks[3], 3);
  EXPECT_EQ(b.marks[0], kUnmarked);
  EXPECT_EQ(text(onDisk().dialingCodes[0]), "9,");
}

TEST_F(ScreenTest, UnknownFileAsksForAnotherName) {
  std::ofstream(dir_ / "BROKEN", std::ios::binary) << std::string(1234, 'x');
  config::setFieldText(config::cfg.files.phoneFile, (dir_ / "BROKEN").string());
  con.pushKey(ui::kKeyEsc);  // gives up at the name prompt
  EXPECT_EQ(phoneBookScreen(), 0);
  EXPECT_FALSE(phoneBook().loaded);
  EXPECT_EQ(platform::readFile((dir_ / "BROKEN").string())->size(), 1234u);
}

// --- The editors' screens, pinned -----------------------------------------------------------

// The entry editor: its rows, help lines while moving and while editing, the duplex toggle and
// the protocol and emulation lists it opens.
TEST_F(ScreenTest, EntryEditorScreens) {
  xfer::buildProtocolTable(config::cfg.protocols);
  qxtest::ScreenPin pin;
  pin.press({'e', ui::kKeyDown, ui::kKeyEnter, ui::kKeyEsc, 'd', 'r', ui::kKeyDown, ui::kKeyEsc,
             'e', ui::kKeyDown, ui::kKeyEnter, ui::kKeyEnd, ui::kKeyEsc, ui::kKeyEsc});
  phoneBookScreen();
  EXPECT_TRUE(pin.matches("dialer/screens/entry_editor"));
}

// The sort menu and the dialing codes, one code edited.
TEST_F(ScreenTest, SortAndDialingCodeScreens) {
  qxtest::ScreenPin pin;
  pin.press({'s', ui::kKeyDown, ui::kKeyEsc, 'd', ui::kKeyDown, ui::kKeyEnter, '1', ui::kKeyEnter,
             ui::kKeyEsc, ui::kKeyEsc});
  phoneBookScreen();
  EXPECT_TRUE(pin.matches("dialer/screens/sort_and_codes"));
}

}  // namespace
