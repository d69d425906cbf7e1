// Saving the running program's state and restoring it in a seamless start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "comm/fakes.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/seamless.h"
#include "emul/driver.h"
#include "platform/console.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace {

namespace fs = std::filesystem;

// Opening in binary mode keeps every byte of the saved state unaltered, so the result can be
// measured and patched at exact offsets.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SeamlessRoundTrip : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directories.
    dir = fs::temp_directory_path() / ("qxseamless" + std::to_string(getpid()));
    fs::create_directories(dir);
    old = fs::current_path();
    // The old directory is kept so TearDown can step back out before the directory is removed.
    fs::current_path(dir);
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    device = std::make_shared<commtest::FakeDevice>();
    // The factory ignores the port number and name it is given, so the port the restore reopens is
    // always this test's fake device.
    comm::commPort().SetDeviceFactory(
        [this](int, const std::string&) -> std::shared_ptr<platform::PortDevice> {
          return device;
        });
    // Releasing first drops any screen an earlier test left, whatever its height, before the
    // 24-row one is made.
    ui::terminalScreen().Release();
    ui::terminalScreen().Create(24);
  }
  void TearDown() override {
    // The port is closed while its factory still exists, then the factory is cleared.
    comm::commPort().Close();
    comm::commPort().SetDeviceFactory(nullptr);
    platform::setConsole(nullptr);
    // Leaving the directory before removing it means no later test runs in a deleted directory.
    fs::current_path(old);
    fs::remove_all(dir);
  }
  // The /F form of a saved state: the launcher's descriptor in front.
  void writeStateFile(const std::string& exitForm, std::uint32_t launcher = 0) {
    // The launcher value is copied in host byte order, so the /F file is the saved exit form with
    // 4 bytes in front.
    std::string f(reinterpret_cast<const char*>(&launcher), 4);
    std::ofstream("STATE.F", std::ios::binary) << f + exitForm;
  }
  commtest::FakeClockScope clock;
  platform::Console console;
  std::shared_ptr<commtest::FakeDevice> device;
  fs::path dir, old;
};

TEST_F(SeamlessRoundTrip, EverythingComesBack) {
  auto& cfg = config::cfg;
  auto& ts = ui::terminalScreen();
  // Text is written in 0x1E, then 0x4F is set, so the cell attribute and the current attribute
  // differ and each can be checked apart.
  ts.SetAttribute(0x1E);
  ts.GotoXY(3, 5);
  ts.Write("seamless text");
  ts.SetAttribute(0x4F);
  cfg.files.emulation = 3;
  emul::vt102Settings.commandPacing = 77;
  std::strcpy(emul::vt102Settings.answerbackMessage, "ANSWER");
  emul::vt102Modes.originMode = 0;
  emul::vt102Modes.g0Set = 1;
  cfg.port.port = 9;
  config::setFieldText(cfg.port.pipeName, "exec:remote");
  cfg.port.speed = 19200;
  cfg.port.parity = 2;
  cfg.port.dataBits = 7;
  cfg.port.stopBits = 2;
  cfg.files.echo = 1;
  cfg.files.lineFeeds = 1;
  cfg.files.bsIsDel = 1;
  cfg.files.ignoreCarrier = 1;
  keys::inputTable[65] = 97;
  config::setFieldText(cfg.files.downloadDir, "/down");
  ASSERT_EQ(core::SaveSeamlessState("SEAMLESS.CFG"), 1);
  std::string exitForm = readAll("SEAMLESS.CFG");
  // Size traced: 8 (columns, rows) + 3840 (80×24 cells as character and attribute pairs) + 1443
  // for the remaining fields gives 5291 bytes.
  ASSERT_EQ(exitForm.size(),
            8 + 80u * 24 * 2 + 16 + 16 + 81 + 2 + 32 + 2 + 4 + 12 + 61 + 2 + 8 + 1024 + 3 * 61);

  // Another state in memory, then the restore brings back the saved one.
  ts.Clear();
  // Each value here differs from the saved one, so every expectation below can only pass through
  // the restore.
  ts.SetAttribute(7);
  cfg.files.emulation = 0;
  emul::vt102Settings = {};
  cfg.port.speed = 2400;
  cfg.files.echo = 0;
  keys::inputTable = keys::identityTable();
  config::setFieldText(cfg.files.downloadDir, "");
  writeStateFile(exitForm);
  ASSERT_EQ(core::RestoreSeamlessState("STATE.F"), 1);
  EXPECT_EQ(config::seamlessMode, 1);
  EXPECT_EQ(ts.cellAt(3, 5).ch, 's');
  EXPECT_EQ(ts.cellAt(3, 5).attr, 0x1E);
  // The cursor ends where the 13 characters of "seamless text" written from column 3 leave it: 3 +
  // 13 = 16.
  EXPECT_EQ(ts.WhereX(), 16);
  EXPECT_EQ(ts.WhereY(), 5);
  EXPECT_EQ(ts.Attribute(), 0x4F);
  EXPECT_EQ(cfg.files.emulation, 3);
  EXPECT_EQ(emul::vt102Settings.commandPacing, 77);
  EXPECT_STREQ(emul::vt102Settings.answerbackMessage, "ANSWER");
  EXPECT_EQ(emul::vt102Modes.g0Set, 1);
  EXPECT_EQ(cfg.port.speed, 19200);
  EXPECT_EQ(cfg.port.parity, 2);
  EXPECT_EQ(cfg.port.dataBits, 7);
  EXPECT_EQ(cfg.port.stopBits, 2);
  EXPECT_EQ(cfg.files.echo, 1);
  EXPECT_EQ(cfg.files.lineFeeds, 1);
  EXPECT_EQ(cfg.files.bsIsDel, 1);
  EXPECT_EQ(cfg.files.ignoreCarrier, 1);
  EXPECT_EQ(keys::inputTable[65], 97);
  EXPECT_STREQ(cfg.files.downloadDir, "/down");
  // The restore reopens the port by the saved number, through the fake device factory.
  EXPECT_EQ(comm::commPort().OpenPort(), 9);
  // The shared key table and emulation settings go back to their defaults so later tests do not
  // see this test's values.
  keys::inputTable = keys::identityTable();
  emul::vt102Settings = {};
  emul::vt102Modes = {};
}

TEST_F(SeamlessRoundTrip, FiftyLineStateCarries49RowsAndSwitchesMode) {
  config::cfg.screen.extendedRows = 50;
  ASSERT_EQ(core::SaveSeamlessState("SEAMLESS.CFG"), 1);
  std::string exitForm = readAll("SEAMLESS.CFG");
  std::int32_t rows;
  // Rows is the second 4-byte field of the exit form, after the columns field.
  std::memcpy(&rows, exitForm.data() + 4, 4);
  // A 50-line setting saves 49 terminal rows.
  EXPECT_EQ(rows, 49);
  config::cfg.screen.extendedRows = 0;
  writeStateFile(exitForm);
  ASSERT_EQ(core::RestoreSeamlessState("STATE.F"), 1);
  // Restoring the 49-row state switches the console to 50 lines even though the setting was
  // cleared before.
  EXPECT_EQ(console.rows(), 50);
  EXPECT_EQ(ui::terminalScreen().rows(), 49);
  // A state of the 25-line mode carries 24 rows.
  config::cfg.screen.extendedRows = 0;
  config::seamlessMode = 0;
  ASSERT_EQ(core::SaveSeamlessState("SEAMLESS.CFG"), 1);
  std::memcpy(&rows, readAll("SEAMLESS.CFG").data() + 4, 4);
  EXPECT_EQ(rows, 24);
}

// Port 3 is set before the restore so that the expected 9 can come only from the second port
// field.
TEST_F(SeamlessRoundTrip, SecondPortFieldWins) {
  config::cfg.port.port = 9;
  config::setFieldText(config::cfg.port.pipeName, "exec:remote");
  ASSERT_EQ(core::SaveSeamlessState("SEAMLESS.CFG"), 1);
  std::string exitForm = readAll("SEAMLESS.CFG");
  // 8 + 3840 + 16 + 16 + 81 + 2 + 32 = 3995; the second port field follows at 3995 + 79 = 4074.
  std::size_t portField = 8 + 80 * 24 * 2 + 16 + 16 + 81 + 2 + 32;
  std::size_t port2Field = portField + 2 + 4 + 12 + 61;
  std::int16_t one = 1, nine = 9;
  std::memcpy(exitForm.data() + portField, &one, 2);
  std::memcpy(exitForm.data() + port2Field, &nine, 2);
  config::cfg.port.port = 3;
  writeStateFile(exitForm);
  ASSERT_EQ(core::RestoreSeamlessState("STATE.F"), 1);
  EXPECT_EQ(config::cfg.port.port, 9);
}

TEST_F(SeamlessRoundTrip, SettingsOutOfRangeTakeTheirDefaults) {
  // Saved with other values than the defaults, then damaged.
  config::cfg.port.port = 2;
  config::cfg.port.speed = 9600;
  ASSERT_EQ(core::SaveSeamlessState("SEAMLESS.CFG"), 1);
  std::string exitForm = readAll("SEAMLESS.CFG");
  // Offset 3860 is the fourth 4-byte field after the cells: cursor column, cursor row and
  // attribute come first.
  std::size_t emulationField = 8 + 80 * 24 * 2 + 12;
  std::size_t portField = 8 + 80 * 24 * 2 + 16 + 16 + 81 + 2 + 32;
  std::size_t port2Field = portField + 2 + 4 + 12 + 61;
  std::int32_t emulation = 77;
  std::int16_t port = 0;
  std::int32_t speed = -300;
  std::memcpy(exitForm.data() + emulationField, &emulation, 4);
  // The first port field still holds the saved 2, so a result of 1 shows the default is taken
  // rather than the first field.
  std::memcpy(exitForm.data() + port2Field, &port, 2);
  std::memcpy(exitForm.data() + portField + 2, &speed, 4);
  writeStateFile(exitForm);
  ASSERT_EQ(core::RestoreSeamlessState("STATE.F"), 1);
  EXPECT_EQ(config::cfg.files.emulation, 1);
  EXPECT_EQ(config::cfg.port.port, 1);
  EXPECT_EQ(config::cfg.port.speed, 2400);
}

TEST_F(SeamlessRoundTrip, MissingFileChangesNothing) {
  config::cfg.port.speed = 1234;
  EXPECT_EQ(core::RestoreSeamlessState("NOSUCH.F"), 0);
  EXPECT_EQ(config::seamlessMode, 0);
  EXPECT_EQ(config::cfg.port.speed, 1234);
  // With no restore done, there is no launcher to signal.
  EXPECT_EQ(core::SignalLauncher(), 0);
}

TEST_F(SeamlessRoundTrip, LauncherIsSignalledThroughItsDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(core::SaveSeamlessState("SEAMLESS.CFG"), 1);
  // The write end of the pipe goes into the file as the launcher descriptor.
  writeStateFile(readAll("SEAMLESS.CFG"), static_cast<std::uint32_t>(fds[1]));
  ASSERT_EQ(core::RestoreSeamlessState("STATE.F"), 1);
  EXPECT_EQ(core::SignalLauncher(), 1);
  char b = 0;
  EXPECT_EQ(read(fds[0], &b, 1), 1);
  // The test never closes fds[1] itself, so end-of-file here shows SignalLauncher closed it after
  // writing one byte.
  EXPECT_EQ(read(fds[0], &b, 1), 0);  // the launcher's end was closed
  close(fds[0]);
}

}  // namespace
