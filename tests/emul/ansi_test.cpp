// The ANSI emulation, and the sequence buffer and SGR routine it shares.
#include "emul/ansi.h"

#include <gtest/gtest.h>

#include <memory>

#include "emul/sequence.h"
#include "emul/sgr.h"
#include "emul_fixture.h"

using emultest::Case;
using emultest::Rig;

namespace {

std::unique_ptr<emul::EmulationDriver> makeAnsi(emul::EmulationContext& ctx) {
  return std::make_unique<emul::AnsiEmulation>(ctx, nullptr);
}

const std::string kEsc = "\x1b";
const std::string kCsi = "\x1b[";
// Three lettered rows, the cursor left on row 2, column 3.
const std::string kThreeRows = "aaaa\r\nbbbb\r\ncccc" + kCsi + "2;3H";

}  // namespace

TEST(Ansi, EraseTable) {
  const std::vector<Case> cases = {
      {"2J clears and homes", kThreeRows + kCsi + "2J", {"", "", ""}, 1, 1},
      {"J erases to the end", kThreeRows + kCsi + "J", {"aaaa", "bb", ""}, 3, 2},
      {"0J as J", kThreeRows + kCsi + "0J", {"aaaa", "bb", ""}, 3, 2},
      {"only the byte before the final counts", kThreeRows + kCsi + "12J", {"", "", ""}, 1, 1},
      {"1J erases to the cursor", kThreeRows + kCsi + "1J", {"", "   b", "cccc"}, 3, 2},
      {"K", kThreeRows + kCsi + "K", {"aaaa", "bb", "cccc"}, 3, 2},
      {"1K", kThreeRows + kCsi + "1K", {"aaaa", "   b", "cccc"}, 3, 2},
      {"2K", kThreeRows + kCsi + "2K", {"aaaa", "", "cccc"}, 3, 2},
      {"erase uses the attribute", "ab" + kCsi + "44m" + kCsi + "1K", {""}, 3, 1, 0x17},
      {"ff clears", "ab\fc", {"c"}, 2, 1, -1, {"ab"}, "", "c"},
  };
  emultest::runTable(cases, makeAnsi);
}

TEST(Ansi, CursorTable) {
  const std::vector<Case> cases = {
      {"H homes", "ab" + kCsi + "H", {"ab"}, 1, 1},
      {"; H homes", "ab" + kCsi + ";H", {"ab"}, 1, 1},
      {"row;col", kCsi + "10;20H", {}, 20, 10},
      {"col 0 is 1", kCsi + "5;0f", {}, 1, 5},
      {"clamped", kCsi + "99;99H", {}, 80, 25},
      {"up", kCsi + "5;5H" + kCsi + "2A", {}, 5, 3},
      {"up 0 is 1", kCsi + "5;5H" + kCsi + "A", {}, 5, 4},
      {"down", kCsi + "5;5H" + kCsi + "3B", {}, 5, 8},
      {"right", kCsi + "5;5H" + kCsi + "10C", {}, 15, 5},
      {"left clamped", kCsi + "5;5H" + kCsi + "9D", {}, 1, 5},
      {"save restore", kCsi + "3;7H" + kCsi + "s" + kCsi + "H" + kCsi + "u", {}, 7, 3},
      {"restore before any save homes", kCsi + "3;7H" + kCsi + "u", {}, 1, 1},
      {"tab from 75", std::string(74, ' ') + "\t", {}, 80, 1},
      {"tab from 81 stays", std::string(80, 'x') + "\t", {}, 81, 1},
      {"index", "ab" + kEsc + "D", {"ab"}, 3, 2, -1, {"ab"}},
      {"next line", "ab" + kEsc + "E", {"ab"}, 1, 2, -1, {"ab"}},
  };
  emultest::runTable(cases, makeAnsi);
}

TEST(Ansi, TextAndRecorderTable) {
  const std::vector<Case> cases = {
      // LF keeps the column, and so does the recorder.
      {"lf", "ab\ncd", {"ab", "  cd"}, 5, 2, -1, {"ab"}, "", "  cd"},
      {"cr", "abc\rx", {"xbc"}, 2, 1, -1, {}, "", "xbc"},
      {"bs erases on screen and in the recorder", "abc\b", {"ab"}, 3, 1, -1, {}, "", "ab "},
      {"tab sets the recorder column", "a\tb", {"a       b"}, 10, 1, -1, {}, "", "a       b"},
      // Cursor movements: up and down drop the line so far; H ends it.
      {"up drops the line", "abc" + kCsi + "Axy", {"abcxy"}, 6, 1, -1, {}, "", "xy"},
      {"H ends the line", "abc" + kCsi + "2;1Hxy", {"abc", "xy"}, 3, 2, -1, {"abc"}, "", "xy"},
      {"2J ends the line", "abc" + kCsi + "2Jxy", {"xy"}, 3, 1, -1, {"abc"}, "", "xy"},
      {"2K drops the line", "abc" + kCsi + "2Kxy", {"   xy"}, 6, 1, -1, {}, "", "xy"},
      // C backs the recorder by the new cursor column.
      {"C backs by the new column",
       "abcdefgh" + kCsi + "2Cx",
       {"abcdefgh  x"},
       12,
       1,
       -1,
       {},
       "",
       "xbcdefgh"},
      {"nul ignored", std::string("a\0b", 3), {"ab"}, 3, 1, -1, {}, "", "ab"},
  };
  emultest::runTable(cases, makeAnsi);
}

TEST(Ansi, ModesReportsAndUnknownTable) {
  const std::string k82 = std::string(80, 'x') + "yz";
  const std::string longSeq = kCsi + std::string(40, '1') + "m";
  const std::vector<Case> cases = {
      {"wrap off overwrites column 80",
       kCsi + "?7l" + k82,
       {std::string(79, 'x') + "z", ""},
       81,
       1},
      {"wrap on again", kCsi + "?7l" + kCsi + "?7h" + k82, {std::string(80, 'x'), "yz"}, 3, 2},
      {"other modes ignored", kCsi + "7l" + kCsi + "?25l" + k82, {std::string(80, 'x'), "yz"}},
      {"cursor report", kCsi + "10;20H" + kCsi + "6n", {""}, 20, 10, -1, {"-"}, kCsi + "10;20R"},
      {"other report ignored", kCsi + "5n", {""}, 1, 1, -1, {"-"}, ""},
      {"unknown final shown as text", kCsi + "1z", {"\x1b[1z"}, 5, 1},
      {"white space ends a sequence", kCsi + "1 x", {"\x1b[1 x"}, 6, 1},
      {"ESC 7 swallows up to a letter", "a" + kEsc + "7" + "12;x" + "b", {"ab"}, 3, 1},
      {"ESC ( B dropped", kEsc + "(Bok", {"ok"}, 3, 1},
      {"ESC inside a sequence is a byte", kCsi + "1" + kEsc + "z", {"\x1b[1\x1bz"}, 6, 1},
      // A sequence that does not fit the 32-byte buffer is dropped whole, its final included.
      {"overlong sequence dropped", "a" + longSeq + "b", {"ab"}, 3, 1, 7},
      {"overlong non-CSI dropped", "a" + kEsc + "(" + std::string(50, '1') + "Bb", {"ab"}, 3, 1},
      // ESC [ 26 zeros 4 4 m is 31 bytes, the most the buffer holds with its NUL; one more
      // zero and the whole sequence is dropped.
      {"longest that fits acts", kCsi + std::string(26, '0') + "44m", {}, 0, 0, 0x17},
      {"one byte more is dropped", kCsi + std::string(27, '0') + "44m", {}, 0, 0, 0x07},
  };
  emultest::runTable(cases, makeAnsi);
}

TEST(Ansi, ScrollRegion) {
  Rig rig;
  emul::AnsiEmulation ansi(rig.ctx, nullptr);
  ansi.start();
  Rig::feed(ansi, kCsi + "10;10H" + kCsi + "5;20r");
  EXPECT_EQ(rig.screen.regionTop(), 5);
  EXPECT_EQ(rig.screen.regionBottom(), 20);
  EXPECT_EQ(rig.screen.originMode(), 0);
  EXPECT_EQ(rig.screen.WhereX(), 1);
  EXPECT_EQ(rig.screen.cursorRow(), 1);
  Rig::feed(ansi, kCsi + "r");  // bottom kept from the last one
  EXPECT_EQ(rig.screen.regionTop(), 1);
  EXPECT_EQ(rig.screen.regionBottom(), 20);
  Rig::feed(ansi, kCsi + "3;3H" + kCsi + "20;5r");  // bottom not below top: ignored
  EXPECT_EQ(rig.screen.regionTop(), 1);
  EXPECT_EQ(rig.screen.cursorRow(), 3);
  Rig::feed(ansi, kCsi + "2;0r");  // bottom 0 means 24
  EXPECT_EQ(rig.screen.regionTop(), 2);
  EXPECT_EQ(rig.screen.regionBottom(), 24);
  // Line feeds scroll inside the region only.
  Rig::feed(ansi, kCsi + "1;1H" + "top" + kCsi + "24;1H" + "last\n");
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "top");
  EXPECT_EQ(emultest::rowOf(rig.screen, 23), "last") << emultest::dump(rig.screen);
}

TEST(Ansi, SgrTable) {
  struct SgrCase {
    std::string params;
    int attr;
  };
  const SgrCase cases[] = {
      {"1;31", 12},      // bright red on black
      {"5;44", 0x97},    // blinking light grey on blue
      {"43", 0x67},      // brown background (14 shows as 6)
      {"47;30", 0x70},   // 15 shows as 7
      {"4", 10},         // underline is light green
      {"1;4", 10},       // 10 is not brightened
      {"7", 0x70},       // reverse
      {"1;5;7", 0x70},   // reverse drops bold and blink
      {"31;1;0", 0x1E},  // back to the terminal colours
      {"", 0x1E},        // no parameter is 0
      {"1;99;32", 10},   // unknown values change nothing
      {"34;;1", 0x1E},   // an empty parameter is 0
  };
  for (const SgrCase& c : cases) {
    Rig rig;
    config::cfg.colours.termFg = 14;
    config::cfg.colours.termBg = 1;
    emul::AnsiEmulation ansi(rig.ctx, nullptr);
    ansi.start();
    Rig::feed(ansi, kCsi + c.params + "m");
    EXPECT_EQ(int(rig.screen.Attribute()), c.attr) << "ESC [ " << c.params << " m";
  }
}

TEST(Ansi, BackspaceAndBell) {
  Rig rig;
  emul::AnsiEmulation ansi(rig.ctx, nullptr);
  ansi.start();
  auto before = rig.clock.elapsed();
  Rig::feed(ansi, "\a\a\a");
  EXPECT_EQ((rig.clock.elapsed() - before).count(), 0) << "a bell never waits";
  ansi.setup();
  EXPECT_EQ(rig.popups.size(), 1u);
}

TEST(SequenceParameters, Readers) {
  EXPECT_EQ(emul::readNumber(" -12x"), -12);
  EXPECT_EQ(emul::readNumber("+7"), 7);
  EXPECT_EQ(emul::readNumber("x"), 0);
  EXPECT_EQ(emul::readNumber(std::string(40, '9')), 99999);
  EXPECT_EQ(emul::firstParameter("\x1b[12;3H"), 12);
  EXPECT_EQ(emul::lastParameter("\x1b[12;3;45H", 1), 45);
  EXPECT_EQ(emul::lastParameter("\x1b[12H", 1), 1);
  EXPECT_EQ(emul::selectorByte("\x1b[J"), 0);
  EXPECT_EQ(emul::selectorByte("\x1b[12J"), '2');
}
