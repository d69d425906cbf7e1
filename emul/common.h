// Small pieces the TTY, ANSI, OS2You and Avatar emulations have in common.
#pragma once

#include <cstdint>
#include <string_view>

#include "emul/driver.h"

namespace emul {

// A bell from the remote side: the terminal bell, at most once per 100 ms and without
// waiting (the pause after it is not kept, so that a flood of bells never holds the display).
void ringBell(int pauseMs);
// The "Setup" pop-up of the emulations that have no settings.
int noSetupPopup(const EmulationContext& ctx);
// Cursor one column left (not before column 1), a space written there, one column left again.
void destructiveBackspace(ui::TerminalScreen& screen);
// Moves to the next stop of textTabStops on the cursor row; false (nothing moves) when the
// cursor stands right of every stop.
bool textTab(ui::TerminalScreen& screen);
// The plain text of the ANSI and Avatar emulations: LF, FF and CR move the screen and end or
// restart the recorder's line; any other byte is written and recorded as a character.
void writeRecordedText(ui::TerminalScreen& screen, record::LineRecorder& rec, std::uint8_t c);
// Characters the emulation writes and records as they are, none of them 0: one write to the
// screen and one to the recorder, with the result of each character in turn.
void writeRecordedRun(ui::TerminalScreen& screen, record::LineRecorder& rec,
                      const std::uint8_t* text, std::size_t n);
// The bytes of a run, in order and as receiveByte would take them one at a time: while the
// emulation is in a state where text is plain (plainState()) and bytes are plain text
// (plainByte(raw, translated)), they are written and recorded a run at a time; every other byte
// goes through d.receiveByte. Only receiveByte changes the state, so it is looked at once a run.
template <typename PlainState, typename PlainByte>
void receiveInRuns(EmulationDriver& d, const EmulationContext& ctx, const std::uint8_t* raw,
                   const std::uint8_t* translated, std::size_t n, PlainState plainState,
                   PlainByte plainByte) {
  std::size_t i = 0;
  while (i < n) {
    if (!plainState() || !plainByte(raw[i], translated[i])) {
      d.receiveByte(raw[i], translated[i]);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && plainByte(raw[j], translated[j])) ++j;
    writeRecordedRun(*ctx.screen, *ctx.recorder, translated + i, j - i);
    i = j;
  }
}
// Spaces in the current attribute over columns from..to of the absolute row; the cursor stays.
void blankSpan(ui::TerminalScreen& screen, int from, int to, int row);
// The pop-up that a real program shows: a toolkit message window.
void toolkitPopup(std::string_view title, std::string_view text, int width);

}  // namespace emul
