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

// The fake clock of the emulation targets: every wait an emulation makes passes on it at once
// and is counted.
inline platform::FakeClock& fakeClock() {
  static platform::FakeClock clock(1700000000, platform::Millis(0));
  return clock;
}

// What received bytes may cost in waits: a little per byte, so that no input holds the display
// (a flood of bells that each waited would show here).
inline constexpr long kMaxWaitPerByteMs = 10;
inline constexpr long kMaxWaitSlackMs = 500;

// Checks the waits since elapsedBefore for bytes received bytes.
inline void requireCheap(platform::Millis elapsedBefore, std::size_t bytes) {
  long waited = (fakeClock().elapsed() - elapsedBefore).count();
  require(waited <= kMaxWaitSlackMs + kMaxWaitPerByteMs * static_cast<long>(bytes));
}

// A fresh screen, scroll-back and line recorder per input, on the fake clock, with a context
// that sends and shows nothing.
struct EmulationHarness {
  ui::TerminalScreen screen;
  record::ScrollBack scrollBack;
  record::LineRecorder recorder{&scrollBack};
  emul::EmulationContext ctx;

  EmulationHarness() {
    static platform::Console console;
    platform::setClock(&fakeClock());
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

  const platform::Millis before = fakeClock().elapsed();
  for (std::size_t i = 0; i < size; ++i) {
    d.receiveByte(data[i], data[i]);
    requireInside(h.screen, h.recorder);
    requireCheap(before, i + 1);
  }
  return 0;
}

}  // namespace qxfuzz
