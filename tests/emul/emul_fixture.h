// A terminal screen, line recorder and scroll-back of their own for each emulation test, a fake
// clock, and helpers that turn the screen into strings so that a failure prints it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "emul/driver.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "record/capture.h"
#include "record/line_recorder.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"

namespace emultest {

// Row y of the screen as text, trailing blanks cut.
inline std::string rowOf(const ui::TerminalScreen& s, int y) {
  std::string r;
  for (int x = 1; x <= 80; ++x) r += static_cast<char>(s.cellAt(x, y).ch);
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

// The whole screen, one row per line, with the cursor and attribute.
inline std::string dump(const ui::TerminalScreen& s) {
  std::string out = "cursor " + std::to_string(s.WhereX()) + "," + std::to_string(s.cursorRow()) +
                    " attr " + std::to_string(s.Attribute()) + "\n";
  for (int y = 1; y <= s.rows(); ++y) out += "|" + rowOf(s, y) + "\n";
  return out;
}

// Bytes shown with control characters in caret form, for comparing replies.
inline std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 27)
      out += "<ESC>";
    else if (c < 32)
      out += "^" + std::string(1, static_cast<char>(c + 64));
    else
      out += static_cast<char>(c);
  }
  return out;
}

// One case of an emulation table. Fields left at their defaults are not checked.
struct Case {
  const char* name;
  std::string input;                       // fed byte by byte, raw = translated
  std::vector<std::string> rows;           // expected text of rows 1, 2, ... (only these rows)
  int x = 0, y = 0;                        // expected cursor column and absolute row (0: skip)
  int attr = -1;                           // expected attribute (-1: skip)
  std::vector<std::string> lines = {"-"};  // expected recorded lines ({"-"}: skip)
  std::string sent = "";                   // expected bytes sent back
  std::string pending = "\x7f";            // the recorder's unfinished line ("\x7f": skip)
};

inline const std::vector<std::string> kSkipLines = {"-"};

// Everything an emulation draws on, built fresh for each case and torn down after it.
struct Rig {
  Rig() {
    platform::setConsole(&console);
    platform::setClock(&clock);
    savedCfg = config::cfg;
    config::cfg.files.scrollBack = 1;
    config::cfg.colours.termFg = 7;
    config::cfg.colours.termBg = 0;
    screen.Create(25);
    screen.SetRegion(1, 25, 0);
    scrollBack.Enable();
    record::capture().startCapture(std::make_unique<record::StringOutput>(&capture));
    ctx.screen = &screen;
    ctx.recorder = &recorder;
    ctx.send = [this](std::string_view b) { sent += b; };
    ctx.popup = [this](std::string_view title, std::string_view text, int) {
      popups.push_back(std::string(title) + ":" + std::string(text));
    };
  }
  ~Rig() {
    record::capture().stopCapture();
    config::cfg = savedCfg;
    platform::setClock(nullptr);
    platform::setConsole(nullptr);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  static void feed(emul::EmulationDriver& d, std::string_view bytes) {
    for (char ch : bytes) {
      auto c = static_cast<std::uint8_t>(ch);
      d.receiveByte(c, c);
    }
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& l : scrollBack.lines()) out.push_back(l.text);
    return out;
  }
  // Feeds the case's input through d and compares what the case expects.
  void check(emul::EmulationDriver& d, const Case& c) {
    SCOPED_TRACE(c.name);
    feed(d, c.input);
    std::string screenText = dump(screen);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(rowOf(screen, static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1 << "\n"
                                                                   << screenText;
    if (c.x) {
      EXPECT_EQ(screen.WhereX(), c.x) << screenText;
    }
    if (c.y) {
      EXPECT_EQ(screen.cursorRow(), c.y) << screenText;
    }
    if (c.attr >= 0) {
      EXPECT_EQ(int(screen.Attribute()), c.attr) << screenText;
    }
    if (c.lines != kSkipLines) {
      EXPECT_EQ(lines(), c.lines);
    }
    EXPECT_EQ(visible(sent), visible(c.sent));
    if (c.pending != "\x7f") {
      EXPECT_EQ(std::string(recorder.text()), c.pending);
    }
  }

  platform::Console console;
  platform::FakeClock clock;
  config::ConfigRecord savedCfg{};
  ui::TerminalScreen screen;
  record::ScrollBack scrollBack;
  record::LineRecorder recorder{&scrollBack};
  emul::EmulationContext ctx;
  std::string sent, capture;
  std::vector<std::string> popups;
};

// Runs every case of a table through a started emulation made by make(ctx), each on a fresh rig.
template <typename Make>
void runTable(const std::vector<Case>& cases, Make make) {
  for (const Case& c : cases) {
    Rig rig;
    auto driver = make(rig.ctx);
    driver->start();
    rig.check(*driver, c);
  }
}

}  // namespace emultest
