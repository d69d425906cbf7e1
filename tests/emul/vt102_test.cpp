// The VT-102 emulation: tables of byte streams with the screen, cursor, attribute, recorded
// lines and replies they must give, the keys, the settings file and the setup screens.
#include "emul/vt102.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "comm/modem_strings.h"
#include "config/config.h"
#include "emul_fixture.h"
#include "support/screen_pin.h"
#include "ui/keyboard.h"

using emultest::Case;
using emultest::Rig;

namespace {

// Escape and control sequences are written as these prefixes joined to their parameters, so each
// test input reads in the order the bytes arrive.
const std::string kEsc = "\x1b";
const std::string kCsi = "\x1b[";
// Rows 1..6 lettered a..f; the cursor is left after the f.
const std::string kSixRows = "a\r\nb\r\nc\r\nd\r\ne\r\nf";

// A printer that keeps what it is given.
// Written by the print queue's worker; the string outlives the emulation that owns the queue.
struct FakePrinter : platform::Printer {
  // The output string is shared, so the bytes stay readable after the emulation, its queue and the
  // printer are gone.
  explicit FakePrinter(std::shared_ptr<std::string> out) : out(std::move(out)) {}
  // Always reports success, so the queue never sees a full or failing printer, and the bytes are
  // appended in the order the queue passes them.
  bool write(std::string_view b) override {
    *out += b;
    return true;
  }
  // The marker shows where the printer was closed, e.g. "ab<closed>" after stop, with no closing
  // CR before it.
  void close() override { *out += "<closed>"; }
  std::shared_ptr<std::string> out;
};

// Listed as the first base so that, with bases built in declaration order, these members exist
// before Vt102Emulation's constructor is handed references to them.
struct OwnState {
  emul::Vt102Settings ownSettings;
  emul::Vt102Modes ownModes;
};

// A VT-102 with settings and modes of its own, no settings file and a fake printer whose
// output lands in printed.
struct TestVt : OwnState, emul::Vt102Emulation {
  // The default directory does not exist, so start finds no settings file and uses the defaults.
  explicit TestVt(emul::EmulationContext& ctx, std::string dir = "/nonexistent-vt102-dir")
      : emul::Vt102Emulation(ctx, ownSettings, ownModes) {
    setDirectory(std::move(dir));
    // The lambda holds its own copy of the shared pointer, so every printer it opens appends to
    // the same string. The member it copies is initialised before this constructor body runs.
    setPrinterOpener([out = printedBytes] { return std::make_unique<FakePrinter>(out); });
  }
  // What the printer got once every job has gone through the queue.
  std::string printed() {
    // The wait is bounded and its result is ignored, so a queue that never empties gives partial
    // output rather than a hung test.
    printQueue().waitIdle(platform::Millis(5000));
    return *printedBytes;
  }
  std::shared_ptr<std::string> printedBytes = std::make_shared<std::string>();
};

// runTable calls this factory, so each table case starts from a fresh TestVt.
std::unique_ptr<emul::EmulationDriver> makeVt(emul::EmulationContext& ctx) {
  return std::make_unique<TestVt>(ctx);
}

// A started VT-102 on a rig of its own, for the tests that look at more than a table shows.
struct VtRig {
  // start runs only after both members are built. The rig is declared first, so rig.ctx exists
  // when vt is constructed from it.
  VtRig() { vt.start(); }
  void feed(std::string_view bytes) { Rig::feed(vt, bytes); }
  std::string row(int y) const { return emultest::rowOf(rig.screen, y); }
  Rig rig;
  TestVt vt{rig.ctx};
};

}  // namespace

TEST(Vt102, CursorAndRegionTable) {
  // The cursor is given as column, then row, both from 1. For "CUU CUD CUF CUB": 5;5H puts it at
  // row 5, column 5; 2A moves to row 3; 3C to column 8; B to row 4; D to column 7, giving 7, 4. In
  // "region: LF at its bottom", rows 2..5 scroll up one, so b is lost and f on row 6 stays put.
  const std::vector<Case> cases = {
      {"CUP", kCsi + "10;20H", {}, 20, 10},
      {"CUP defaults and zeros", kCsi + "5;0f", {}, 1, 5},
      {"CUP row only", kCsi + "7H", {}, 1, 7},
      {"CUP clamped to the screen", kCsi + "99;99H", {}, 80, 25},
      {"CUU CUD CUF CUB",
       kCsi + "5;5H" + kCsi + "2A" + kCsi + "3C" + kCsi + "B" + kCsi + "D",
       {},
       7,
       4},
      {"CUB right after column 80 counts from 80", std::string(80, 'x') + kCsi + "D", {}, 79, 1},
      {"a sign makes no number", kCsi + "5;5H" + kCsi + "-3A", {}, 5, 4},
      {"region: LF at its bottom scrolls only the region",
       kSixRows + kCsi + "2;5r" + kCsi + "5;1H\n",
       {"a", "c", "d", "e", "", "f"},
       1,
       5},
      {"region homes the cursor", kSixRows + kCsi + "2;5r", {}, 1, 1},
      {"region bottom kept by a later r without one",
       kSixRows + kCsi + "2;5r" + kCsi + "3r" + kCsi + "5;1H\n",
       {"a", "b", "d", "e", "", "f"}},
      {"region with bottom <= top is ignored", kCsi + "3;3H" + kCsi + "5;2r", {}, 3, 3},
      {"origin mode counts rows from the region top",
       kCsi + "2;5r" + kCsi + "?6h" + kCsi + "1;1H",
       {},
       1,
       2},
      {"origin mode clamps to the region bottom",
       kCsi + "2;5r" + kCsi + "?6h" + kCsi + "9;4H",
       {},
       4,
       5},
      {"origin mode homes to the region", kCsi + "2;5r" + kCsi + "4;4H" + kCsi + "?6h", {}, 1, 2},
      {"RI at the top margin scrolls the region down",
       kSixRows + kCsi + "2;5r" + kCsi + "2;1H" + kEsc + "M",
       {"a", "", "b", "c", "d", "f"},
       1,
       2},
      {"RI inside the region moves up",
       kSixRows + kCsi + "2;5r" + kCsi + "4;3H" + kEsc + "M",
       {"a", "b", "c", "d", "e", "f"},
       3,
       3},
      {"RI at row 1 with origin mode scrolls the region",
       kSixRows + kCsi + "2;5r" + kCsi + "?6h" + kEsc + "M",
       {"a", "", "b", "c", "d", "f"},
       1,
       2},
      {"RI at row 1 with no region scrolls rows 1..24",
       kSixRows + kCsi + "H" + kEsc + "M",
       {"", "a", "b", "c", "d", "e", "f"},
       1,
       1},
      {"IND", "ab" + kEsc + "D", {"ab"}, 3, 2},
      {"NEL", "ab" + kEsc + "E", {"ab"}, 1, 2},
      {"CSI s and u", kCsi + "3;7H" + kCsi + "s" + kCsi + "H" + kCsi + "u", {}, 7, 3},
      // A control character inside a sequence is acted on and the sequence goes on.
      {"BS inside a sequence", "abc" + kCsi + "1\b0H", {"abc"}, 1, 10},
      {"CR inside a sequence", "abc" + kCsi + "\r5C", {"abc"}, 6, 1},
      {"LF, VT and FF keep the column", "ab\nc\vd\fe", {"ab", "  c", "   d", "    e"}, 6, 4},
      {"new-line mode: LF returns to column 1", kCsi + "20h" + "ab\nc", {"ab", "c"}, 2, 2},
      {"new-line mode off again", kCsi + "20h" + kCsi + "20l" + "ab\nc", {"ab", "  c"}},
  };
  // Each case is fed through a started emulation made by makeVt.
  emultest::runTable(cases, makeVt);
}

TEST(Vt102, TabStopTable) {
  // The default stops are every eight columns plus one at column 80. For "ESC H sets a stop": the
  // cursor is at column 4, ESC H adds a stop there, CR returns to 1, HT goes to 4, x lands at 4
  // and the cursor ends at 5. An explicit selector of 0 clears the stop at the cursor, but CSI g
  // with no parameter clears nothing.
  const std::vector<Case> cases = {
      {"HT to the next stop", "a\tb", {"a       b"}, 10, 1},
      {"HT from 75 to the stop at 80", std::string(74, ' ') + "\t", {}, 80, 1},
      {"HT right after column 80 stays", std::string(80, 'x') + "\t", {}, 81, 1},
      {"ESC H sets a stop", kCsi + "1;4H" + kEsc + "H\r\tx", {"   x"}, 5, 1},
      {"CSI g without a selector clears nothing", kCsi + "1;9H" + kCsi + "g\r\tx", {"        x"}},
      {"CSI 0 g clears the stop at the cursor",
       kCsi + "1;9H" + kCsi + "0g\r\tx",
       {"                x"}},
      {"CSI 3 g clears all: HT does not move", "ab" + kCsi + "3g\tc", {"abc"}, 4, 1},
      {"RIS leaves no stop at 80", kEsc + "c" + std::string(74, ' ') + "\t", {}, 75, 1},
  };
  emultest::runTable(cases, makeVt);
}

TEST(Vt102, EditTable) {
  // Three rows aaaa, bbbb, cccc, with the cursor at row 2, column 3. ED 1 blanks through the
  // cursor, so row 2 keeps only its fourth b. ED 0 keeps "bb" and blanks the rows below.
  const std::string three = "aaaa\r\nbbbb\r\ncccc" + kCsi + "2;3H";
  const std::vector<Case> cases = {
      {"ED 0", three + kCsi + "J", {"aaaa", "bb", ""}, 3, 2},
      {"ED 0 explicit", three + kCsi + "0J", {"aaaa", "bb", ""}, 3, 2},
      {"ED 1", three + kCsi + "1J", {"", "   b", "cccc"}, 3, 2},
      {"ED 2 clears and homes", three + kCsi + "2J", {"", "", ""}, 1, 1},
      {"ED with an unknown selector does nothing", three + kCsi + "3J", {"aaaa", "bbbb", "cccc"}},
      {"EL 0", three + kCsi + "K", {"aaaa", "bb", "cccc"}, 3, 2},
      {"EL 1", three + kCsi + "1K", {"aaaa", "   b", "cccc"}, 3, 2},
      {"EL 2", three + kCsi + "2K", {"aaaa", "", "cccc"}, 3, 2},
      {"erase uses the attribute", "ab" + kCsi + "44m" + kCsi + "1K", {""}, 3, 1, 0x17},
      {"ICH", "abcd" + kCsi + "1;2H" + kCsi + "2@", {"a  bcd"}, 2, 1},
      {"DCH", "abcd" + kCsi + "1;2H" + kCsi + "2P", {"ad"}, 2, 1},
      {"IL inside the region",
       kSixRows + kCsi + "2;5r" + kCsi + "3;1H" + kCsi + "L",
       {"a", "b", "", "c", "d", "f"}},
      {"DL inside the region",
       kSixRows + kCsi + "2;5r" + kCsi + "3;1H" + kCsi + "2M",
       {"a", "b", "e", "", "", "f"}},
      {"IL outside the region does nothing",
       kSixRows + kCsi + "2;5r" + kCsi + "6;1H" + kCsi + "L",
       {"a", "b", "c", "d", "e", "f"}},
      {"insert mode inserts", "abc\r" + kCsi + "4hXY", {"XYabc"}, 3, 1},
      {"insert mode off overwrites", "abc\r" + kCsi + "4h" + kCsi + "4lXY", {"XYc"}, 3, 1},
      {"alignment pattern", kEsc + "#8", {std::string(80, 'E'), std::string(80, 'E')}, 81, 24},
      {"RIS clears, homes and takes the normal colours",
       "ab" + kCsi + "7m" + kCsi + "5;5H" + kEsc + "c",
       {""},
       1,
       1,
       0x07},
  };
  emultest::runTable(cases, makeVt);
}

TEST(Vt102, CharacterSetTable) {
  // SO selects G1, which starts as line drawing. Only bytes from 0x5F to 0x7E are mapped. In
  // "blank and nothing", '_' shows a blank, while d, e and h put nothing and do not move the
  // cursor, so three cells are written and the cursor ends at column 4.
  const std::vector<Case> cases = {
      {"SO draws line-drawing, SI plain letters", "\x0elqk\x0flqk", {"\xDA\xC4\xBFlqk"}},
      {"G0 designated special graphics", kEsc + "(0xjm" + kEsc + "(Bx", {"\xB3\xD9\xC0x"}},
      {"G1 designated ASCII", kEsc + ")B\x0elqk", {"lqk"}},
      {"symbols", "\x0e`afgy~}", {"\x04\xB1\xF8\xF1\xF3\xFA\x9C"}},
      {"blank and nothing",
       "\x0e"
       "a_d"
       "e"
       "hb",
       {"\xB1 \x09"},
       4,
       1},
      {"outside 0x5F..0x7E unchanged",
       "\x0e"
       "AZ0^",
       {"AZ0^"}},
      {"ESC 7 / ESC 8 keep the shift state", "\x0e" + kEsc + "7\x0f" + kEsc + "8q", {"\xC4"}},
      {"VT52 graphics", kCsi + "?2l" + kEsc + "Fq" + kEsc + "Gq", {"\xC4q"}},
  };
  emultest::runTable(cases, makeVt);
}

TEST(Vt102, AttributeTable) {
  // Cursor columns of 0 mean only the attribute is looked at. With bold on, a colour parameter in
  // the same SGR still gives the bold colours. ESC 8 with no saved state puts back attribute zero
  // and home.
  const std::vector<Case> cases = {
      {"SGR 0 normal colours", kCsi + "31;44m" + kCsi + "0m", {}, 0, 0, 0x07},
      {"SGR 1 shows the bold colours", kCsi + "1m", {}, 0, 0, 0x0F},
      {"SGR 1;31 still the bold colours", kCsi + "1;31m", {}, 0, 0, 0x0F},
      {"SGR 4 underline colours", kCsi + "4m", {}, 0, 0, 0x0A},
      {"SGR 7 reverse colours", kCsi + "7m", {}, 0, 0, 0x70},
      {"SGR 5;44 blinks on blue", kCsi + "5;44m", {}, 0, 0, 0x97},
      {"SGR 43 brown", kCsi + "43m", {}, 0, 0, 0x67},
      {"reverse screen", kCsi + "?5h", {}, 0, 0, 0x70},
      {"reverse screen off", kCsi + "?5h" + kCsi + "?5l", {}, 0, 0, 0x07},
      {"ESC 8 puts back attribute and cursor",
       kCsi + "3;4H" + kCsi + "32m" + kEsc + "7" + kCsi + "0m" + kCsi + "10;10H" + kEsc + "8",
       {},
       4,
       3,
       0x02},
      // The saved state starts out zero: black on black, home.
      {"ESC 8 before any ESC 7", kCsi + "5;5H" + kEsc + "8", {}, 1, 1, 0x00},
  };
  emultest::runTable(cases, makeVt);
}

TEST(Vt102, RecorderTable) {
  // The recorder handles cursor moves in different ways: CUP and EL 2 drop the unfinished line,
  // while CUU and ED 2 record it. BS moves back in the recorder too, so X replaces c there.
  const std::vector<Case> cases = {
      {"LF ends the line", "abc\r\ndef", {}, 0, 0, -1, {"abc"}, "", "def"},
      {"LF mid-line starts the next at column 1", "ab\ncd", {}, 0, 0, -1, {"ab"}, "", "cd"},
      {"CUP drops the line so far", "abc" + kCsi + "5;1Hxy", {}, 0, 0, -1, {}, "", "xy"},
      {"CUU ends the line", "abc" + kCsi + "Axy", {}, 0, 0, -1, {"abc"}, "", "xy"},
      {"ED 2 ends the line", "abc" + kCsi + "2Jxy", {}, 0, 0, -1, {"abc"}, "", "xy"},
      {"EL 2 drops the line", "abc" + kCsi + "2Kxy", {}, 0, 0, -1, {}, "", "xy"},
      {"HT sets the column", "a\tb", {}, 0, 0, -1, {}, "", "a       b"},
      {"graphics recorded as shown", "\x0eq\x0fq", {}, 0, 0, -1, {}, "", "\xC4q"},
      {"BS backs the recorder", "abc\bX", {"abX"}, 0, 0, -1, {}, "", "abX"},
  };
  emultest::runTable(cases, makeVt);
}

TEST(Vt102, RepliesTable) {
  // In origin mode the reply counts from the region: with region 3..9, CSI 2;5H is reported as
  // 2;5. A cursor past column 80 is reported as 80. After ESC ESC, the '[' ends the sequence, so
  // "Hx" is shown.
  const std::vector<Case> cases = {
      {"DA", kCsi + "c", {}, 0, 0, -1, emultest::kSkipLines, "\x1b[?1;2c"},
      {"DA whatever the parameter", kCsi + "0c", {}, 0, 0, -1, emultest::kSkipLines, "\x1b[?1;2c"},
      {"DSR 6", kCsi + "10;20H" + kCsi + "6n", {}, 0, 0, -1, emultest::kSkipLines, "\x1b[10;20R"},
      {"DSR 6 in origin mode counts from the region",
       kCsi + "3;9r" + kCsi + "?6h" + kCsi + "2;5H" + kCsi + "6n",
       {},
       0,
       0,
       -1,
       emultest::kSkipLines,
       "\x1b[2;5R"},
      {"DSR 6 after column 80 says 80",
       std::string(80, 'x') + kCsi + "6n",
       {},
       0,
       0,
       -1,
       emultest::kSkipLines,
       "\x1b[1;80R"},
      {"DSR 5", kCsi + "5n", {}, 0, 0, -1, emultest::kSkipLines, "\x1b[0n"},
      {"ENQ sends the answerback", "\x05", {}, 0, 0, -1, emultest::kSkipLines, "Quixmere"},
      {"unknown finals are dropped, not shown", kCsi + "1z" + kEsc + "Nx", {"x"}, 2, 1},
      {"ESC ESC ends on the next byte from 0 up", kEsc + kEsc + "[Hx", {"Hx"}},
  };
  emultest::runTable(cases, makeVt);
}

TEST(Vt102, Vt52Table) {
  // CSI ?2l enters VT52 mode. ESC Y takes the row, then the column, each offset by 32: '%' (37) is
  // row 6 and '*' (42) is column 11. '~' gives 95, which is clamped to 25 and 80. In the ESC A B C
  // D case, the cursor goes from 11,6 through A, C, C, B, D to 12,6. ESC [ is an unknown ESC x, so
  // it swallows the 5.
  const std::string vt52 = kCsi + "?2l";
  const std::vector<Case> cases = {
      {"ESC Y addresses row and column", vt52 + kEsc + "Y%*", {}, 11, 6},
      {"ESC Y clamps", vt52 + kEsc + "Y~~", {}, 80, 25},
      {"ESC A B C D",
       vt52 + kEsc + "Y%*" + kEsc + "A" + kEsc + "C" + kEsc + "C" + kEsc + "B" + kEsc + "D",
       {},
       12,
       6},
      {"ESC H homes", vt52 + kEsc + "Y%*" + kEsc + "H", {}, 1, 1},
      {"ESC J and ESC K erase",
       "aaaa\r\nbbbb\r\ncccc" + vt52 + kEsc + "Y!\"" + kEsc + "K" + kEsc + "Y  " + kEsc + "Y\"#" +
           kEsc + "J",
       {"aaaa", "bb", "ccc", ""}},
      {"ESC I at the top scrolls down", "a" + vt52 + kEsc + "H" + kEsc + "I", {"", "a"}, 1, 1},
      {"an unknown ESC x swallows the next byte", vt52 + kEsc + "xyz", {"z"}},
      {"ignored sequences", vt52 + kEsc + "^" + kEsc + "]a", {"a"}},
      {"ESC Z identifies", vt52 + kEsc + "Z", {}, 0, 0, -1, emultest::kSkipLines, "\x1b/Z"},
      {"CSI sequences are not VT52: [ swallows the 5", vt52 + kCsi + "5;5H", {";5H"}},
      {"ESC < returns to ANSI mode", vt52 + kEsc + "<" + kCsi + "5;5H", {}, 5, 5},
  };
  emultest::runTable(cases, makeVt);
}

// A sequence longer than the buffer never overruns it: it is dropped once it ends, and the
// bytes after it are text again.
TEST(Vt102, OverlongSequencesAreDropped) {
  VtRig r;
  r.feed(kCsi + "5;5H");
  // Two hundred digits overflow the buffer. At H the sequence is dropped, so the cursor stays at
  // 5;5 and x lands at column 5.
  r.feed(kCsi + std::string(200, '1') + "H" + "x");
  EXPECT_EQ(r.row(5), "    x");
  // The overflowing SGR is ignored, so the attribute stays at the normal 0x07.
  r.feed(kCsi + "1;1" + std::string(28, ';') + "m");  // ESC [ and 31 more bytes: one too many
  EXPECT_EQ(r.rig.screen.Attribute(), 0x07);
  // Exactly 30 bytes after ESC fit and act.
  r.feed(kCsi + std::string(25, '0') + "1;1m");
  EXPECT_EQ(r.rig.screen.Attribute(), 0x0F);
  EXPECT_FALSE(r.vt.sequence().inSequence);
  // Bytes that end no sequence are never written past the buffer.
  r.feed(kEsc + "(" + std::string(1000, '\x01'));
  EXPECT_TRUE(r.vt.sequence().inSequence);
  EXPECT_TRUE(r.vt.sequence().overflow);
  EXPECT_EQ(r.vt.sequence().length, emul::Vt102Sequence::kSize - 1);
  r.feed("0y");
  EXPECT_EQ(r.row(5), "    xy");
}

TEST(Vt102, PrinterPassThrough) {
  VtRig r;
  // While passing through, DC1, DC3 and NUL do not reach the printer but CR LF does. Ending
  // pass-through adds one CR and closes the printer. Nothing in between is shown, so row 1 is
  // "ab".
  r.feed("a" + kCsi + "5i" + std::string("hello\x11\x13\0x\r\n", 11) + kCsi + "4i" + "b");
  EXPECT_EQ(r.row(1), "ab");
  EXPECT_EQ(r.vt.printed(), std::string("hellox\r\n\r<closed>"));
  EXPECT_FALSE(r.vt.printing());

  // A printer that cannot be opened leaves pass-through off: the text is shown.
  VtRig none;
  // With no opener, CSI 5i leaves printing off and the following text is shown.
  none.vt.setPrinterOpener(nullptr);
  none.feed(kCsi + "5ishown");
  EXPECT_FALSE(none.vt.printing());
  EXPECT_EQ(none.row(1), "shown");

  // stop closes the printer without writing to it.
  VtRig stopped;
  stopped.feed(kCsi + "5iab");
  // stop closes the printer directly, so no closing CR is written.
  stopped.vt.stop();
  EXPECT_EQ(stopped.vt.printed(), "ab<closed>");
}

TEST(Vt102, AnswerbackThroughTheModemStringSender) {
  VtRig r;
  std::string wire;
  // Replies now go through comm::SendString, which turns the "^M" in the message into CR.
  r.rig.ctx.send = [&](std::string_view b) {
    comm::SendString([&](std::uint8_t c) { wire += static_cast<char>(c); }, b, 10);
  };
  std::strcpy(r.vt.settings().answerbackMessage, "Hi^M");
  r.feed("\x05");
  EXPECT_EQ(wire, "Hi\r");
  // With answerback off, ENQ sends nothing and the wire keeps its earlier bytes.
  r.vt.settings().answerback = 0;
  r.feed("\x05");
  EXPECT_EQ(wire, "Hi\r");
}

TEST(Vt102, MapKeyTable) {
  // Each case configures settings and modes before mapKey. A result of 0 means the key was taken
  // and its bytes sent. Otherwise the key comes back unchanged and nothing is sent.
  struct KeyCase {
    const char* name;
    std::function<void(emul::Vt102Settings&, emul::Vt102Modes&)> set;
    emul::KeyCode key;
    emul::KeyCode result;
    std::string sent;
  };
  auto none = [](emul::Vt102Settings&, emul::Vt102Modes&) {};
  auto normalCursor = [](emul::Vt102Settings& s, emul::Vt102Modes&) { s.cursorKeys = 0; };
  auto appCursor = [](emul::Vt102Settings& s, emul::Vt102Modes&) { s.cursorKeys = 1; };
  // Group 0 turns the PF keys off. In this table groups 1 to 4 map plain, Shift, Ctrl and Alt
  // function keys, and a key outside the group is returned unchanged.
  auto pf = [](int group) {
    return [group](emul::Vt102Settings& s, emul::Vt102Modes&) {
      s.pfKeys = static_cast<std::int16_t>(group);
    };
  };
  // Sets VT52 mode directly in the modes. The flag chooses between the numeric and application
  // keypad.
  auto vt52 = [](bool keypad) {
    return [keypad](emul::Vt102Settings&, emul::Vt102Modes& m) {
      m.vt52Mode = 1;
      m.vt52KeypadApp = keypad;
    };
  };
  const std::vector<KeyCase> cases = {
      {"plain key unchanged", none, 0x1E61, 0x1E61, ""},
      {"Enter unchanged", none, 0x1C0D, 0x1C0D, ""},
      {"Enter in new-line mode", [](auto&, auto& m) { m.newLineMode = 1; }, 0x1C0D, 0, "\r\n"},
      {"Delete sends DEL", none, 0x5300, 0, "\x7f"},
      {"Backspace unchanged", none, 0x0E08, 0x0E08, ""},
      {"Backspace=DEL", [](auto& s, auto&) { s.backspaceDel = 1; }, 0x0E08, 0, "\x7f"},
      {"application Up", appCursor, 0x4800, 0, "\x1bOA"},
      {"application Left", appCursor, 0x4B00, 0, "\x1bOD"},
      {"application Home unchanged", appCursor, 0x4700, 0x4700, ""},
      {"normal Up", normalCursor, 0x4800, 0, "\x1b[A"},
      {"normal Home", normalCursor, 0x4700, 0, "\x1b[H"},
      {"normal End", normalCursor, 0x4F00, 0, "\x1b[K"},
      {"normal Ctrl-PgDn", normalCursor, 0x7600, 0, "\x1b[H\x1b[2J"},
      {"normal Ctrl-Home", normalCursor, 0x7700, 0, "\x1b[L"},
      {"normal Ctrl-PgUp", normalCursor, 0x8400, 0, "\x1b[M"},
      {"numeric keypad unchanged", none, 0x4838, 0x4838, ""},
      {"application keypad 8", [](auto& s, auto&) { s.keypad = 1; }, 0x4838, 0, "\x1bOx"},
      {"application keypad +", [](auto& s, auto&) { s.keypad = 1; }, 0x4E2B, 0, "\x1bOM"},
      {"application keypad .", [](auto& s, auto&) { s.keypad = 1; }, 0x532E, 0, "\x1bOn"},
      {"FKey F1", pf(1), 0x3B00, 0, "\x1bOP"},
      {"FKey F4", pf(1), 0x3E00, 0, "\x1bOS"},
      {"FKey F5 unchanged", pf(1), 0x3F00, 0x3F00, ""},
      {"Shift-FKey Shift-F3", pf(2), 0x5600, 0, "\x1bOR"},
      {"Ctrl-FKey Ctrl-F2", pf(3), 0x5F00, 0, "\x1bOQ"},
      {"Alt-FKey Alt-F2", pf(4), 0x6900, 0, "\x1bOQ"},
      {"Alt-FKey leaves F2", pf(4), 0x3C00, 0x3C00, ""},
      {"PF keys off", pf(0), 0x3B00, 0x3B00, ""},
      {"VT52 F1", vt52(false), 0x3B00, 0, "\x1bP"},
      {"VT52 Up", vt52(false), 0x4800, 0,
       "\x1b"
       "A"},
      {"VT52 keypad numeric", vt52(false), 0x4F31, 0x4F31, ""},
      {"VT52 keypad application", vt52(true), 0x4F31, 0, "\x1b?q"},
      {"VT52 Home unchanged", vt52(false), 0x4700, 0x4700, ""},
      {"VT52 Delete", vt52(false), 0x5300, 0, "\x7f"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case keeps settings and sent bytes from leaking between cases.
    VtRig r;
    c.set(r.vt.settings(), r.vt.modes());
    EXPECT_EQ(r.vt.mapKey(c.key), c.result);
    EXPECT_EQ(emultest::visible(r.rig.sent), emultest::visible(c.sent));
  }
}

TEST(Vt102, KeySequencesAreByteByByteWithCommandPacing) {
  VtRig r;
  std::vector<std::string> pieces;
  // Recording each send call separately shows that a key sequence is sent one byte per call.
  r.rig.ctx.send = [&](std::string_view b) { pieces.emplace_back(b); };
  r.vt.settings().cursorKeys = 1;
  r.vt.settings().commandPacing = 25;
  auto before = r.rig.clock.elapsed();
  r.vt.mapKey(0x4800);
  EXPECT_EQ(pieces, (std::vector<std::string>{"\x1b", "O", "A"}));
  // Pacing of 25 for each of the three bytes of ESC O A advances the fake clock by 75.
  EXPECT_EQ((r.rig.clock.elapsed() - before).count(), 75);
  // DEL is not paced.
  before = r.rig.clock.elapsed();
  r.vt.mapKey(0x5300);
  EXPECT_EQ((r.rig.clock.elapsed() - before).count(), 0);
}

// --- VT102.EMU ------------------------------------------------------------------------------

namespace {

struct TempDir {
  TempDir() {
    // mkdtemp fills in the X's in the buffer. The result is copied into path before the buffer
    // goes out of scope.
    char tmpl[] = "/tmp/vt102-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  void write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the emulation reads it.
    std::ofstream(path + "/" + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string path;
};

// The file's bytes for settings 1..8, colours 11..18, stops at 2 and 80, and the message.
std::string handMadeFile(const std::string& message) {
  // The first eight numbers, in order, are backspaceDel, scrollEndOfLine, destructiveBs, keypad,
  // pfKeys, cursorKeys, answerback and commandPacing, and the next eight are the colours. Column
  // c's stop is stored at index c - 1, so columns 2 and 80 are indices 1 and 79.
  std::string f = "1 0 1 1 3 0 1 250 11 12 13 14 15 1 2 3";
  // Each flag is preceded by two spaces, and the newline then the message follow, which is what
  // the save in LoadAndSaveByteForByte must reproduce exactly.
  for (int c = 1; c <= 80; ++c) f += (c == 2 || c == 80) ? "  1" : "  0";
  return f + "\n" + message;
}

}  // namespace

TEST(Vt102File, LoadAndSaveByteForByte) {
  TempDir dir;
  const std::string bytes = handMadeFile("Hello ^M there");
  dir.write("vt102.Emu", bytes);  // found whatever the case of its name
  Rig rig;
  TestVt vt(rig.ctx, dir.path);
  // Set before start so the file's 0 is seen to replace it.
  vt.settings().scrollEndOfLine = 1;
  vt.start();
  const emul::Vt102Settings& s = vt.settings();
  EXPECT_EQ(s.backspaceDel, 1);
  EXPECT_EQ(s.scrollEndOfLine, 0);
  EXPECT_EQ(s.destructiveBs, 1);
  EXPECT_EQ(s.keypad, 1);
  EXPECT_EQ(s.pfKeys, 3);
  EXPECT_EQ(s.cursorKeys, 0);
  EXPECT_EQ(s.answerback, 1);
  EXPECT_EQ(s.commandPacing, 250);
  EXPECT_EQ(s.normalFg, 11);
  EXPECT_EQ(s.underlineBg, 3);
  EXPECT_EQ(s.tabStops[1], 1);
  EXPECT_EQ(s.tabStops[8], 0);
  EXPECT_EQ(s.tabStops[79], 1);
  EXPECT_STREQ(s.answerbackMessage, "Hello ^M there");
  // start applied the wrap setting and SGR 0 in the file's normal colours (11 on 12).
  EXPECT_EQ(rig.screen.autoWrap(), 0);
  EXPECT_FALSE(rig.recorder.wrap());
  EXPECT_EQ(rig.screen.Attribute(), 0x4B);

  // stop returning 0 means the save succeeded. The save goes back to the name that was found, with
  // the same bytes, and no upper-case file is created.
  EXPECT_EQ(vt.stop(), 0);
  EXPECT_EQ(dir.read("vt102.Emu"), bytes);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/VT102.EMU"));
}

TEST(Vt102File, ReadingAcceptsAnyLayout) {
  emul::Vt102Settings s;
  std::string text = handMadeFile("");
  // Newlines between the numbers still parse. The message is taken after the whitespace that
  // follows the numbers and ends at the line end, so the second line is not part of it.
  for (char& c : text)
    if (c == ' ') c = '\n';
  text += "\r\n\t  Answer me\r\nsecond line";
  emul::parseVt102File(text, s);
  EXPECT_EQ(s.commandPacing, 250);
  EXPECT_EQ(s.tabStops[79], 1);
  EXPECT_STREQ(s.answerbackMessage, "Answer me");

  // A message longer than 79 characters is cut; a missing one keeps the old.
  emul::parseVt102File(handMadeFile(std::string(100, 'm')), s);
  EXPECT_EQ(std::string(s.answerbackMessage), std::string(79, 'm'));
  emul::parseVt102File(handMadeFile(""), s);
  EXPECT_EQ(std::string(s.answerbackMessage), std::string(79, 'm'));

  // A malformed number stops the reading: what follows keeps its value.
  emul::Vt102Settings t;
  // Only the two numbers before the "x" are read.
  emul::parseVt102File("1 1 x 1", t);
  EXPECT_EQ(t.backspaceDel, 1);
  EXPECT_EQ(t.scrollEndOfLine, 1);
  EXPECT_EQ(t.destructiveBs, 0);
  EXPECT_EQ(t.keypad, 0);
}

TEST(Vt102File, MissingFileGivesDefaultsAndUnwritableFileFailsStop) {
  TempDir dir;
  Rig rig;
  // The directory does not exist, so start finds no file and a stop cannot write one.
  TestVt vt(rig.ctx, dir.path + "/no-such-dir");
  emul::Vt102Settings& s = vt.settings();
  s.tabStops.fill(0);
  s.normalFg = 3;
  std::strcpy(s.answerbackMessage, "old");
  s.backspaceDel = 1;
  rig.screen.SetAutoWrap(0);
  vt.start();
  EXPECT_EQ(s.tabStops, emul::vt102TabStops(true));
  EXPECT_EQ(s.normalFg, 7);
  EXPECT_STREQ(s.answerbackMessage, "Quixmere");
  // Only tab stops, colours and the answerback message are reset to defaults. Other settings and
  // the screen's wrap state stay as they were.
  EXPECT_EQ(s.backspaceDel, 1);         // not a default the missing file resets
  EXPECT_EQ(rig.screen.autoWrap(), 0);  // nothing else applied
  // stop returns 1 when the settings file cannot be written.
  EXPECT_EQ(vt.stop(), 1);
}

TEST(Vt102File, StartResetsTheModesItOwns) {
  Rig rig;
  TestVt vt(rig.ctx);
  emul::Vt102Modes& m = vt.modes();
  // Every mode is set away from what start gives, so the checks below show which modes start
  // resets and which it keeps.
  m = {1, 1, 1, 1, 1, 0, 1, 1, 1};
  vt.start();
  EXPECT_EQ(m.insertMode, 0);
  EXPECT_EQ(m.vt52Mode, 0);
  EXPECT_EQ(m.shiftState, 0);
  EXPECT_EQ(m.g0Set, 0);
  EXPECT_EQ(m.g1Set, 1);
  EXPECT_EQ(m.originMode, 1);   // kept
  EXPECT_EQ(m.newLineMode, 1);  // kept
}

// --- Setup screens ---------------------------------------------------------------------------

TEST(Vt102Setup, MenuTogglesStepsAndEditsTheSettings) {
  VtRig r;
  emul::Vt102Settings& s = r.vt.settings();
  s.pfKeys = 4;
  s.keypad = 0;
  using namespace ui;
  // Enter steps a setting to its next value, and PFkeys goes from Alt-FKey back to Off. The low
  // bytes of 0x0231 and 0x0332 are the characters '1' and '2', typed over the pacing field.
  r.rig.console.pushKeys({kKeyEnter,                                // Backspace=DEL on
                          kKeyDown, kKeyDown, kKeyEnter,            // Keypad: Application
                          kKeyDown, kKeyDown, kKeyEnter,            // PFkeys: Alt-FKey -> Off
                          kKeyDown, kKeyDown, kKeyDown, kKeyEnter,  // Command Pacing
                          0x0231, 0x0332, kKeyEnter,                // "12" over the "0"
                          kKeyEsc});
  r.vt.setup();
  EXPECT_EQ(s.backspaceDel, 1);
  EXPECT_EQ(s.keypad, 1);
  EXPECT_EQ(s.pfKeys, 0);
  EXPECT_EQ(s.commandPacing, 12);
}

// The setup menu and its attribute menu as drawn in the configured colours: a toggle, the
// pacing edited, the attribute menu opened and left.
TEST(Vt102Setup, MenuScreens) {
  VtRig r;
  // Defaults and a fixed row count make the drawn screens match the stored pin regardless of
  // earlier tests.
  config::setDefaults(config::cfg);
  config::cfg.screen.screenRows = 25;
  qxtest::ScreenPin pin;
  using namespace ui;
  pin.press({kKeyDown, kKeyDown, kKeyEnter,                     // Keypad
             kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown,  // Command Pacing
             kKeyEnter, 0x0335, kKeyEnter,                      // "5" over the "0"
             'a', kKeyDown, kKeyEsc,                            // Attr colors by its hotkey
             kKeyEnd, kKeyEsc});
  r.vt.setup();
  // The screens drawn during setup are compared with the stored pin named here.
  EXPECT_TRUE(pin.matches("emul/screens/vt102_setup"));
}

TEST(Vt102Setup, TabStopEditor) {
  VtRig r;
  emul::Vt102Settings& s = r.vt.settings();
  using namespace ui;
  std::vector<KeyCode> keys;
  for (int i = 0; i < 8; ++i) keys.push_back(kKeyDown);  // to " Tab setup..."
  keys.push_back(kKeyEnter);
  keys.push_back(0x2E00);     // Alt-C: clear all
  // Left from column 1 wraps to column 80. Two Rights then go from 80 to column 1 and then to 2.
  keys.push_back(kKeyLeft);   // column 1 wraps to 80
  keys.push_back(kKeyEnter);  // stop at 80
  keys.push_back(kKeyRight);
  keys.push_back(kKeyRight);     // column 2
  keys.push_back(kKeyPadEnter);  // stop at 2
  // The first Esc leaves the tab editor and the second leaves the setup menu.
  keys.push_back(kKeyEsc);
  keys.push_back(kKeyEsc);
  r.rig.console.pushKeys(keys);
  r.vt.setup();
  std::array<std::int16_t, 80> want{};
  want[1] = want[79] = 1;
  EXPECT_EQ(s.tabStops, want);

  // Alt-S gives the standard stops back.
  keys = std::vector<KeyCode>(8, kKeyDown);
  // 0x1F00 is the Alt-S of the comment above, which puts back the stops vt102TabStops(true) gives.
  keys.insert(keys.end(), {kKeyEnter, 0x1F00, kKeyEsc, kKeyEsc});
  r.rig.console.pushKeys(keys);
  r.vt.setup();
  EXPECT_EQ(s.tabStops, emul::vt102TabStops(true));
}
