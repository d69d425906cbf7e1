// What every emulation fuzz target does: a fresh screen, line recorder and emulation per input,
// the input fed byte by byte as received, and after each byte a check that the cursor, the
// scroll region and the recorder's line stay where they can be. Then the same input, with a few
// bytes translated, goes to two more emulations, one byte by byte and one in runs of sizes the
// input chooses: both must leave the same screen, cursor, attribute, lines and replies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// A receive table that changes a few bytes, so that raw and translated differ.
inline std::uint8_t translated(std::uint8_t raw) {
  switch (raw) {
    case 0x1B:
      return 'e';
    case 0x8F:
      return 0x1B;
    case 'a':
      return 0x84;
    case 0x16:  // Avatar's ^V and ^Y look at the raw byte
      return 'V';
    case 0x19:
      return 'Y';
    case 0xB0:
      return 9;
    default:
      return raw;
  }
}

// Everything an emulation leaves behind, as text.
inline std::string stateOf(const EmulationHarness& h, const std::string& sent) {
  std::string out(reinterpret_cast<const char*>(h.screen.cells()),
                  static_cast<std::size_t>(h.screen.rows()) * ui::TerminalScreen::kCols * 2);
  out += "|" + std::to_string(h.screen.WhereX()) + "," + std::to_string(h.screen.cursorRow()) +
         "," + std::to_string(h.screen.Attribute()) + "|" + std::string(h.recorder.text()) + "|" +
         std::to_string(h.recorder.column()) + "|" + sent;
  for (const auto& line : h.scrollBack.lines()) out += "\n" + line.text;
  return out;
}

// make(ctx) gives a started emulation drawing through ctx (a pointer that owns it).
template <typename Make>
void requireSameInRuns(Make make, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> raw(data, data + size), tr(size);
  for (std::size_t i = 0; i < size; ++i) tr[i] = translated(data[i]);
  std::string byByte, byRun;
  {
    EmulationHarness h;
    std::string sent;
    h.ctx.send = [&sent](std::string_view b) { sent += b; };
    auto d = make(h.ctx);
    for (std::size_t i = 0; i < size; ++i) d->receiveByte(raw[i], tr[i]);
    byByte = stateOf(h, sent);
  }
  {
    EmulationHarness h;
    std::string sent;
    h.ctx.send = [&sent](std::string_view b) { sent += b; };
    auto d = make(h.ctx);
    std::size_t i = 0;
    while (i < size) {
      // The run's length comes from the input: 1 to 128 bytes.
      std::size_t n = std::min<std::size_t>(size - i, 1 + (data[i] * 7u + i) % 128);
      d->receiveRun(raw.data() + i, tr.data() + i, n);
      i += n;
    }
    byRun = stateOf(h, sent);
  }
  require(byByte == byRun);
}

// The emulation with that number, out of a set of its own that it keeps alive.
inline auto fromSet(int number) {
  return [number](emul::EmulationContext& ctx) {
    auto set = std::make_shared<emul::EmulationSet>(ctx);
    set->select(number);
    return std::shared_ptr<emul::EmulationDriver>(set, set->current());
  };
}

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
  requireSameInRuns(fromSet(number), data, size);
  return 0;
}

}  // namespace qxfuzz
