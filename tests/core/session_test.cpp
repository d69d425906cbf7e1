// The session's key path, macros, command table and receive watchers, driven on an in-memory
// console with a scripted port device and the fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/fakes.h"
#include "comm/port.h"
#include "comm/receive_buffer.h"
#include "config/config.h"
#include "config/run_options.h"
#include "core/receive_pipeline.h"
#include "core/session.h"
#include "emul/driver.h"
#include "keys/key_table.h"
#include "keys/xlate.h"
#include "platform/console.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace {

class SessionTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override {
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    config::cfg.files.macroPacing = 0;
    config::setFieldText(config::cfg.port.pipeName, "exec:test");
    openPort(9);
    ui::terminalScreen().Create(24);
  }
  void TearDown() override {
    comm::commPort().Close();
    comm::commPort().SetDeviceFactory(nullptr);
    platform::setConsole(nullptr);
  }
  void openPort(int n) {
    device = std::make_shared<commtest::FakeDevice>();
    comm::commPort().SetDeviceFactory(
        [this](int, const std::string&) -> std::shared_ptr<platform::PortDevice> {
          return device;
        });
    comm::commPort().Open(n, 38400, 0, 8, 1);
  }
  void bind(ui::KeyCode code, const char* text) {
    keys::macroTable.add(keys::makeKeyRecord("Key", text, code));
  }
  commtest::FakeClockScope clock;
  platform::Console console;
  std::shared_ptr<commtest::FakeDevice> device;
};

TEST_F(SessionTest, EchoArgumentSetsThenToggles) {
  struct Case {
    int before;
    const char* name;
    int after;
    const char* shown;
  } cases[] = {{0, "ECHO ON", 1, "ECHO is now on [Half DupleX]"},
               {1, "ECHO ON", 1, "ECHO is now on [Half DupleX]"},
               {1, "echo off", 0, "ECHO is now off [Full DupleX]"},
               {0, "ECHO", 1, "ECHO is now on"},
               {1, "ECHO", 0, "ECHO is now off"}};
  for (const auto& c : cases) {
    config::cfg.files.echo = static_cast<std::int16_t>(c.before);
    console.pushKey(0x3920);  // a key ends the message window at once
    core::RunCommand(c.name);
    EXPECT_EQ(config::cfg.files.echo, c.after) << c.name;
  }
  // The window showed its text while open; check the last one through a held window.
  config::cfg.files.echo = 0;
  bool seen = false;
  core::registerCommand("CAPTURE", 0, [&](std::string&) {});
  std::thread t([&] {
    for (int i = 0; i < 200 && !seen; ++i) {
      for (int y = 1; y <= 25; ++y)
        if (console.rowText(y).find("LINEFEEDS are now on") != std::string::npos) seen = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    console.pushKey(0x3920);
  });
  config::cfg.files.lineFeeds = 0;
  platform::setClock(nullptr);  // a real half-second window, so the text can be seen
  core::RunCommand("LINEFEEDS");
  platform::setClock(&clock.clock);
  t.join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(config::cfg.files.lineFeeds, 1);
}

TEST_F(SessionTest, MacroSendsTextThenRunsCommand) {
  int captures = 0;
  std::string sentAtCapture;
  core::registerCommand("CAPTURE", 0, [&](std::string&) {
    ++captures;
    sentAtCapture = device->output();
  });
  core::RunMacro("ATDT5551234^M{CAPTURE}");
  EXPECT_EQ(sentAtCapture, "ATDT5551234\r");
  EXPECT_EQ(captures, 1);
  // A brace that is never closed makes the rest of the text the command name.
  core::RunMacro("X{capture");
  EXPECT_EQ(captures, 2);
  EXPECT_EQ(device->output(), "ATDT5551234\rX");
}

TEST_F(SessionTest, UnknownCommandDoesNothingAndKeepsStatusRow) {
  console.writeAt(1, 25, "STATUS ROW", 0x30);
  core::RunCommand("NOTHING");
  EXPECT_EQ(console.rowText(25).substr(0, 10), "STATUS ROW");
  EXPECT_EQ(device->output(), "");
}

TEST_F(SessionTest, DoorwaySendsScanCodesButKeepsItsOwnKey) {
  int doorwayRuns = 0;
  bind(0x8300, "{DOORWAY}");
  bind(0x3B00, "{CAPTURE}");
  core::registerCommand("CAPTURE", 0, [&](std::string&) { ++doorwayRuns; });
  config::cfg.files.doorway = 1;
  console.pushKey(0x3B00);  // F1: to the remote, even though it carries a command
  core::ProcessKey();
  EXPECT_EQ(device->output(), std::string("\0\x3B", 2));
  EXPECT_EQ(doorwayRuns, 0);
  console.pushKeys({0x8300, 0x3920});  // Alt-=: still the way out
  core::ProcessKey();
  EXPECT_EQ(config::cfg.files.doorway, 0);
  console.pushKey(0x1E61);  // a character key is typed as usual
  core::ProcessKey();
  EXPECT_EQ(device->output(), std::string("\0\x3B"
                                          "a",
                                          3));
}

TEST_F(SessionTest, BackspaceAsDelAndCtrl2) {
  config::cfg.files.bsIsDel = 1;
  console.pushKeys({0x0E08, 0x0300});
  core::ProcessKey();
  core::ProcessKey();
  EXPECT_EQ(device->output(), std::string("\x7F\0", 2));
}

TEST_F(SessionTest, XoffHoldsEveryKeyButEsc) {
  comm::commPort().Close();
  openPort(1);
  config::cfg.files.xonXoff = 1;
  comm::commPort().SetXonXoff(1);
  device->queue("\x13");
  std::uint8_t buf[8];
  comm::commPort().ReadInput(buf, sizeof buf);  // the receive path takes the XOFF
  console.pushKeys({0x1E61, 0x011B, 0x3062});
  core::ProcessKey();
  EXPECT_EQ(device->output(), "");
  core::ProcessKey();  // ESC releases transmission
  core::ProcessKey();
  EXPECT_EQ(device->output(), "b");
}

TEST_F(SessionTest, WatchStringsFindsTextAcrossBytes) {
  core::setWatchStrings({"login:", "password:"});
  std::thread feeder([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (char c : std::string("Welcome\r\nPASSWORD: "))
      core::ReceiveFilters(static_cast<std::uint8_t>(c));
  });
  platform::setClock(nullptr);
  int found = core::WatchStrings(5);
  platform::setClock(&clock.clock);
  feeder.join();
  EXPECT_EQ(found, 1);
  core::setWatchStrings({"never"});
  EXPECT_EQ(core::WatchStrings(2), -1);  // times out on the fake clock
}

TEST_F(SessionTest, LinesSwitchesModeAndBack) {
  ASSERT_EQ(console.rows(), 25);
  core::RunCommand("LINES");
  EXPECT_EQ(console.rows(), 50);
  EXPECT_EQ(config::cfg.screen.terminalRows, 50);
  EXPECT_EQ(config::cfg.screen.extendedRows, 50);
  EXPECT_EQ(ui::terminalScreen().rows(), 49);
  core::RunCommand("LINES");
  EXPECT_EQ(console.rows(), 25);
  EXPECT_EQ(config::cfg.screen.extendedRows, 0);
  EXPECT_EQ(ui::terminalScreen().rows(), 24);
}

TEST_F(SessionTest, StatusTogglesTheTerminalHeight) {
  core::RunCommand("STATUS");
  EXPECT_EQ(config::cfg.screen.statusLine, 0);
  EXPECT_EQ(ui::terminalScreen().rows(), 25);
  core::RunCommand("STATUS");
  EXPECT_EQ(config::cfg.screen.statusLine, 1);
  EXPECT_EQ(ui::terminalScreen().rows(), 24);
}

}  // namespace

TEST_F(SessionTest, TheDisplayThreadsPipelineWorksOnTheProgramsWatchersTableAndEmulation) {
  emul::selectEmulation(emul::kAnsi);
  keys::inputTable['x'] = 'y';
  config::runOptions().charset = config::RemoteCharset::kUtf8;
  config::cfg.files.lineFeeds = 0;
  // Added out of their order: the learn watcher still sees each byte before the number detector.
  std::string order;
  core::addReceiveWatcher(core::ReceiveWatch::NumberDetect, [&order](std::uint8_t c) {
    order += 'N';
    order += static_cast<char>(c);
    // A download starting at the line's end: the rest goes back to the receive buffer.
    if (c == '\n') core::returnRestOfReceivedChunk();
  });
  core::addReceiveWatcher(core::ReceiveWatch::Learn, [&order](std::uint8_t c) {
    order += 'L';
    order += static_cast<char>(c);
  });
  core::ReceivePipeline pipeline(core::sessionReceiveSinks());
  const std::string read = "x\xC3\xA9\r\nthe protocol's bytes";
  pipeline.feed(reinterpret_cast<const std::uint8_t*>(read.data()), read.size());
  EXPECT_EQ(order, "LyNyL\x82N\x82L\rN\rL\nN\n");
  EXPECT_EQ(ui::terminalScreen().cellAt(1, 1).ch, 'y');
  EXPECT_EQ(ui::terminalScreen().cellAt(2, 1).ch, 0x82);
  std::uint8_t rest[64];
  const int n = comm::receiveBuffer().Read(rest, sizeof rest);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), static_cast<std::size_t>(std::max(n, 0))),
            "the protocol's bytes");
  core::clearWatchers();
  config::runOptions().charset = config::RemoteCharset::kDefault;
}
