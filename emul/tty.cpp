#include "emul/tty.h"

#include "emul/common.h"

namespace emul {

int TtyEmulation::start() {
  ctx_.screen->SetAutoWrap(1);
  ctx_.recorder->setWrap(true);
  return 0;
}

int TtyEmulation::receiveByte(std::uint8_t, std::uint8_t translated) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  switch (translated) {
    case 0:
      break;
    case 7:  // BEL
      bell();
      break;
    case 8:  // BS
      backspace();
      break;
    case 9:  // TAB: nothing is written; stop 81 leaves the cursor in column 80
      if (int stop = nextTextTab(screen.WhereX())) {
        screen.GotoXY(stop, screen.WhereY());
        rec.setColumn(stop - 1);
      }
      break;
    case 10:  // LF: next row, same column
      rec.endLine();
      screen.Write("\n");
      break;
    case 12:  // FF
      rec.endLine();
      screen.Clear();
      break;
    default: {  // everything else, CR and ESC included, is written as it is
      char c = static_cast<char>(translated);
      screen.Write(std::string_view(&c, 1));
      rec.putChar(translated);
      break;
    }
  }
  return 1;
}

namespace {
// What the TTY emulation writes and records as it is.
bool plainTty(std::uint8_t c) {
  return c != 0 && c != 7 && c != 8 && c != 9 && c != 10 && c != 12;
}
}  // namespace

void TtyEmulation::receiveRun(const std::uint8_t* raw, const std::uint8_t* translated,
                              std::size_t n) {
  receiveInRuns(
      *this, ctx_, raw, translated, n, [] { return true; },
      [](std::uint8_t, std::uint8_t t) { return plainTty(t); });
}

void TtyEmulation::bell() {
  ringBell(20);
}

// Destructive on the screen; the line recorder is not told.
void TtyEmulation::backspace() {
  destructiveBackspace(*ctx_.screen);
}

}  // namespace emul
