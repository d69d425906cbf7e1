// The Avatar and OS2You emulations.
#include <gtest/gtest.h>

#include <memory>

#include "emul/ansi.h"
#include "emul/avatar.h"
#include "emul_fixture.h"

using emultest::Case;
using emultest::Rig;

namespace {

// Each Avatar case gets its own rendition state, as if from a fresh set.
emul::SgrState sharedSgr;
std::unique_ptr<emul::EmulationDriver> makeAvatar(emul::EmulationContext& ctx) {
  sharedSgr = {};
  return std::make_unique<emul::AvatarEmulation>(ctx, sharedSgr);
}
std::unique_ptr<emul::EmulationDriver> makeOs2You(emul::EmulationContext& ctx) {
  return std::make_unique<emul::Os2YouEmulation>(ctx);
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

const std::string kCsi = "\x1b[";
const std::string kV = "\x16";  // ^V
const std::string kY = "\x19";  // ^Y

}  // namespace

TEST(Avatar, Table) {
  const std::string rowOfX(20, 'x');
  const std::vector<Case> cases = {
      {"repeat dash 40 times",
       "a" + kY + bytes({45, 40}),
       {"a" + std::string(40, '-')},
       42,
       1,
       -1,
       {},
       "",
       "a"},
      {"repeat 0 draws nothing", kY + bytes({45, 0}) + "b", {"b"}, 2, 1},
      {"repeat a control acts", "abc" + kY + bytes({8, 2}) + "X", {"aXc"}, 3, 1},
      {"attribute", kV + bytes({1, 0x1F}), {}, 0, 0, 0x1F},
      {"attribute then blink", kV + bytes({1, 0x1F}) + kV + bytes({2}), {}, 0, 0, 0x9F},
      {"attribute drops bit 7", kV + bytes({1, 0x9F}), {}, 0, 0, 0x1F},
      {"position", kV + bytes({8, 5, 10}), {}, 10, 5},
      {"up down left right",
       kV + bytes({8, 5, 10}) + kV + "\x03" + kV + "\x03" + kV + "\x04" + kV + "\x05" + kV +
           "\x05" + kV + "\x06",
       {},
       9,
       4},
      {"clear to end of line", "abcdef" + kV + bytes({8, 1, 3}) + kV + "\x07", {"ab"}, 3, 1},
      {"delete char", "abcdef" + kV + bytes({8, 1, 3}) + kV + "\x0e", {"abdef"}, 3, 1},
      {"code 0 keeps command state", kV + bytes({8, 5, 10}) + kV + bytes({0, 3}), {}, 10, 4},
      {"unknown code keeps command state", kV + bytes({99, 200, 3}) + "z", {"z"}, 2, 1},
      {"scroll commands collected only",
       "ab" + kV + bytes({10, 1, 2, 3, 4, 5}) + kV + bytes({11, 0, 0, 0, 0, 0}) + "c",
       {"abc"},
       4,
       1},
      {"^I nothing", "ab" + kV + "\x09" + "c", {"abc"}, 4, 1},
      {"pattern twice overwrites",
       kV + bytes({25, 3, 'a', 'b', 13, 2}),
       {"ab"},
       1,
       1,
       -1,
       {},
       "",
       "ab"},
      {"pattern length 0 skipped", kV + bytes({25, 0, 2, 'x', 'y', 3}), {"xyxyxy"}, 7, 1},
      {"pattern holding a repeat", kV + bytes({25, 4, 'a', 25, '-', 3, 2}), {"a---a---"}, 9, 1},
      {"pattern stops at NUL", kV + bytes({25, 3, 'q', 0, 'z', 2}), {"qq"}, 3, 1},
      {"tab from 70", std::string(69, ' ') + "\t", {}, 73, 1, -1, {}, "", std::string(69, ' ')},
      {"lf", "ab\ncd", {"ab", "  cd"}, 5, 2, -1, {"ab"}, "", "  cd"},
      {"bs erases on screen only", "abc\b", {"ab"}, 3, 1, -1, {}, "", "abc"},
      {"2J clears", "ab" + kCsi + "2J", {""}, 1, 1, -1, {"ab"}},
      {"r shown as text", kCsi + "5;10r", {"\x1b[5;10r"}, 8, 1},
      {"ESC D dropped",
       "ab\x1b"
       "Dc",
       {"abc"},
       4,
       1},
      {"sgr", kCsi + "1;31m", {}, 0, 0, 12},
      {"cursor report", kCsi + "3;4H" + kCsi + "6n", {}, 4, 3, -1, {"-"}, kCsi + "3;4R"},
      {"wrap off", kCsi + "?7l" + std::string(81, 'x') + "y", {std::string(79, 'x') + "y", ""}},
  };
  emultest::runTable(cases, makeAvatar);
}

TEST(Avatar, AreaClearAndFillKeepCursorAndAttribute) {
  Rig rig;
  emul::SgrState sgr;
  emul::AvatarEmulation av(rig.ctx, sgr);
  av.start();
  for (int i = 0; i < 4; ++i) Rig::feed(av, std::string(30, '#') + "\r\n");
  Rig::feed(av, kV + bytes({1, 0x1E}) + kV + bytes({8, 2, 5}));
  Rig::feed(av, kV + bytes({12, 0x07, 3, 10}));  // clear a 3 x 10 area in attribute 7
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), std::string(30, '#'));
  for (int y = 2; y <= 4; ++y)
    EXPECT_EQ(emultest::rowOf(rig.screen, y), "####" + std::string(10, ' ') + std::string(16, '#'))
        << emultest::dump(rig.screen);
  EXPECT_EQ(rig.screen.cellAt(5, 2).attr, 0x07);
  EXPECT_EQ(rig.screen.WhereX(), 5);
  EXPECT_EQ(rig.screen.cursorRow(), 2);
  EXPECT_EQ(rig.screen.Attribute(), 0x1E);
  Rig::feed(av, kV + bytes({13, 0x4F, '*', 2, 3}));  // fill 2 x 3 with '*'
  EXPECT_EQ(emultest::rowOf(rig.screen, 3), "####***" + std::string(7, ' ') + std::string(16, '#'));
  EXPECT_EQ(rig.screen.cellAt(5, 3).attr, 0x4F);
  EXPECT_EQ(rig.screen.Attribute(), 0x1E);
}

TEST(Avatar, AreaIsCutToTheScreen) {
  Rig rig;
  emul::SgrState sgr;
  emul::AvatarEmulation av(rig.ctx, sgr);
  av.start();
  Rig::feed(av, "top" + kV + bytes({8, 24, 75}));
  // 255 x 255 from column 75 of row 24: columns 75..80 of rows 24 and 25, nothing wraps onto
  // the next row and nothing scrolls.
  Rig::feed(av, kV + bytes({13, 0x1F, '*', 255, 255}));
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "top") << emultest::dump(rig.screen);
  EXPECT_EQ(emultest::rowOf(rig.screen, 23), "");
  for (int y : {24, 25}) EXPECT_EQ(emultest::rowOf(rig.screen, y), std::string(74, ' ') + "******");
  EXPECT_EQ(rig.screen.cellAt(80, 25).attr, 0x1F);
  EXPECT_EQ(rig.screen.WhereX(), 75);
  EXPECT_EQ(rig.screen.cursorRow(), 24);
  EXPECT_EQ(av.areaCells(), 12);

  // A thousand full-size area commands (5.5 KB) cost a screen each at most.
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += kV + bytes({12, 0x07, 255, 255}) + kV + bytes({8, 1, 1});
  Rig::feed(av, flood);
  EXPECT_LE(av.areaCells(), 12 + 1000L * 80 * 25);
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "");

  // Line feeds as the fill scroll the screen as often as they would one by one: 30 from row 1
  // of 25 rows leave 24 rows to move down and scroll 6 times.
  Rig::feed(av, "\ffirst" + std::string(6, '\n') + "seventh" + kV + bytes({8, 1, 1}));
  Rig::feed(av, kV + bytes({13, 0x07, '\n', 1, 30}));
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), std::string(5, ' ') + "seventh")
      << emultest::dump(rig.screen);
  EXPECT_EQ(rig.screen.WhereX(), 1);
  EXPECT_EQ(rig.screen.cursorRow(), 1);
}

TEST(Avatar, NestedPatternsAreBounded) {
  Rig rig;
  emul::SgrState sgr;
  emul::AvatarEmulation av(rig.ctx, sgr);
  av.start();
  // A pattern that holds a pattern that holds a pattern: the innermost is not replayed.
  std::string inner = kV + bytes({25, 1, 'c', 2});
  std::string middle =
      kV + bytes({25, static_cast<int>(inner.size() + 1)}) + "b" + inner + bytes({2});
  std::string outer =
      kV + bytes({25, static_cast<int>(middle.size() + 1)}) + "a" + middle + bytes({1});
  Rig::feed(av, outer + "!");
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "abb!");
  EXPECT_EQ(av.state(), emul::AvatarEmulation::State::Normal);

  // A full replay of a pattern holding a full pattern is not cut short.
  Rig rig2;
  emul::AvatarEmulation av2(rig2.ctx, sgr);
  av2.start();
  rig2.recorder.setWrap(true);  // Avatar leaves the recorder's wrap flag alone
  std::string in = kV + bytes({25, 1, '.', 255});
  Rig::feed(av2, kV + bytes({25, static_cast<int>(in.size())}) + in + bytes({255}));
  std::size_t dots = rig2.recorder.text().size();
  for (const std::string& line : rig2.lines()) dots += line.size();
  EXPECT_EQ(dots, 255u * 255u);

  // Repeats and area fills inside nested patterns stop at the work budget: this would write
  // 255 x 255 x 65025 cells, and comes back at once instead.
  Rig rig3;
  emul::AvatarEmulation av3(rig3.ctx, sgr);
  av3.start();
  std::string fill = kV + bytes({13, 7, '#', 255, 255});
  std::string mid = kV + bytes({25, static_cast<int>(fill.size())}) + fill + bytes({255});
  Rig::feed(av3, kV + bytes({25, static_cast<int>(mid.size())}) + mid + bytes({255}) + "\f!");
  EXPECT_EQ(emultest::rowOf(rig3.screen, 1), "!");
  EXPECT_EQ(av3.state(), emul::AvatarEmulation::State::Normal);
}

TEST(Avatar, SharesTheAnsiRendition) {
  Rig rig;
  emul::EmulationSet set(rig.ctx);
  set.select(emul::kAnsi);
  set.feed(kCsi + "1;34m");
  set.select(emul::kAvatar);
  set.feed(kCsi + "41m");  // bold blue kept, background red added
  EXPECT_EQ(int(rig.screen.Attribute()), 0x49);
  EXPECT_EQ(set.ansiSgr().bold, 1);
}

TEST(Os2You, Table) {
  const std::vector<Case> cases = {
      {"cursor report without bracket",
       kCsi + "3;4H" + kCsi + "6n",
       {},
       4,
       3,
       -1,
       {"-"},
       "\x1b"
       "3;4R"},
      {"m is grey on black", kCsi + "1;44m" + kCsi + "m", {}, 0, 0, 0x07},
      {"4 is light blue", kCsi + "4m", {}, 0, 0, 0x09},
      {"r shown as text", kCsi + "1;5r", {"\x1b[1;5r"}},
      {"ESC E dropped",
       "ab\x1b"
       "Ec",
       {"abc"},
       4,
       1},
      {"bs erases in the recorder", "abc\b", {"ab"}, 3, 1, -1, {}, "", "ab "},
      {"J", "ab\r" + kCsi + "J", {""}, 1, 1},
  };
  emultest::runTable(cases, makeOs2You);
}

TEST(Os2You, RemoteKeyboard) {
  Rig rig;
  config::cfg.colours.termFg = 14;  // not used by OS2You
  emul::Os2YouEmulation os(rig.ctx);
  os.start();
  const emul::KeyCode kF5 = 0x3F00, kCtrlF5 = 0x6200, kShiftF6 = 0x5900, kAltMinus = 0x8200;
  // Local: everything goes to the session loop.
  for (emul::KeyCode k : {kF5, kCtrlF5, kShiftF6}) EXPECT_EQ(os.mapKey(k), k);
  EXPECT_EQ(rig.sent, "");
  EXPECT_EQ(os.mapKey(kAltMinus), kAltMinus);
  EXPECT_TRUE(os.remoteKeyboard());
  struct KeyCase {
    emul::KeyCode key;
    std::string text;
  };
  const KeyCase keys[] = {
      {kF5,
       "\x1b"
       "5"},
      {kCtrlF5, "\x1bl\x1b%"},
      {kShiftF6, "\x1bs\x1b^"},
      {0x1E00,
       "\x1b"
       "A"},
      {0x3200, "\x1bM"},
      {0x1900, "\x1bP"},
      {0x011B, "\x1b\x1b"},
      {0x4B00, "\x1b<"},
      {0x2E03,
       "\x1b"
       "c"},
      {0x4400,
       "\x1b"
       "0"},
      {0x8600, "\x1b="},
      {0x8C00,
       "\x1b"
       "a\x1b+"},
      {0x8300, "\x1by"},
      {0x0F00, "\x1bt"},
      {0x5100, "\x1bn"},
  };
  for (const KeyCase& k : keys) {
    rig.sent.clear();
    EXPECT_EQ(os.mapKey(k.key), 0) << std::hex << k.key;
    EXPECT_EQ(emultest::visible(rig.sent), emultest::visible(k.text)) << std::hex << k.key;
  }
  EXPECT_EQ(os.mapKey('a'), 'a');  // not in the table
  EXPECT_EQ(os.mapKey(kAltMinus), kAltMinus);
  EXPECT_FALSE(os.remoteKeyboard());
  EXPECT_EQ(rig.popups, (std::vector<std::string>{"Status:Remote OS2YOU keyboard",
                                                  "Status:Local OS2YOU keyboard"}));
  // start puts the local keyboard back.
  os.mapKey(kAltMinus);
  os.start();
  EXPECT_FALSE(os.remoteKeyboard());
}

TEST(Avatar, AFewHostileBytesCostBoundedWork) {
  // Found by fuzzing: 36 bytes of patterns nested in patterns that once made the terminal
  // replay millions of bytes (seconds of work). Each outermost pattern now has a budget small
  // enough that these bytes cost at most a few hundred thousand steps.
  const std::string hostile =
      bytes({0x16, 0x19, 0x03, 0x62, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f,
             0x7f, 0x16, 0x19, 0x05, 0x16, 0x19, 0x0c, 0xff, 0xff, 0xff, 0x62, 0x0c,
             0x19, 0x02, 0x0a, 0x0a, 0x16, 0x19, 0x0c, 0xff, 0xff, 0xff, 0xbf, 0xbf});
  Rig rig;
  emul::SgrState sgr;
  emul::AvatarEmulation av(rig.ctx, sgr);
  av.start();
  Rig::feed(av, hostile);
  EXPECT_LE(av.replayWork(), 600000);
}
