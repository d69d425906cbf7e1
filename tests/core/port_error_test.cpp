// A port that cannot be opened is named with the system's reason, once, at start-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "comm/fakes.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/startup.h"
#include "platform/console.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace {

// Each test starts with the test console, default settings, no RTS/CTS, an empty command line and
// a fresh 24-row screen.
class PortErrorTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;
  void SetUp() override {
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    config::cfg.port.rtsCts = 0;
    comm::commPort().SetDeviceFactory(nullptr);
    ui::terminalScreen().Release();
    ui::terminalScreen().Create(24);
    core::setCommandLine({});
  }
  void TearDown() override {
    comm::commPort().Close();
    ::unsetenv("QX_COM3");
    platform::setConsole(nullptr);
  }
  // Reads the 24-by-80 terminal screen as text, one line per row.
  std::string screenText() {
    std::string all;
    for (int y = 1; y <= 24; ++y) {
      for (int x = 1; x <= 80; ++x)
        all.push_back(static_cast<char>(ui::terminalScreen().cellAt(x, y).ch));
      all += "\n";
    }
    return all;
  }
  // The search resumes one past each match, so overlapping occurrences are counted too.
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  commtest::FakeClockScope clock;
  platform::Console console;
};

// Device paths reach COM3 through QX_COM3, and addresses reach port 9 through pipeName; each
// message must appear on the screen exactly once.
TEST_F(PortErrorTest, StartUpNamesTheDeviceOrAddressAndTheReasonOnce) {
  struct {
    int port;
    const char* setting;
    const char* message;
  } cases[] = {
      {3, "/nonexistent/ttyQX", "Cannot open COM3 (/nonexistent/ttyQX): No such file or directory"},
      {3, "/dev/null", "Cannot open COM3 (/dev/null): not a terminal device"},
      {9, "raw://127.0.0.1:1", "Cannot connect to raw://127.0.0.1:1: Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    config::cfg.port.port = static_cast<std::int16_t>(c.port);
    if (c.port == 9)
      config::setFieldText(config::cfg.port.pipeName, c.setting);
    else
      ::setenv("QX_COM3", c.setting, 1);
    // The screen is cleared for each case so that counts do not carry over from the previous one.
    ui::terminalScreen().Clear();
    core::StartTerminalMode();
    // A second open that fails after start-up still leaves the port closed and must not print the
    // message again.
    EXPECT_EQ(comm::commPort().OpenPort(), comm::kPortClosed);
    std::string text = screenText();
    EXPECT_EQ(count(text, c.message), 1) << text;
    comm::commPort().Close();
  }
}

}  // namespace

namespace {

// Shutdown saves the configuration; with a directory in QX.CFG's place it must exit with code 1
// and name the path and reason.
TEST_F(PortErrorTest, AConfigurationThatCannotBeSavedAtTheEndIsNamedWithTheReason) {
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  char tmpl[] = "/tmp/qxsaveXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::current_path(tmpl);
  fs::create_directory("QX.CFG");  // cannot be replaced by a file
  EXPECT_EXIT(core::Shutdown(), ::testing::ExitedWithCode(1),
              std::string("cannot save ") + tmpl + "/QX.CFG: Is a directory");
  // The death test ran in a child process, so the parent still has to restore its working
  // directory and remove the temporary one.
  fs::current_path(old);
  fs::remove_all(tmpl);
}

}  // namespace
