// A fresh temporary directory as the current directory, an in-memory console that keeps every
// frame showing a given title, default settings, and file failures recorded instead of ending
// the run.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_record.h"
#include "keys/key_table.h"
#include "keys/macro_file.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace keystest {

// Keeps a copy of the screen after every change that shows marker on row markerRow.
class RecordingBackend : public platform::ConsoleBackend {
 public:
  RecordingBackend(std::string marker, int markerRow)
      : marker_(std::move(marker)), markerRow_(markerRow) {}
  void changed() override {
    if (!console_) return;
    if (console_->rowText(markerRow_).find(marker_) != std::string::npos)
      frames.push_back(console_->snapshot());
  }
  std::vector<platform::ConsoleFrame> frames;

 private:
  std::string marker_;
  int markerRow_;
};

// Row y (1-based) of a frame as text.
inline std::string rowOf(const platform::ConsoleFrame& f, int y) {
  std::string s;
  for (int x = 0; x < f.cols; ++x) s += static_cast<char>(f.cells[(y - 1) * f.cols + x].ch);
  return s;
}

// One record of the macro file written out by hand: name and text NUL-padded to 20 and 81
// bytes, the code low byte first.
inline std::string recordBytes(const std::string& name, const std::string& text, unsigned code) {
  std::string r = name;
  r.resize(20, '\0');
  std::string t = text;
  t.resize(81, '\0');
  return r + t + static_cast<char>(code & 0xFF) + static_cast<char>(code >> 8);
}

inline std::uint8_t attrAt(const platform::ConsoleFrame& f, int x, int y) {
  return f.cells[(y - 1) * f.cols + (x - 1)].attr;
}

class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/qxkeysXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);

    auto backend = std::make_unique<RecordingBackend>("Command Menu", 2);
    recorder = backend.get();
    con = std::make_unique<platform::Console>(std::move(backend));
    platform::setConsole(con.get());
    platform::setClock(&clock);

    config::setDefaults(config::cfg);
    config::cfg.screen.screenRows = 25;
    keys::macroTable.clear();
    keys::resetMacroFileState();
    keys::setFileFailureHooks({[this](const char* what) { fileErrors.push_back(what); },
                               [this](int code) { exitCodes.push_back(code); }});
  }

  void TearDown() override {
    keys::setFileFailureHooks({});
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(dir_);
  }

  static void writeText(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string readText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }

  std::unique_ptr<platform::Console> con;
  RecordingBackend* recorder = nullptr;
  platform::FakeClock clock;
  std::vector<std::string> fileErrors;
  std::vector<int> exitCodes;

 private:
  std::filesystem::path oldDir_;
  std::string dir_;
};

}  // namespace keystest
