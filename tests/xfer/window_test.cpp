// The transfer window: its layout cell by cell, the fields as progress comes in, the status
// records, the keyboard and carrier poll and the abort path, the resume question.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "xfer/window.h"
#include "xfer/zmodem_frame.h"

namespace {

using xfer::XferWindow;

// Returns s cut or blank-padded to exactly n characters, so a shorter expected text can be
// compared with a fixed-width field read off the screen.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Each test gets a fake console and clock, and a window whose environment callbacks read and write
// the fixture's fields: `rate` and `modem` feed it values, while `records` and `sent` collect what
// it writes out.
struct WindowFixture : ::testing::Test {
  platform::Console console;
  platform::FakeClock clock;
  std::vector<std::string> records;
  std::vector<std::uint8_t> sent;
  // The window reads 0xB0 as carrier present; the carrier tests switch to 0x30, which differs only
  // in bit 0x80.
  std::uint8_t modem = 0xB0;
  long rate = 0;
  int waiting = 0;  // bytes the fake line still holds
  XferWindow w{env()};

  xfer::XferEnvironment env() {
    xfer::XferEnvironment e;
    e.rate = [this](bool) { return rate; };
    e.resetThroughput = [] {};
    e.modemStatus = [this] { return modem; };
    e.statusWrite = [this](const void* d, std::size_t n) {
      records.emplace_back(static_cast<const char*>(d), n);
    };
    e.sendByte = [this](std::uint8_t b) { sent.push_back(b); };
    // Answers true and counts down while bytes remain, then false, so a drain loop ends; with
    // waiting = 37 it answers true 37 times and leaves 0.
    e.dropReceivedByte = [this] { return waiting > 0 && waiting-- > 0; };
    return e;
  }

  // Attributes are background << 4 | foreground, so these colours give the expected values: border
  // 11 on bar 3 is 0x3B, highlight 14 on bar 3 is 0x3E, and menuFg 15 on menuBg 1 is 0x1F.
  void SetUp() override {
    platform::setConsole(&console);
    platform::setClock(&clock);
    config::cfg = {};
    auto& c = config::cfg.colours;
    c.menuFg = 15, c.menuBg = 1, c.menuHiFg = 14, c.menuBorderFg = 11, c.menuBarBg = 3;
    c.statusFg = 0, c.statusBg = 7;
  }
  // The fake console and clock are destroyed with the fixture, so they are unset here and no later
  // test reaches them.
  void TearDown() override {
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
  }

  // The 39 cells of window row y (1-based inside the box).
  std::string boxRow(int y) { return console.rowText(11 + y).substr(34, 39); }
  // x and y are 1-based within the box, hence x - 1 as the string index.
  std::string field(int x, int y, int n) { return boxRow(y).substr(x - 1, n); }
  // cellAt takes 1-based columns while rowText is indexed from 0, so x = 1 lands on the same
  // column 35 in both helpers.
  std::uint8_t attrAt(int x, int y) { return console.cellAt(34 + x, 11 + y).attr; }
  // Every status record starts with a one-character tag, such as 'F', 'T', 'C', 'B', 'S', 'E' or
  // 'R'.
  std::vector<std::string> recordsTagged(char tag) {
    std::vector<std::string> out;
    for (auto& r : records)
      if (!r.empty() && r[0] == tag) out.push_back(r);
    return out;
  }
};

TEST_F(WindowFixture, OpensWithTheLayoutAndColours) {
  w.xferOpenWindow();
  const std::string up(39, '\xDF'), low(39, '\xDC');
  EXPECT_EQ(boxRow(1), up);
  EXPECT_EQ(boxRow(2), "        File Transfer Information      ");
  EXPECT_EQ(boxRow(3), low);
  EXPECT_EQ(boxRow(6), "     0%  Info not available  100%      ");
  EXPECT_EQ(boxRow(7), low);
  EXPECT_EQ(boxRow(9), "  Time         minutes left  CPS       ");
  EXPECT_EQ(boxRow(10), "  Bytes                                ");
  EXPECT_EQ(boxRow(11), "  Errors          [                  ] ");
  EXPECT_EQ(boxRow(12), low);
  // Band: block lines in the border colour, title in the highlight colour, on the bar colour.
  EXPECT_EQ(attrAt(1, 1), 0x3B);
  // Title text: highlight 14 on bar 3.
  EXPECT_EQ(attrAt(10, 2), 0x3E);
  // Labels in the body: highlight 14 on menuBg 1.
  EXPECT_EQ(attrAt(3, 9), 0x1E);              // body
  EXPECT_EQ(attrAt(9, 6), 0x0F);              // bar, white on black
  EXPECT_EQ(console.cellAt(74, 12).ch, ' ');  // nothing drawn past the 39 columns
  std::string help = console.rowText(25);
  // The help row is 80 cells: 50 of text, 29 blanks, and the closing mark in the last cell.
  EXPECT_EQ(help.substr(0, 50), "\xB1 Transferring file \xB1 Press ESC to cancel transfer");
  EXPECT_EQ(help.substr(50, 29), std::string(29, ' '));
  EXPECT_EQ(help[79], '\xB1');
  // 0x70 is statusFg 0 on statusBg 7.
  EXPECT_EQ(console.cellAt(1, 25).attr, 0x70);
}

TEST_F(WindowFixture, ResetShowsTheStartingFieldsAndSendsR) {
  w.xferOpenWindow();
  w.xferShowStatus("busy");
  w.xferShowError("CRC");
  w.xferResetWindow(true);
  EXPECT_EQ(field(10, 11, 4), "0   ");
  EXPECT_EQ(field(20, 11, 18), "no errors occurred");
  // The reset clears the status line that xferShowStatus filled.
  EXPECT_EQ(field(1, 4, 38), std::string(38, ' '));
  EXPECT_EQ(w.total(), -1);
  EXPECT_EQ(w.cps(), -1);
  EXPECT_EQ(w.barCells(), -1);
  ASSERT_FALSE(records.empty());
  // The reset writes an "R" record after anything else it sends.
  EXPECT_EQ(records.back(), "R");
  EXPECT_EQ(attrAt(20, 11), 0x1F);  // fields in menuFg on menuBg
}

TEST_F(WindowFixture, StatusAndFileAreCentredAndFileIsCut) {
  w.xferOpenWindow();
  w.xferShowStatus("Receiving");  // 19 - 9/2 = 15 blanks before
  EXPECT_EQ(field(1, 4, 38), std::string(15, ' ') + "Receiving" + std::string(14, ' '));
  // A 40-character name is cut to 30 on screen and centred in 38 cells, which leaves (38 - 30) / 2
  // = 4 blanks on each side.
  w.xferShowFile(std::string(40, 'n'));
  EXPECT_EQ(field(1, 5, 38), std::string(4, ' ') + std::string(30, 'n') + std::string(4, ' '));
  auto f = recordsTagged('F');
  ASSERT_EQ(f.size(), 1u);
  // The 'F' record is the tag plus 81 bytes; it carries all 40 characters of the name followed by
  // a NUL, so the screen cut does not reach it.
  ASSERT_EQ(f[0].size(), 82u);
  EXPECT_EQ(f[0].substr(1, 40), std::string(40, 'n'));
  EXPECT_EQ(f[0][41], '\0');
}

// Worked numbers: bar cells = bytes * 20 / total, so 1234567 of 2000000 gives 12. Minutes left =
// (total - bytes) / rate / 60, shown to tenths and truncated, so 765433 / 1000 = 765.4 s gives "
// 12.7". Past the total, and at total 0, the bar is full.
TEST_F(WindowFixture, ProgressFields) {
  struct Case {
    long total, bytes, rate;
    const char* bytesText;
    const char* cpsText;
    int bar;               // -1: the bar is not drawn
    const char* timeText;  // nullptr: nothing shown
  };
  const Case cases[] = {
      {-1, 5000, 1000, "5,000", "1000", -1, nullptr},
      {2000000, 1234567, 1000, "1,234,567 of 2,000,000", "1000", 12, " 12.7"},
      {100000000, 5000000, 9600, "5,000,000 of 100,000,000", "9600", 1, "164.9"},
      {100000000, 100000000, 9600, "100,000,000 of 100,000,000", "9600", 20, "  0.0"},
      {4096, 512, 1000, "512 of 4,096", "------", 2, nullptr},
      {20000, 10000, 100, "10,000 of 20,000", "100", 10, "  1.6"},
      {20000, 25000, 100, "25,000 of 20,000", "100", 20, "  0.0"},
      {0, 2000, 10, "2,000 of 0", "10", 20, nullptr},
  };
  // The only case under 1024 bytes shows dashes for the CPS and writes no 'C' record; cases with
  // no time text (unknown total, total 0, under 1024 bytes) also write no 'T' record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesText);
    records.clear();
    w.xferOpenWindow();
    // Reopening and resetting for each case clears the fields the previous case drew.
    w.xferResetWindow(true);
    rate = c.rate;
    // A total of -1 skips xferSetTotal, so the window keeps its unknown total and shows "Info not
    // available".
    if (c.total >= 0) w.xferSetTotal(c.total);
    w.xferShowProgress(c.bytes);
    EXPECT_EQ(field(9, 10, 31), pad(c.bytesText, 31));
    EXPECT_EQ(field(34, 9, 6), pad(c.cpsText, 6));
    if (c.bar < 0) {
      EXPECT_EQ(field(9, 6, 20), " Info not available ");
    } else {
      EXPECT_EQ(field(9, 6, 20), std::string(c.bar, '\xDB') + std::string(20 - c.bar, ' '));
    }
    EXPECT_EQ(field(10, 9, 5), c.timeText ? c.timeText : "     ");
    EXPECT_EQ(recordsTagged('T').size(), c.timeText ? 1u : 0u);
    EXPECT_EQ(recordsTagged('C').size(), c.bytes >= 1024 ? 1u : 0u);
    ASSERT_EQ(recordsTagged('B').size(), 1u);
  }
}

// Integers go out little-endian after the tag. The 'T' record holds whole minutes and tenths:
// (0x7FFFFFF0 - 0x10000) / 0x01020304 is about 127 s, or 2.1 minutes, giving 2 and 1.
TEST_F(WindowFixture, RecordsCarryLittleEndianIntegers) {
  w.xferOpenWindow();
  w.xferResetWindow(false);
  records.clear();
  rate = 0x01020304;
  w.xferSetTotal(0x7FFFFFF0);
  w.xferShowProgress(0x10000);
  w.xferShowError("Bad CRC");
  const std::vector<std::string> want = {
      std::string("S\xF0\xFF\xFF\x7F", 5),
      std::string("C\x04\x03\x02\x01", 5),
      std::string("B\x00\x00\x01\x00", 5),
      std::string("T\x02\x00\x00\x00\x01\x00\x00\x00", 9),
  };
  ASSERT_GE(records.size(), 5u);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(records[i], want[i]) << i;
  // Error records are 82 bytes like file records: the text, then NUL fill.
  EXPECT_EQ(records[4].size(), 82u);
  EXPECT_EQ(records[4].substr(0, 9), std::string("EBad CRC\0", 9));
}

// 500 of 1000 gives 10 cells, 520 still gives 10, and 550 gives 11.
TEST_F(WindowFixture, BarIsRedrawnOnlyWhenItsCellCountChanges) {
  w.xferOpenWindow();
  w.xferResetWindow(true);
  w.xferSetTotal(1000);
  w.xferShowProgress(500);
  EXPECT_EQ(w.barCells(), 10);
  // Spoil a bar cell: progress within the same cell count leaves it, a new count redraws.
  console.writeAt(43, 17, "x", 0x0F);
  w.xferShowProgress(520);
  EXPECT_EQ(console.cellAt(43, 17).ch, 'x');
  w.xferShowProgress(550);
  EXPECT_EQ(w.barCells(), 11);
  EXPECT_EQ(console.cellAt(43, 17).ch, 0xDB);
}

TEST_F(WindowFixture, PollDropsKeysAndEscAborts) {
  w.xferOpenWindow();
  w.xferResetWindow(true);
  console.pushKeys({'a', 'b'});
  // Any call that shows something also polls the keyboard, and the poll takes keys that are not
  // ESC off the queue without acting on them.
  EXPECT_NO_THROW(w.xferShowErrorCount(3));
  EXPECT_EQ(console.keysQueued(), 0u);
  EXPECT_EQ(field(10, 11, 4), "3   ");
  // ESC behind other keys, while a long error text is shown: one poll aborts, nothing is left.
  console.pushKeys({'x', ui::kKeyEsc, 'y', 'z'});
  EXPECT_THROW(w.xferShowError(std::string(60, 'E')), xfer::TransferAborted);
  EXPECT_EQ(console.keysQueued(), 0u);
  EXPECT_TRUE(w.aborted());
}

// The poll spends at least a second of the fake clock before it reports a lost carrier. It throws
// only once per transfer, and xferResetWindow arms it again.
TEST_F(WindowFixture, CarrierLossAbortsOncePerTransfer) {
  w.xferOpenWindow();
  for (int transfer = 0; transfer < 2; ++transfer) {
    SCOPED_TRACE(transfer);
    w.xferResetWindow(true);
    modem = 0xB0;
    EXPECT_NO_THROW(w.xferShowProgress(100));
    modem = 0x30;
    auto before = clock.elapsed();
    EXPECT_THROW(w.xferShowProgress(200), xfer::TransferAborted);
    EXPECT_GE(clock.elapsed() - before, platform::Millis(1000));
    EXPECT_TRUE(w.carrierLost());
    EXPECT_NE(boxRow(4).find("Carrier lost"), std::string::npos);
    EXPECT_EQ(field(20, 11, 18), pad("carrier lost", 18));
    // Reported once: further polls of the same transfer let the abort path run.
    EXPECT_NO_THROW(w.xferPoll());
  }
  // With ignoreCarrier set, the poll no longer throws even though modem still reads 0x30.
  config::cfg.files.ignoreCarrier = 1;
  w.xferResetWindow(true);
  EXPECT_NO_THROW(w.xferPoll());
}

// Cancelling sends ten CAN bytes (0x18) and then ten backspaces (0x08), and drops every byte still
// waiting on the line.
TEST_F(WindowFixture, CancelSendsTheSequenceAndDrainsTheLine) {
  w.xferOpenWindow();
  waiting = 37;
  w.cancelTransfer();
  std::vector<std::uint8_t> want(10, 0x18);
  want.insert(want.end(), 10, 0x08);
  EXPECT_EQ(sent, want);
  EXPECT_EQ(waiting, 0);
  EXPECT_NE(boxRow(4).find("Cancelling transfer"), std::string::npos);
  EXPECT_EQ(field(20, 11, 18), "transfer cancelled");
}

TEST_F(WindowFixture, AFailedTransferNeverShowsNoErrorsOccurred) {
  w.xferOpenWindow();
  w.xferResetWindow(true);
  // xferShowFailed must not poll, or the lost carrier would throw here.
  modem = 0x30;  // the line is gone by now: saying so must not poll it again
  records.clear();
  EXPECT_NO_THROW(w.xferShowFailed());
  EXPECT_EQ(field(20, 11, 18), pad("transfer failed", 18));
  ASSERT_EQ(recordsTagged('E').size(), 1u);
}

// Keys other than y or n are skipped until one of them comes; 'Y' counts as yes, and Enter counts
// as no. The cells under the prompt are restored, and every key is consumed.
TEST_F(WindowFixture, ResumeQuestion) {
  struct Case {
    std::vector<platform::KeyCode> keys;
    bool answer;
  };
  const Case cases[] = {
      {{'q', 'y'}, true},
      {{'Y'}, true},
      {{'n'}, false},
      {{ui::kKeyEnter}, false},
  };
  for (const Case& c : cases) {
    console.writeAt(5, 7, "under", 0x07);
    console.pushKeys(c.keys);
    EXPECT_EQ(w.xferAskResume("a-very-long-file-name-that-is-cut.zip"), c.answer);
    EXPECT_EQ(console.rowText(7).substr(4, 5), "under");
    EXPECT_EQ(console.keysQueued(), 0u);
  }
}

// The second argument is the total; a negative total shows the byte count alone. Values above 32
// bits, such as 5,000,000,000, are shown in full.
TEST(WindowBytes, NumbersAreShownInFull) {
  EXPECT_EQ(xfer::xferBytesText(1234567, 2000000), "1,234,567 of 2,000,000");
  EXPECT_EQ(xfer::xferBytesText(100000000, 5000000000), "100,000,000 of 5,000,000,000");
  EXPECT_EQ(xfer::xferBytesText(999, -1), "999");
  EXPECT_EQ(xfer::xferBytesText(0, 0), "0 of 0");
}

}  // namespace
