// The command line's settings for one run: in force while the program runs, never written to
// QX.CFG unless the user changes the same field; and a save that fails says where and why.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config.h"
#include "config/run_options.h"
#include "support/globals.h"

namespace fs = std::filesystem;
using config::cfg;

namespace {

// Reads the whole file as raw bytes, so the test can compare QX.CFG byte for byte before and after
// a save.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RunOptionsTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;
  // Each test runs in a fresh temporary directory, so QX.CFG here is always the relative file that
  // the config code reads and writes.
  void SetUp() override {
    oldDir_ = fs::current_path();
    char tmpl[] = "/tmp/qxrunXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
    // The user's file: COM2 at 2400 bps, ANSI, a network address kept for port 9.
    config::setDefaults(cfg);
    cfg.port.port = 2;
    cfg.port.speed = 2400;
    cfg.files.emulation = 1;
    config::setFieldText(cfg.port.pipeName, "bbs.example.org:23");
    // The file is written first and kept as file_, and is then loaded, so cfg starts out equal to
    // the user's file.
    ASSERT_EQ(config::writeConfigFile(), config::SaveStatus::kOk);
    file_ = slurp("QX.CFG");
    ASSERT_EQ(config::loadConfig(), 0);
  }
  // The environment variables are removed because applyRunOptions sets QX_COMn for --device, and
  // the next test must not inherit them.
  void TearDown() override {
    ::unsetenv("QX_COM1");
    ::unsetenv("QX_COM2");
    fs::current_path(oldDir_);
    fs::remove_all(dir_);
  }
  fs::path oldDir_, dir_;
  std::string file_;
};

// A connect address selects port 9 and fills pipeName; speed and emulation override the file's
// values in cfg.
TEST_F(RunOptionsTest, ConnectSpeedAndEmulationHoldForTheRunAndTheFileKeepsItsOwn) {
  config::runOptions().connect = "exec:bash";
  config::runOptions().speed = 115200;
  config::runOptions().emulation = 3;
  config::applyRunOptions();
  EXPECT_EQ(cfg.port.port, 9);
  EXPECT_EQ(config::fieldText(cfg.port.pipeName), "exec:bash");
  EXPECT_EQ(cfg.port.speed, 115200);
  EXPECT_EQ(cfg.files.emulation, 3);

  ASSERT_EQ(config::saveConfig(), 0);
  // After the run options are applied, saving leaves the file byte-identical to the snapshot.
  EXPECT_TRUE(slurp("QX.CFG") == file_) << "the file is as the user left it";
  EXPECT_EQ(cfg.files.emulation, 3) << "saving does not end the run's settings";

  // The user picks another emulation and port in the menus: those changes are saved.
  cfg.files.emulation = 0;
  cfg.port.port = 3;
  ASSERT_EQ(config::saveConfig(), 0);
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(cfg.files.emulation, 0);
  EXPECT_EQ(cfg.port.port, 3);
  // Speed and pipeName were never touched in the menus, so the file's 2400 and address come back;
  // only emulation and port take the new values.
  EXPECT_EQ(cfg.port.speed, 2400);
  EXPECT_EQ(config::fieldText(cfg.port.pipeName), "bbs.example.org:23");
}

// The device path goes into the environment for the COM port in use: COM2 here, and COM1 when the
// port is 9.
TEST_F(RunOptionsTest, DeviceIsTheSerialPortInUseOrComOne) {
  config::runOptions().device = "/dev/ttyUSB7";
  config::applyRunOptions();
  EXPECT_EQ(cfg.port.port, 2);
  EXPECT_STREQ(std::getenv("QX_COM2"), "/dev/ttyUSB7");

  config::clearRunOptions();
  cfg.port.port = 9;
  config::runOptions().device = "/dev/ttyACM0";
  config::applyRunOptions();
  EXPECT_EQ(cfg.port.port, 1);
  EXPECT_STREQ(std::getenv("QX_COM1"), "/dev/ttyACM0");
  // The port was set to 9 by hand before the options were applied, so that is what the file
  // stores, not the 1 the option chose.
  config::saveConfig();
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(cfg.port.port, 9);
}

// A directory in place of QX.CFG makes the save fail; the message holds the absolute path and the
// system's text for the error.
TEST_F(RunOptionsTest, AFailedSaveNamesThePathAndTheReason) {
  fs::remove("QX.CFG");
  fs::create_directory("QX.CFG");
  EXPECT_EQ(config::saveConfig(), -1);
  EXPECT_EQ(config::lastSaveError,
            "cannot save " + (dir_ / "QX.CFG").string() + ": Is a directory");
  fs::remove("QX.CFG");

  // In a child process, ignoring SIGXFSZ and capping file size at 4096 bytes makes the write fail
  // with an error instead of killing the process; saveConfig must then exit with code 1 and print
  // the path and reason. The _Exit(0) is reached only if it does not exit.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit small = {};
        small.rlim_cur = small.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        config::saveConfig();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "cannot save /tmp/qxrun.*/QX.CFG: File too large");
}

}  // namespace
