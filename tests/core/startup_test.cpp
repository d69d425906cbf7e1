// The command line and the start of terminal mode: the online question and the modem greeting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/fakes.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/startup.h"
#include "platform/console.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace {

// Table-driven check of parseCommandLine: each row gives the argument list and the five fields
// expected back. NOFIFO counts in any case, but only as the sole argument. "/Fstate.cfg" sets
// seamless with the file name after the two-character switch, and a bare "/F" is seamless with an
// empty name. "/S" with a name attached gives a script and suppresses the online question, while a
// bare "/S" does neither. Any second argument sets suppressOnline.
TEST(CommandLine, Arguments) {
  struct Case {
    std::vector<std::string> args;
    bool noFifo, seamless;
    const char* stateFile;
    const char* script;
    bool suppressOnline;
  } cases[] = {
      {{}, false, false, "", "", false},
      {{"NOFIFO"}, true, false, "", "", false},
      {{"nofifo"}, true, false, "", "", false},
      {{"NOFIFO", "x"}, false, false, "", "", true},  // only as the only argument
      {{"/Fstate.cfg"}, false, true, "state.cfg", "", false},
      {{"/fstate.cfg"}, false, true, "state.cfg", "", false},
      {{"/F"}, false, true, "", "", false},
      {{"/Slogin.cmd"}, false, false, "", "login.cmd", true},
      {{"/sLOGIN"}, false, false, "", "LOGIN", true},
      {{"/S"}, false, false, "", "", false},              // no name attached: no script
      {{"/S", "login.cmd"}, false, false, "", "", true},  // a second argument only suppresses
      {{"x", "y"}, false, false, "", "", true},
  };
  for (const auto& c : cases) {
    core::CommandLine cl = core::parseCommandLine(c.args);
    // Failures are labelled by the first argument, and the empty list is caught before indexing so
    // it reports "(none)" instead of reading past the end.
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(cl.noFifo, c.noFifo) << what;
    EXPECT_EQ(cl.seamless, c.seamless) << what;
    EXPECT_EQ(cl.stateFile, c.stateFile) << what;
    EXPECT_EQ(cl.script, c.script) << what;
    EXPECT_EQ(cl.suppressOnline, c.suppressOnline) << what;
  }
}

// Each test gets a fresh default configuration, a 24-row terminal screen and a shared fake device
// that the comm port opens whatever port number the test picks. The test can then read everything
// written to the device.
class TerminalModeTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override {
    // StartTerminalMode reads its answers from this console, so it must be installed before the
    // call. TearDown clears the pointer because the console dies with the fixture.
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    config::setFieldText(config::cfg.port.pipeName, "exec:test");
    config::cfg.port.rtsCts = 0;
    device = std::make_shared<commtest::FakeDevice>();
    // The factory ignores both of its arguments and returns the same device, so tests can inspect
    // it after the port has been opened and used.
    comm::commPort().SetDeviceFactory(
        [this](int, const std::string&) -> std::shared_ptr<platform::PortDevice> {
          return device;
        });
    // Release before Create so no text from an earlier test survives; screenText assumes exactly
    // these 24 rows.
    ui::terminalScreen().Release();
    ui::terminalScreen().Create(24);
    // An empty command line and an empty permanentInit (first byte zero) are the baseline every
    // test changes from. TearDown repeats this so the values do not leak into later tests.
    core::setCommandLine({});
    core::permanentInit[0] = 0;
  }
  void TearDown() override {
    // The port is closed while the factory still exists; only then is the factory cleared.
    comm::commPort().Close();
    comm::commPort().SetDeviceFactory(nullptr);
    core::setCommandLine({});
    core::permanentInit[0] = 0;
    platform::setConsole(nullptr);
  }
  // Reads the 80x24 cell grid (1-based) into one string with a newline after each row. A search
  // with find therefore fails for text that wraps across a row boundary.
  std::string screenText() {
    std::string all;
    for (int y = 1; y <= 24; ++y) {
      std::string row;
      for (int x = 1; x <= 80; ++x)
        row.push_back(static_cast<char>(ui::terminalScreen().cellAt(x, y).ch));
      all += row + "\n";
    }
    return all;
  }
  commtest::FakeClockScope clock;
  platform::Console console;
  std::shared_ptr<commtest::FakeDevice> device;
};

// With carrier present the online question is asked. The 'a' key is ignored, and the 'Y' sends
// three CRs, then ATZ and its CR, then a final CR. The question line is erased afterwards, while
// the mode banner, the greeting and the menu hint stay on screen.
TEST_F(TerminalModeTest, OnlineAnswerYesSendsTheInitString) {
  config::cfg.port.port = 1;           // carrier is there (the device shows DCD)
  console.pushKeys({0x1E61, 0x1559});  // 'a' is ignored, then 'Y'
  core::StartTerminalMode();
  EXPECT_EQ(device->output(), "\r\r\rATZ\r\r");
  std::string text = screenText();
  EXPECT_NE(text.find("TERMINAL MODE"), std::string::npos) << text;
  EXPECT_NE(text.find("Initializing the modem"), std::string::npos) << text;
  EXPECT_EQ(text.find("Send initialization string?"), std::string::npos) << "erased: " << text;
  EXPECT_NE(text.find("for menu command screen"), std::string::npos) << text;
}

TEST_F(TerminalModeTest, OnlineAnswerNoSendsNothing) {
  config::cfg.port.port = 1;
  // A permanent init string is set so the test proves that "no" suppresses it as well as the
  // greeting, not even a lone CR goes out.
  std::strcpy(core::permanentInit, "AT&F");
  console.pushKey(0x316E);  // 'n'
  core::StartTerminalMode();
  EXPECT_EQ(device->output(), "");
}

// Port 9 with no keys pushed: StartTerminalMode has to return without waiting for an answer or
// writing anything, even with a permanent init string set.
TEST_F(TerminalModeTest, PipeAsksNothingAndSendsNothing) {
  config::cfg.port.port = 9;
  std::strcpy(core::permanentInit, "AT&F");
  core::StartTerminalMode();
  EXPECT_EQ(device->output(), "");
  EXPECT_EQ(console.keysQueued(), 0u);
}

TEST_F(TerminalModeTest, PermanentInitHasItsLineFeedsTurnedIntoReturns) {
  config::cfg.port.port = 1;
  config::setFieldText(config::cfg.modem.modemInit, "");
  // The LF between the two commands comes out as a CR. With modemInit emptied, the whole output is
  // the three leading CRs followed by the permanent string with a single trailing CR.
  std::strcpy(core::permanentInit, "AT&F\nAT&W");
  console.pushKeys({0x1559, 0x1559});  // yes to both questions
  core::StartTerminalMode();
  EXPECT_EQ(device->output(), "\r\r\rAT&F\rAT&W\r");
}

// No keys are pushed, so any question would stall or fail. suppressOnline skips the question, yet
// the modem still gets the same bytes as a "yes" answer.
TEST_F(TerminalModeTest, ScriptNameSkipsTheQuestionButGreetsTheModem) {
  config::cfg.port.port = 1;
  core::CommandLine cl;
  cl.suppressOnline = true;
  core::setCommandLine(cl);
  core::StartTerminalMode();
  EXPECT_EQ(device->output(), "\r\r\rATZ\r\r");
}

}  // namespace
