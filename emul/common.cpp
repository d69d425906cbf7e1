/*
 * Helpers the simpler emulations share, each working on the screen and line recorder it is given.
 * The write helpers keep the two in step. The cursor helpers use 1-based columns and never go
 * below column 1. The bell is limited through one process-wide timestamp that every caller shares.
 */
#include "emul/common.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace emul {

// The stops ascend, so the first larger one is the nearest: x = 9 gives 17, and x = 81 gives 0.
int nextTextTab(int x) {
  for (int stop : textTabStops)
    if (stop > x) return stop;
  return 0;
}

void writeRecordedText(ui::TerminalScreen& screen, record::LineRecorder& rec, std::uint8_t c) {
  switch (c) {
    case 10:  // LF
      screen.Write("\n");
      rec.endLine();
      // The recorder's 0-based column is set from the screen's 1-based cursor column after the
      // line feed.
      rec.setColumn(screen.WhereX() - 1);
      break;
    case 12:  // FF
      rec.endLine();
      screen.Clear();
      break;
    case 13:  // CR
      screen.Write("\r");
      rec.carriageReturn();
      break;
    default: {
      char ch = static_cast<char>(c);
      screen.Write(std::string_view(&ch, 1));
      rec.putChar(c);
      break;
    }
  }
}

void writeRecordedRun(ui::TerminalScreen& screen, record::LineRecorder& rec,
                      const std::uint8_t* text, std::size_t n) {
  screen.Write(std::string_view(reinterpret_cast<const char*>(text), n));
  rec.putChars(text, n);
}

void ringBell(int) {
  // A bell from the remote side never holds the display: it rings at most once per 100 ms
  // and nothing waits for it (a flood of bells is one ring every tenth of a second).
  static std::atomic<std::int64_t> lastRing{INT64_MIN / 2};
  const std::int64_t now =
      std::chrono::duration_cast<platform::Millis>(platform::clock().now().time_since_epoch())
          .count();
  std::int64_t last = lastRing.load();
  // With a ring at 1000 ms, a call at 1050 returns and one at 1100 rings. A clock that went back
  // rings again. If two callers race, only the one whose compare_exchange succeeds rings.
  if ((now >= last && now - last < 100) || !lastRing.compare_exchange_strong(last, now)) return;
  platform::console().beep();
}

int noSetupPopup(const EmulationContext& ctx) {
  // A context may have no pop-up; the result is 0 either way.
  if (ctx.popup) ctx.popup("Setup", " No setup parameters", 25);
  return 0;
}

void destructiveBackspace(ui::TerminalScreen& screen) {
  // Writing the space moves the cursor right, so the second move returns to the same column. In
  // column 1 both moves stay in column 1.
  screen.GotoXY(std::max(screen.WhereX() - 1, 1), screen.WhereY());
  screen.Write(" ");
  screen.GotoXY(std::max(screen.WhereX() - 1, 1), screen.WhereY());
}

bool textTab(ui::TerminalScreen& screen) {
  int stop = nextTextTab(screen.WhereX());
  if (stop == 0) return false;
  screen.GotoXY(stop, screen.WhereY());
  return true;
}

void blankSpan(ui::TerminalScreen& screen, int from, int to, int row) {
  from = std::max(from, 1);
  to = std::min(to, ui::TerminalScreen::kCols);
  // The span is clamped to columns 1..kCols first, so from 75 to 90 writes 6 spaces; an empty span
  // or a row off the screen writes nothing.
  if (from > to || row < 1 || row > screen.rows()) return;
  // The cursor is saved before the write and put back after it, so the spaces never move it.
  int x = screen.WhereX(), y = screen.cursorRow();
  static const std::string spaces(ui::TerminalScreen::kCols, ' ');
  screen.placeCursor(from, row);
  screen.Write(std::string_view(spaces).substr(0, static_cast<std::size_t>(to - from + 1)));
  screen.placeCursor(x, y);
}

void toolkitPopup(std::string_view title, std::string_view text, int width) {
  ui::OpenMessageWindow(title, 1, width);
  platform::console().putText(text);
  // The window is closed only after the wait, so the text stays up until a key or the timeout.
  ui::WaitKeyOrTimeout(1);
  ui::CloseMessageWindow();
}

}  // namespace emul
