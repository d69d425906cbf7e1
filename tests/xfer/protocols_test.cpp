// The protocol table: built-in rows, adding by name, the command-word dispatch, the hotkey
// lookup, the file name guessed from the screen and the auto-receive watch.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/session.h"
#include "platform/clock.h"
#include "ui/terminal_screen.h"
#include "xfer/protocols.h"
#include "xfer/transfer_commands.h"

namespace {

using config::fieldText;

struct TableFixture : ::testing::Test {
  void SetUp() override { config::cfg = {}; }
};

TEST_F(TableFixture, BuiltInRows) {
  xfer::buildProtocolTable();
  struct Row {
    const char* name;
    char hotkey;
    int prompt;
    const char* autoReceive;
    const char* command;
  };
  const Row want[] = {
      {"Zmodem-32 batch", 'Z', 0,
       "\x18"
       "B00",
       "@ZMODEM"},
      {"Xmodem", 'X', 1, "", "@XMODEM CSUM"},
      {"Xmodem CRC", 'C', 1, "", "@XMODEM CRC"},
      {"Xmodem-1k", '1', 1, "", "@XMODEM-1K"},
      {"Ymodem batch", 'Y', 0, "", "@YMODEM"},
      {"Ascii", 'A', 1, "", "@ASCII %2"},
      {"Ymodem-G batch", 'G', 0, "", "@YMODEMG"},
  };
  const auto& t = config::cfg.protocols;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(fieldText(t[i].name), want[i].name);
    EXPECT_EQ(t[i].hotkey, want[i].hotkey);
    EXPECT_EQ(t[i].promptFilename, want[i].prompt);
    EXPECT_EQ(fieldText(t[i].autoReceive), want[i].autoReceive);
    EXPECT_EQ(fieldText(t[i].receiveCmd1), want[i].command);
    EXPECT_EQ(fieldText(t[i].sendCmd1), want[i].command);
    EXPECT_EQ(fieldText(t[i].receiveCmd2), "");
    EXPECT_EQ(fieldText(t[i].sendCmd2), "");
  }
  // What follows are the rows of protocol programs found on this machine: external ones.
  for (int i = 7; i < 20; ++i) {
    if (t[i].name[0]) {
      EXPECT_EQ(xfer::protocolKind(fieldText(t[i].sendCmd1)), xfer::ProtocolKind::kExternal);
    }
  }
}

TEST_F(TableFixture, SecondBuildKeepsEditedRowsAndAddsNoDuplicates) {
  auto& t = config::cfg.protocols;
  // A user's own row in the first slot, an edited built-in row further down.
  config::setFieldText(t[0].name, "Mine");
  config::setFieldText(t[3].name, "Xmodem");
  t[3].promptFilename = 0;
  xfer::buildProtocolTable();
  xfer::buildProtocolTable();
  std::vector<std::string> names;
  for (const auto& p : t)
    if (p.name[0]) names.emplace_back(fieldText(p.name));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  // The rows of programs found on this machine come after these.
  ASSERT_GE(names.size(), 8u);
  names.resize(8);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Mine", "Zmodem-32 batch", "Xmodem CRC", "Xmodem",
                                      "Xmodem-1k", "Ymodem batch", "Ascii", "Ymodem-G batch"}));
  EXPECT_EQ(t[3].promptFilename, 0);
}

TEST_F(TableFixture, FullTableOverwritesTheLastSlot) {
  auto& t = config::cfg.protocols;
  for (int i = 0; i < 20; ++i) config::setFieldText(t[i].name, "P" + std::to_string(i));
  config::ProtocolDef row{};
  config::setFieldText(row.name, "New");
  EXPECT_TRUE(xfer::addProtocol(t, row));
  EXPECT_EQ(fieldText(t[19].name), "New");
  EXPECT_EQ(fieldText(t[18].name), "P18");
  EXPECT_FALSE(xfer::addProtocol(t, row));
}

TEST(ProtocolKind, FirstWordTheFieldContainsDecides) {
  using K = xfer::ProtocolKind;
  const std::pair<const char*, K> cases[] = {
      {"@ZMODEM", K::kZmodem},
      {"@XMODEM CSUM", K::kXmodemChecksum},
      {"@XMODEM CRC", K::kXmodemCrc},
      {"@XMODEM-1K", K::kXmodem1K},
      {"@YMODEMG", K::kYmodemG},
      {"@YMODEM", K::kYmodem},
      {"@ASCII %2", K::kAscii},
      {"@MESSAGE", K::kMessage},
      {"/usr/bin/sz -b %2", K::kExternal},
      {"", K::kExternal},
      {"@zmodem", K::kExternal},
  };
  for (const auto& [field, kind] : cases) EXPECT_EQ(xfer::protocolKind(field), kind) << field;
}

TEST_F(TableFixture, HotkeyLookupTakesTheFirstMatchWithoutCase) {
  xfer::buildProtocolTable();
  xfer::selectProtocolByHotkey('y');
  EXPECT_EQ(config::cfg.files.lastProtocol, 5);
  config::cfg.protocols[0].hotkey = 'Y';
  xfer::selectProtocolByHotkey('Y');
  EXPECT_EQ(config::cfg.files.lastProtocol, 1);
  xfer::selectProtocolByHotkey('Q');
  EXPECT_EQ(config::cfg.files.lastProtocol, 1);
}

TEST(GuessFileName, FromTheBottomRowUp) {
  struct Case {
    std::vector<std::string> rows;
    const char* want;
  };
  const Case cases[] = {
      {{"Downloading GAME.ZIP now"}, "GAME.ZIP"},
      {{"LONGFILENAME.ZIP "}, ""},
      {{"GAME.ZIP"}, ""},  // no blank after it
      {{"A.TXT "}, "A.TXT"},
      {{"12345678.ABC "}, "12345678.ABC"},
      {{"GAME.ZI "}, ""},  // two characters after the dot
      {{"GAME.ZIPS "}, ""},
      {{"A.B.C "}, ""},
      {{".ZIP x.y "}, ""},
      {{"first ONE.ARC ", "second TWO.LZH "}, "TWO.LZH"},
      {{"top TOP.ZIP ", "bottom nothing here"}, "TOP.ZIP"},
      {{"x OLD.ZIP NEW.ZIP "}, "OLD.ZIP"},
  };
  for (const Case& c : cases) EXPECT_EQ(xfer::guessFileName(c.rows), c.want) << c.rows.back();
}

TEST(GuessFileName, ReadsTheTerminalScreen) {
  ui::TerminalScreen screen;
  screen.Create(24);
  screen.GotoXY(1, 3);
  screen.Write("sz FILE.ZIP ready");
  EXPECT_EQ(xfer::guessFileNameFromScreen(screen), "FILE.ZIP");
}

// The watch with a recording start in place of the receive command.
struct ScanFixture : ::testing::Test {
  platform::FakeClock clock;
  std::vector<int> started;
  bool gatesClosedDuringRun = false;
  xfer::AutoReceiveScanner scanner{[this](int entry) {
    started.push_back(entry);
    gatesClosedDuringRun = !core::displayGate().posted() && !core::statusGate().posted() &&
                           !core::keyboardGate().posted();
    return 0;
  }};

  void SetUp() override {
    platform::setClock(&clock);
    config::cfg = {};
    xfer::buildProtocolTable();
    core::displayGate().post();
    core::statusGate().post();
    core::keyboardGate().post();
  }
  void TearDown() override { platform::setClock(nullptr); }
  void feed(const std::string& bytes) {
    for (unsigned char c : bytes) EXPECT_EQ(scanner.scan(c), c);
  }
};

TEST_F(ScanFixture, ZrqinitStartsTheZmodemRowWithTheGatesClosed) {
  ui::terminalScreen().Create(24);
  ui::terminalScreen().GotoXY(1, 5);
  ui::terminalScreen().Write("Sending PROG.EXE now");
  xfer::defaultFileName() = "";
  feed(
      "rz\r**\x18"
      "B00000000000000\r\x8a\x11");
  EXPECT_EQ(started, std::vector<int>{0});
  EXPECT_TRUE(gatesClosedDuringRun);
  EXPECT_TRUE(core::displayGate().posted());
  EXPECT_TRUE(core::keyboardGate().posted());
  EXPECT_EQ(xfer::defaultFileName(), "PROG.EXE");
  EXPECT_GE(clock.elapsed(), platform::Millis(100));
  EXPECT_TRUE(scanner.line().empty() || scanner.line() == "\x8a\x11");
}

TEST_F(ScanFixture, OtherLinesStartNothing) {
  const std::string cases[] = {
      "B00 without the ZDLE\r",
      "\x18"
      "B01 a ZRINIT\r",
      "\x18"
      "B0\r0",
      std::string(100, 'x') + "\r",
  };
  for (const auto& c : cases) feed(c);
  EXPECT_TRUE(started.empty());
  // With the string cleared (auto-download off) the header passes too.
  config::cfg.protocols[0].autoReceive[0] = '\0';
  scanner.settingsChanged();
  feed(
      "**\x18"
      "B00000000000000\r");
  EXPECT_TRUE(started.empty());
}

TEST_F(ScanFixture, AChangedTextIsLookedForOnceTheSettingsAreSaidToHaveChanged) {
  feed("a line with no header\r");
  // A text that begins with another character than the Zmodem header's.
  config::setFieldText(config::cfg.protocols[0].autoReceive, "#START#");
  scanner.settingsChanged();
  feed(
      "**\x18"
      "B00000000000000\r");
  EXPECT_TRUE(started.empty());
  feed("then #START# here\r");
  EXPECT_EQ(started, std::vector<int>{0});
}

TEST_F(ScanFixture, PlainRunsWithinTheRoomFindWhatBytesOneByOneFind) {
  // As the receive loop hands it text: runs of characters other than CR and LF, never more than
  // the scanner's room, the rest one by one.
  auto feedRuns = [this](const std::string& bytes, std::size_t most) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t n = 0;
      while (i + n < bytes.size() && n < std::min(most, scanner.room()) && bytes[i + n] != '\r' &&
             bytes[i + n] != '\n')
        ++n;
      if (n > 0) {
        scanner.scanPlain(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, n);
        i += n;
      } else {
        scanner.scan(static_cast<std::uint8_t>(bytes[i++]));
      }
    }
  };
  const std::string across = std::string(79, 'x') +
                             "\x18"
                             "B00";
  const std::string inside = std::string(10, 'y') +
                             "\x18"
                             "B00" +
                             std::string(68, 'z');
  const std::string afterLine =
      "rz\r**\x18"
      "B00000000000000\r";
  for (std::size_t most : {1, 7, 80, 1000}) {
    started.clear();
    feedRuns(across, most);
    EXPECT_TRUE(started.empty()) << most;
    feedRuns(inside, most);
    feedRuns(afterLine, most);
    EXPECT_EQ(started, (std::vector<int>{0, 0})) << most;
  }
}

TEST_F(ScanFixture, QuietRunsOfWholeLinesStartWhatBytesOneByOneStart) {
  // As the receive loop hands it text: as many bytes as quiet() allows (CR and LF among them)
  // in one run, never more than `most`; a byte it does not allow goes through scan().
  std::vector<std::size_t> byRuns, oneByOne;
  std::size_t at = 0;
  const std::string header =
      "**\x18"
      "B00000000000000";
  const std::string text = "plain line\r\nrz\r" + header + "\r\n" + std::string(79, 'x') + header +
                           "\r" + std::string(70, 'y') + header +
                           "tail\n\n*stars* but no header\r" + std::string(200, 'z') + "\r" +
                           std::string(81, '*') + "\n" + header;
  for (std::size_t most : {1, 3, 17, 80, 81, 82, 200, 4096}) {
    SCOPED_TRACE(most);
    byRuns.clear();
    oneByOne.clear();
    xfer::AutoReceiveScanner runs{[&](int) { return byRuns.push_back(at), 0; }};
    xfer::AutoReceiveScanner bytes{[&](int) { return oneByOne.push_back(at), 0; }};
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    for (at = 0; at < text.size(); ++at) bytes.scan(p[at]);
    for (at = 0; at < text.size();) {
      const std::size_t k = runs.quiet(p + at, std::min(most, text.size() - at));
      if (k > 0) {
        runs.run(p + at, k);
        at += k;
      } else {
        runs.scan(p[at]);
        ++at;
      }
      ASSERT_LE(runs.line().size(), 80u);
    }
    EXPECT_EQ(byRuns, oneByOne);
    EXPECT_EQ(runs.line(), bytes.line());
    // At the CR after "rz"'s line, at the CR of the 79 x's line (the header's Zmodem part is in
    // its second piece), at the 81st character of the 70 y's line; not the unended last line.
    EXPECT_EQ(oneByOne, (std::vector<std::size_t>{33, 132, 213}));
  }
}

TEST_F(ScanFixture, AFullLineEndsWithoutCrOrLf) {
  // 78 bytes and then the string across the 81-byte end: not seen. Inside it: seen.
  feed(std::string(79, 'x') +
       "\x18"
       "B00");
  EXPECT_TRUE(started.empty());
  feed(std::string(10, 'y') +
       "\x18"
       "B00" +
       std::string(68, 'z'));
  EXPECT_EQ(started, std::vector<int>{0});
}

}  // namespace
