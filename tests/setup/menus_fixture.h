// The configuration menus on the in-memory console: a fresh run's globals, the first-run
// defaults, a temporary folder as the current directory, a fake clock, a console that keeps
// the text of every screen it showed, and QX.MDM taken from a file the test writes.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "setup/first_run.h"
#include "setup/menus.h"
#include "setup/modem_db.h"
#include "support/globals.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace menustest {

using platform::KeyCode;

inline constexpr KeyCode Enter = ui::kKeyEnter, Esc = ui::kKeyEsc, Up = ui::kKeyUp,
                         Down = ui::kKeyDown, Left = ui::kKeyLeft, Right = ui::kKeyRight,
                         Home = ui::kKeyHome, End = ui::kKeyEnd, Del = ui::kKeyDel;

// A help row as shown: the text filled to 79 characters, the shade in column 80.
inline std::string helpLine(std::string text) {
  text.resize(79, ' ');
  return text + "\xB1";
}

// Keeps the whole screen's text after every change.
class TextRecorder : public platform::ConsoleBackend {
 public:
  void changed() override {
    if (!console_ || !recording) return;
    std::string s;
    for (int y = 1; y <= console_->rows(); ++y) s += console_->rowText(y) + "\n";
    if (screens.empty() || screens.back() != s) screens.push_back(std::move(s));
  }
  // Whether some screen showed text.
  bool shown(const std::string& text) const {
    for (const auto& s : screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  bool recording = true;
  std::vector<std::string> screens;
};

// Where the tests' QX.MDM lives; empty: nowhere.
inline std::string& modemFile() {
  static std::string path;
  return path;
}

// One QX.MDM record as the file stores it: each text with its NUL and its length counting it,
// unless a length is set (then the text's bytes are written as they are, with that length).
struct RawRecord {
  std::int32_t speed = 2400;
  std::int16_t locked = 0;
  std::string texts[4];  // name, init, permanent, info
  std::int32_t lengths[4] = {};
  bool lengthSet[4] = {};

  void setLength(int field, std::int32_t n) {
    lengths[field] = n;
    lengthSet[field] = true;
  }
  std::string bytes() const {
    std::string out;
    auto put = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(static_cast<std::uint32_t>(speed), 4);
    put(static_cast<std::uint16_t>(locked), 2);
    out.append(34, '\x5A');  // not read: anything may be there
    for (int i = 0; i < 4; ++i)
      put(static_cast<std::uint32_t>(lengthSet[i] ? lengths[i] : texts[i].size() + 1), 4);
    for (int i = 0; i < 4; ++i) {
      out += texts[i];
      if (!lengthSet[i]) out += '\0';
    }
    return out;
  }
};

inline RawRecord modem(std::string name, std::int32_t speed, std::int16_t locked, std::string init,
                       std::string permanent = {}, std::string info = {}) {
  RawRecord r;
  r.speed = speed;
  r.locked = locked;
  r.texts[0] = std::move(name);
  r.texts[1] = std::move(init);
  r.texts[2] = std::move(permanent);
  r.texts[3] = std::move(info);
  return r;
}

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/qxmenusXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    auto backend = std::make_unique<TextRecorder>();
    recorder = backend.get();
    con = std::make_unique<platform::Console>(std::move(backend));
    platform::setConsole(con.get());
    platform::setClock(&clock);
    config::setDefaults(config::cfg);
    config::cfg.screen.screenRows = 25;
    setup::lineModeRequested = false;
    ui::insertMode = false;
    core::permanentInit[0] = '\0';
    modemFile() = dir_ + "/QX.MDM";
    setup::setModemDatabaseFinder([] { return modemFile(); });
    setup::setFirstRunHooks({[this](int code) { exitCodes.push_back(code); }});
  }

  void TearDown() override {
    while (ui::FrameDepth() > 0) ui::CloseFrame();
    setup::setModemDatabaseFinder(nullptr);
    setup::setFirstRunHooks({});
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(dir_);
  }

  // Queues keys; a menu left waiting for more would never return, so each test ends its keys
  // with what closes the menus it opened.
  void press(const std::vector<KeyCode>& keys) { con->pushKeys(keys); }

  static void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeModems(const std::vector<RawRecord>& records) {
    std::string bytes;
    for (const auto& r : records) bytes += r.bytes();
    writeFile(modemFile(), bytes);
  }

  const std::string& dir() const { return dir_; }

  qxtest::ProgramGlobals globals_;
  std::unique_ptr<platform::Console> con;
  TextRecorder* recorder = nullptr;
  platform::FakeClock clock;
  std::vector<int> exitCodes;

 private:
  std::filesystem::path oldDir_;
  std::string dir_;
};

}  // namespace menustest
