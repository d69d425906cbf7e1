// The emulation set (selection, feeding, names) and the TTY emulation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "emul/ansi.h"
#include "emul/driver.h"
#include "emul/tty.h"
#include "emul_fixture.h"

using emultest::Case;
using emultest::Rig;

namespace {

std::unique_ptr<emul::EmulationDriver> makeTty(emul::EmulationContext& ctx) {
  return std::make_unique<emul::TtyEmulation>(ctx);
}

const std::string k80(80, 'x');

}  // namespace

TEST(EmulationNames, FixedFieldsInNumberOrder) {
  static_assert(sizeof(emul::emulationNames) == 50);
  const char* expected[] = {"TTY", "ANSI", "OS2You", "VT-102", "0+ Avatar"};
  for (int n = 0; n < emul::kEmulationCount; ++n) {
    EXPECT_STREQ(emul::emulationNames[n], expected[n]);
    for (std::size_t i = std::strlen(expected[n]); i < 10; ++i)
      EXPECT_EQ(emul::emulationNames[n][i], 0);
  }
}

TEST(Tty, Table) {
  const std::vector<Case> cases = {
      // CR goes to column 1 on the screen but is an ordinary character to the recorder.
      {"cr overwrites", "abc\rx", {"xbc"}, 2, 1, -1, {}, "", "abc\rx"},
      {"esc is a glyph", "\x1b[1m", {"\x1b[1m"}, 5, 1},
      {"nul ignored", std::string("a\0b", 3), {"ab"}, 3, 1, -1, {}, "", "ab"},
      {"tab from 1", "\t", {""}, 9, 1, -1, {}, "", std::string(8, ' ')},
      {"tab from 9", std::string(8, ' ') + "\t", {""}, 17, 1},
      {"tab from 74 stops at 80",
       std::string(73, ' ') + "\t",
       {""},
       80,
       1,
       -1,
       {},
       "",
       std::string(80, ' ')},
      {"tab after column 80 does nothing", k80 + "\t", {k80}, 81, 1, -1, {}, "", k80},
      // LF keeps the column on the screen; the recorder starts its new line at column 0.
      {"lf", "ab\ncd", {"ab", "  cd"}, 5, 2, -1, {"ab"}, "", "cd"},
      {"cr lf", "ab\r\n", {"ab"}, 1, 2, -1, {"ab\r"}},
      {"ff clears", "ab\fc", {"c", ""}, 2, 1, -1, {"ab"}, "", "c"},
      {"bs erases, recorder keeps", "abc\b", {"ab"}, 3, 1, -1, {}, "", "abc"},
      {"bs at column 1", "\b", {""}, 1, 1},
      {"wraps at 80", k80 + "yy", {k80, "yy"}, 3, 2, -1, {k80}, "", "yy"},
  };
  emultest::runTable(cases, makeTty);
}

// Bells from the remote side ring the terminal's bell at most once per 100 ms and never wait,
// so that a flood of them cannot hold the display.
TEST(Tty, BellsRingAtMostEveryTenthOfASecondWithoutWaitingAndSetupShowsThePopUp) {
  Rig rig;
  struct Bells : platform::ConsoleBackend {
    int rung = 0;
    void beep() override { ++rung; }
  };
  auto owned = std::make_unique<Bells>();
  Bells* bells = owned.get();
  platform::Console console(std::move(owned));
  platform::setConsole(&console);
  emul::TtyEmulation tty(rig.ctx);
  tty.start();
  // Bells rung by earlier tests in this process, on clocks of their own, are long past.
  rig.clock.advance(std::chrono::hours(1));
  auto before = rig.clock.elapsed();
  Rig::feed(tty, std::string(10000, '\a'));
  EXPECT_EQ((rig.clock.elapsed() - before).count(), 0) << "the bells waited";
  EXPECT_EQ(bells->rung, 1);
  rig.clock.advance(platform::Millis(99));
  Rig::feed(tty, "\a");
  EXPECT_EQ(bells->rung, 1);
  rig.clock.advance(platform::Millis(1));
  Rig::feed(tty, "\a\a");
  EXPECT_EQ(bells->rung, 2);
  platform::setConsole(&rig.console);
  tty.setup();
  EXPECT_EQ(rig.popups, std::vector<std::string>{"Setup: No setup parameters"});
  EXPECT_EQ(tty.mapKey(0x2E03), 0x2E03);
}

TEST(EmulationSet, SelectStopsRestartsAndKeepsStateAcrossSelections) {
  Rig rig;
  emul::EmulationSet set(rig.ctx);
  EXPECT_EQ(set.current(), nullptr);
  EXPECT_EQ(set.select(7), 0);  // nothing installed yet: nothing to restart
  EXPECT_EQ(set.current(), nullptr);

  EXPECT_EQ(set.select(emul::kAnsi), 0);
  EXPECT_EQ(set.current(), &set.driver(emul::kAnsi));
  set.feed("\x1b[?7l");
  EXPECT_EQ(rig.screen.autoWrap(), 0);
  set.select(emul::kAnsi);  // the same emulation again: stopped and started, wrap back on
  EXPECT_EQ(rig.screen.autoWrap(), 1);
  set.feed("\x1b[?7l");
  set.select(9);  // out of range: ANSI stays and is restarted
  EXPECT_EQ(set.currentNumber(), emul::kAnsi);
  EXPECT_EQ(rig.screen.autoWrap(), 1);

  // A sequence cut short by a switch goes on when ANSI comes back.
  set.feed("ab\x1b[2");
  set.select(emul::kTty);
  set.feed("x");
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "abx");
  set.select(emul::kAnsi);
  set.feed("J");
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "");

  // Number 3 is the VT-102: the sequence is acted on, not shown.
  set.select(emul::kVt102);
  set.feed("\x1b[1mx");
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "x");
}

TEST(EmulationSet, FeedStopsAtNulAndShowRefreshesTheConsole) {
  Rig rig;
  emul::EmulationSet set(rig.ctx);
  set.feed("ignored");  // no emulation yet
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "");
  set.select(emul::kTty);
  set.show(std::string_view("hi\0there", 8));
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "hi");
  EXPECT_EQ(rig.console.rowText(1).substr(0, 3), "hi ");
}
