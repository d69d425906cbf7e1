/*
 * Tests the keyboard layer against an installed console and a fake clock. It covers peeking versus
 * reading, grey keys mapped to their keypad twins, and Ctrl-C acting as a script break only while
 * a script runs. It also covers the raw-keyboard hook and the clock time taken by sleeps and
 * beeps. TearDown clears the hooks and the installed console and clock, so no test sees another's.
 */
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"

namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  // The keyboard functions reach keys and time only through these installed objects.
  void SetUp() override {
    platform::setConsole(&console);
    platform::setClock(&clock);
  }
  void TearDown() override {
    ui::setBreakHooks({});
    ui::setRawKeyboardHook(nullptr);
    platform::setClock(nullptr);
    platform::setConsole(nullptr);
  }
  platform::Console console;
  platform::FakeClock clock;
};

}  // namespace

TEST_F(KeyboardTest, PeekLeavesTheKeyForRead) {
  EXPECT_EQ(ui::PeekKey(), 0);
  console.pushKeys({ui::kKeyEnter, ui::kKeyEsc});
  EXPECT_EQ(ui::PeekKey(), ui::kKeyEnter);
  EXPECT_EQ(ui::PeekKey(), ui::kKeyEnter);
  EXPECT_EQ(ui::ReadKey(), ui::kKeyEnter);
  EXPECT_EQ(ui::PeekKey(), ui::kKeyEsc);
  EXPECT_EQ(ui::ReadKey(), ui::kKeyEsc);
  EXPECT_EQ(ui::PeekKey(), 0);
}

// A code with 0xE0 in its low byte and a scan code in its high byte reads as the keypad key of
// that scan code.
TEST_F(KeyboardTest, GreyKeysEqualTheirKeypadTwins) {
  struct Case {
    platform::KeyCode raw, expect;
  };
  const Case cases[] = {
      {0x48E0, ui::kKeyUp},
      {0x50E0, ui::kKeyDown},
      {0x4BE0, ui::kKeyLeft},
      {0x4DE0, ui::kKeyRight},
      {0x47E0, ui::kKeyHome},
      {0x53E0, ui::kKeyDel},
      {ui::kKeyPadEnter, ui::kKeyPadEnter},  // scan 0xE0, character 0x0D: a real character
      {0x00E0, 0x00E0},                      // no scan code: the character 0xE0 itself
  };
  for (const auto& c : cases) {
    // Two copies are queued, so one Peek and two Reads each see the mapped code, not the raw one.
    console.pushKeys({c.raw, c.raw});
    EXPECT_EQ(ui::PeekKey(), c.expect) << std::hex << c.raw;
    EXPECT_EQ(ui::ReadKey(), c.expect) << std::hex << c.raw;
    EXPECT_EQ(ui::ReadKey(), c.expect) << std::hex << c.raw;
  }
}

TEST_F(KeyboardTest, CtrlCHaltsARunningScriptElseItIsAnOrdinaryKey) {
  bool running = false;
  int halts = 0;
  // The first hook reports whether a script runs and the second is called to halt it.
  ui::setBreakHooks({[&] { return running; }, [&] { ++halts; }});

  ui::InstallBreakHandler();
  running = true;
  EXPECT_TRUE(ui::HandleCtrlC(ui::kKeyCtrlC));  // consumed: nothing is sent
  EXPECT_EQ(halts, 1);
  EXPECT_FALSE(ui::HandleCtrlC(0x2E63));  // plain 'c' is not a break
  EXPECT_EQ(halts, 1);

  running = false;
  EXPECT_FALSE(ui::HandleCtrlC(ui::kKeyCtrlC));  // goes on to the port as 0x03
  EXPECT_EQ(halts, 1);

  // Without a script host at all, Ctrl-C stays an ordinary key.
  ui::setBreakHooks({});
  // With empty hooks, SIGINT is not treated as a break.
  EXPECT_FALSE(ui::BreakHandler(SIGINT));
}

TEST_F(KeyboardTest, RawKeyboardCallsTheConsoleHookWhenThereIsOne) {
  // Calling with no hook installed does nothing and does not fail.
  ui::SetRawKeyboard();  // no hook: nothing happens
  int calls = 0;
  ui::setRawKeyboardHook([&] { ++calls; });
  ui::SetRawKeyboard();
  ui::SetRawKeyboard();
  EXPECT_EQ(calls, 2);
}

TEST_F(KeyboardTest, TimingHelpersRunOnTheProgramClock) {
  ui::SleepSeconds(45);
  ui::Sleep(7);
  ui::Beep(440);
  // 45 seconds as 45000 ms, 7 ms of Sleep, and 50 ms taken by the beep.
  EXPECT_EQ(clock.elapsed(), platform::Millis(45000 + 7 + 50));
}
