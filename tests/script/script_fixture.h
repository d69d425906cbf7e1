// A session for scripts: the in-memory console, the run's port on a scripted device (or a real
// program on a pseudo-terminal), the TTY emulation on the terminal screen, a thread standing in
// for the display thread, the scripting subsystem installed, and a temporary folder that is
// also the current directory. Scripts run in the real interpreter.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "comm/fakes.h"
#include "comm/port.h"
#include "comm/receive_buffer.h"
#include "config/config.h"
#include "core/session.h"
#include "emul/driver.h"
#include "platform/console.h"
#include "platform/rexx.h"
#include "script/host.h"
#include "script/install.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace scripttest {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <typename Pred>
bool eventually(Pred pred, int ms = 5000) {
  for (int i = 0; i < ms / 5; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

class ScriptTest : public ::testing::Test {
 public:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest

  void SetUp() override {
    if (!platform::rexxAvailable()) GTEST_SKIP() << "built without a REXX interpreter";
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    static int n = 0;
    dir = fs::path("/tmp") / ("qxscript-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    fs::remove_all(dir);
    fs::create_directories(dir);
    oldCwd = fs::current_path();
    fs::current_path(dir);
    auto& files = config::cfg.files;
    config::setFieldText(files.xlateFile, (dir / "QX.XLT").string());
    config::setFieldText(files.logFile, (dir / "QX.LOG").string());
    config::setFieldText(files.downloadDir, dir.string());
    config::cfg.files.macroPacing = 0;
    config::setFieldText(config::cfg.port.pipeName, "exec:test");
    openFake();
    ui::terminalScreen().Create(24);
    emul::selectEmulation(0);
    script::resetHost();
    script::install();
    core::displayGate().reset();
    core::keyboardGate().reset();
    pump = std::thread([this] { pumpLoop(); });
  }

  void TearDown() override {
    if (pump.joinable()) {
      stopPump = true;
      pump.join();
    }
    if (!platform::rexxAvailable()) return;
    comm::commPort().Close();
    comm::commPort().SetDeviceFactory(nullptr);
    console.setKeyFilter(nullptr);
    platform::setConsole(nullptr);
    script::resetHost();
    fs::current_path(oldCwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The display thread's part: while its gate is open, received bytes go through the session's
  // receive step (watchers, emulation).
  void pumpLoop() {
    auto& rb = comm::receiveBuffer();
    std::uint8_t buf[25];
    while (!stopPump) {
      if (core::displayGate().posted() && rb.CountPolled() > 0) {
        int n = rb.Read(buf, sizeof buf);
        for (int i = 0; i < n; ++i) core::receiveOne(buf[i]);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  void openFake() {
    comm::commPort().Close();
    device = std::make_shared<commtest::FakeDevice>();
    comm::commPort().SetDeviceFactory(
        [this](int, const std::string&) -> std::shared_ptr<platform::PortDevice> {
          return device;
        });
    comm::commPort().Open(9, 38400, 0, 8, 1);
  }

  // A real program on a pseudo-terminal as the remote side.
  void openProgram(const std::string& command) {
    comm::commPort().Close();
    comm::commPort().SetDeviceFactory(nullptr);
    config::setFieldText(config::cfg.port.pipeName, "exec:" + command);
    comm::commPort().Open(9, 38400, 0, 8, 1);
    ASSERT_EQ(comm::commPort().OpenPort(), 9);
  }

  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }

  // Runs a script body; what it writes with out(...) comes back, one line each.
  std::string run(const std::string& body, const std::string& args = "") {
    const fs::path out = dir / "out.txt";
    fs::remove(out);
    std::string path =
        write("t.cmd", "/* test */\nsignal on syntax\nout = '" + out.string() + "'\n" + body +
                           "\nexit\nsyntax: call lineout out, 'error' rc\nexit\n");
    script::runScript(path, args);
    return readText(out);
  }

  // The terminal screen's rows, trailing blanks cut, one line each.
  std::string screenText() {
    auto& ts = ui::terminalScreen();
    std::string s;
    for (int y = 1; y <= ts.rows(); ++y) {
      std::string row;
      for (int x = 1; x <= 80; ++x) row.push_back(static_cast<char>(ts.cellAt(x, y).ch));
      row.erase(row.find_last_not_of(' ') + 1);
      s += row + "\n";
    }
    return s;
  }

  platform::Console console;
  std::shared_ptr<commtest::FakeDevice> device;
  fs::path dir, oldCwd;
  std::thread pump;
  std::atomic<bool> stopPump{false};
};

}  // namespace scripttest
