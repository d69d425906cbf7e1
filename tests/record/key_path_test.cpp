// Macro keys and the output translation table on the session's key path: caret codes, pauses,
// pacing and embedded commands in a macro text; an output entry that swallows its key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/fakes.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/commands.h"
#include "core/session.h"
#include "keys/key_table.h"
#include "keys/xlate.h"
#include "platform/console.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace {

// A port device that notes the fake time each byte left at.
class TimedDevice : public commtest::FakeDevice {
 public:
  explicit TimedDevice(commtest::FakeClockScope* clock) : clock_(clock) {}
  long write(const std::uint8_t* src, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) sent.push_back({src[i], clock_->ms()});
    return FakeDevice::write(src, n);
  }
  std::vector<commtest::Sent> sent;

 private:
  commtest::FakeClockScope* clock_;
};

class KeyPathTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;
  void SetUp() override {
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    config::setFieldText(config::cfg.port.pipeName, "exec:test");
    device = std::make_shared<TimedDevice>(&clock);
    comm::commPort().SetDeviceFactory(
        [this](int, const std::string&) -> std::shared_ptr<platform::PortDevice> {
          return device;
        });
    comm::commPort().Open(9, 38400, 0, 8, 1);
    ui::terminalScreen().Create(24);
  }
  void TearDown() override {
    comm::commPort().Close();
    comm::commPort().SetDeviceFactory(nullptr);
    platform::setConsole(nullptr);
  }
  commtest::FakeClockScope clock;
  platform::Console console;
  std::shared_ptr<TimedDevice> device;
};

}  // namespace

TEST_F(KeyPathTest, MacroKeyPlaysCaretsPausesPacingAndCommands) {
  config::cfg.files.macroPacing = 50;
  long commandAt = -1;
  std::string sentBefore;
  core::registerCommand("MARK", 0, [&](std::string&) {
    commandAt = clock.ms();
    sentBefore = device->output();
  });
  keys::macroTable.add(keys::makeKeyRecord("Alt-E", "AT^~D^M{mark}Z^^", 0x1200));
  console.pushKey(0x1200);
  core::ProcessKey();
  // Each character is followed by the pacing; caret tilde waits half a second on top.
  EXPECT_EQ(device->sent,
            (std::vector<commtest::Sent>{
                {'A', 0}, {'T', 50}, {'D', 650}, {'\r', 700}, {'Z', 750}, {'^', 800}}));
  EXPECT_EQ(sentBefore, "ATD\r");
  EXPECT_EQ(commandAt, 750);
}

TEST_F(KeyPathTest, OutputTableTranslatesAndZeroSwallowsTheKey) {
  keys::outputTable[13] = 0;
  keys::outputTable['a'] = 'b';
  console.pushKeys({0x1C0D, 0x1E61, 0x1F73});  // Enter, a, s
  for (int i = 0; i < 3; ++i) core::ProcessKey();
  EXPECT_EQ(device->output(), "bs");
}
