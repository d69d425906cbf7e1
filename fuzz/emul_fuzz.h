// What every emulation fuzz target does: a fresh screen, line recorder and emulation per input,
// the input fed byte by byte as received, and after each byte a check that the cursor, the
// scroll region and the recorder's line stay where they can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "config/config_record.h"
#include "emul/driver.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "record/line_recorder.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"

namespace qxfuzz {

inline void require(bool ok) {
  if (!ok) std::abort();
}

// The cursor, the scroll region and the recorder's line are where they can be.
inline void requireInside(const ui::TerminalScreen& screen, const record::LineRecorder& recorder) {
  int x = screen.WhereX(), y = screen.cursorRow();
  require(x >= 1 && x <= ui::TerminalScreen::kCols + 1);
  require(y >= 1 && y <= screen.rows());
  require(screen.regionTop() >= 1 && screen.regionTop() <= screen.regionBottom());
  require(screen.regionBottom() <= screen.rows());
  require(recorder.column() >= 1 && recorder.column() <= record::LineRecorder::kWidth + 1);
  require(recorder.text().size() <= static_cast<std::size_t>(record::LineRecorder::kWidth));
}

// A fresh screen, scroll-back and line recorder per input, on a clock where bells cost no time,
// with a context that sends and shows nothing.
struct EmulationHarness {
  ui::TerminalScreen screen;
  record::ScrollBack scrollBack;
  record::LineRecorder recorder{&scrollBack};
  emul::EmulationContext ctx;

  EmulationHarness() {
    static platform::FakeClock clock(1700000000, platform::Millis(0));
    static platform::Console console;
    platform::setClock(&clock);
    platform::setConsole(&console);
    config::cfg.files.scrollBack = 1;
    screen.Create(25);
    scrollBack.Enable();
    ctx.screen = &screen;
    ctx.recorder = &recorder;
    ctx.send = [](std::string_view) {};
    ctx.popup = [](std::string_view, std::string_view, int) {};
  }
};

inline int runEmulation(int number, const std::uint8_t* data, std::size_t size) {
  config::cfg.colours.termFg = 7;
  EmulationHarness h;
  emul::EmulationSet set(h.ctx);
  set.select(number);
  emul::EmulationDriver& d = *set.current();

  for (std::size_t i = 0; i < size; ++i) {
    d.receiveByte(data[i], data[i]);
    requireInside(h.screen, h.recorder);
  }
  return 0;
}

}  // namespace qxfuzz
