#include "emul/ansi_engine.h"

#include <cstdio>

#include "emul/common.h"

namespace emul {

namespace {

constexpr char kEsc = 27;

}  // namespace

bool AnsiEngine::feed(std::uint8_t raw) {
  if (!seq_.inSequence) {
    seq_.position = 0;
    if (raw != kEsc) return false;
    seq_.inSequence = true;
    seq_.overflow = false;
  }
  bool complete = seq_.store(raw);
  if (seq_.position > 0 && seq_.at(1) != '[') {
    // Sequences without "[": only index and next line mean anything; the rest are swallowed up
    // to their letter or white space.
    if (dialect_.indexCommands && seq_.position == 1 && (raw == 'D' || raw == 'E')) {
      ui::TerminalScreen& screen = *ctx_.screen;
      record::LineRecorder& rec = *ctx_.recorder;
      rec.endLine();
      if (raw == 'D') {  // IND index
        rec.back(screen.WhereX() - 1);
        screen.Write("\n");
      } else {  // NEL next line
        screen.Write("\n\r");
      }
      seq_.inSequence = false;
    }
  } else if (seq_.position > 0 && complete && !seq_.overflow) {
    completeSequence();
  }
  seq_.advance();
  return true;
}

void AnsiEngine::setWrap(int on, bool recorderToo) {
  wrap_ = on ? 1 : 0;
  ctx_.screen->SetAutoWrap(wrap_);
  if (recorderToo) ctx_.recorder->setWrap(wrap_ != 0);
}

// Acts on a complete "ESC [ ... final".
void AnsiEngine::completeSequence() {
  std::string_view s = seq_.text();
  if (s.size() < 3) return;  // a NUL was stored before the final
  char final = s.back();
  if (cursorCommand(final, s) || eraseCommand(final, s) || modeCommand(final, s) ||
      reportCommand(final, s))
    return;
  showAsText(s);
}

bool AnsiEngine::cursorCommand(char final, std::string_view s) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  int n = firstParameter(s);
  int count = n == 0 ? 1 : n;
  // Coordinates may leave the screen here; GotoXY clamps them.
  switch (final) {
    case 'A':  // CUU cursor up
      rec.reset();
      screen.GotoXY(screen.WhereX(), screen.WhereY() - count);
      return true;
    case 'B':  // CUD cursor down
      rec.reset();
      screen.GotoXY(screen.WhereX(), screen.WhereY() + count);
      return true;
    case 'C':  // CUF cursor forward
      screen.GotoXY(screen.WhereX() + count, screen.WhereY());
      rec.back(screen.WhereX());
      return true;
    case 'D':  // CUB cursor back
      screen.GotoXY(screen.WhereX() - count, screen.WhereY());
      rec.back(screen.WhereX());
      return true;
    case 'H':    // CUP cursor position
    case 'f': {  // HVP
      int column = lastParameter(s, 1);
      rec.endLine();
      screen.GotoXY(column == 0 ? 1 : column, n == 0 ? 1 : n);
      rec.back(screen.WhereX());
      return true;
    }
    case 's':  // SCP save cursor
      savedX_ = screen.WhereX();
      savedY_ = screen.WhereY();
      return true;
    case 'u':  // RCP restore cursor
      rec.endLine();
      screen.GotoXY(savedX_, savedY_);
      rec.back(screen.WhereX());
      return true;
    case 'r': {  // DECSTBM scroll region
      if (!dialect_.scrollRegion) return false;
      int top = n == 0 ? 1 : n;
      int bottom = lastParameter(s, regionBottom_ == -1 ? 24 : regionBottom_);
      if (bottom == 0) bottom = 24;
      if (bottom > top) {
        regionTop_ = top;
        regionBottom_ = bottom;
        screen.SetRegion(top, bottom, 0);
        screen.GotoXY(1, 1);
      }
      return true;
    }
    default:
      return false;
  }
}

bool AnsiEngine::eraseCommand(char final, std::string_view s) {
  if (final != 'J' && final != 'K') return false;
  ui::TerminalScreen& screen = *ctx_.screen;
  char selector = selectorByte(s);
  int mode = selector == '1' ? 1 : selector == '2' ? 2 : 0;
  screen.Flush();  // the physical screen is brought up to date before erasing
  int x = screen.WhereX(), row = screen.cursorRow();
  if (final == 'J') {  // ED erase in display
    switch (mode) {
      case 0:
        blankSpan(screen, x, 80, row);
        for (int r = row + 1; r <= screen.rows(); ++r) blankSpan(screen, 1, 80, r);
        break;
      case 1:
        blankSpan(screen, 1, x, row);
        for (int r = 1; r < row; ++r) blankSpan(screen, 1, 80, r);
        break;
      default:
        ctx_.recorder->endLine();
        screen.Clear();
        break;
    }
  } else {  // EL erase in line
    switch (mode) {
      case 0:
        blankSpan(screen, x, 80, row);
        break;
      case 1:
        blankSpan(screen, 1, x, row);
        break;
      default:
        ctx_.recorder->reset();
        blankSpan(screen, 1, 80, row);
        break;
    }
  }
  return true;
}

bool AnsiEngine::modeCommand(char final, std::string_view s) {
  switch (final) {
    case 'h':    // SM set mode
    case 'l': {  // RM reset mode
      // Only auto-wrap (? 7) is known; other modes are ignored.
      if (s.size() >= 4 && s[s.size() - 3] == '?' && s[s.size() - 2] == '7')
        setWrap(final == 'h' ? 1 : 0);
      return true;
    }
    case 'm':  // SGR select graphic rendition
      selectGraphicRendition(s, sgr_, dialect_.colours ? dialect_.colours() : SgrColours{},
                             *ctx_.screen);
      return true;
    default:
      return false;
  }
}

bool AnsiEngine::reportCommand(char final, std::string_view s) {
  if (final != 'n') return false;  // DSR device status report
  if (selectorByte(s) == '6') {
    char reply[32];
    const char* format = dialect_.bracketReport ? "\x1b[%d;%dR" : "\x1b%d;%dR";
    int length =
        std::snprintf(reply, sizeof reply, format, ctx_.screen->WhereY(), ctx_.screen->WhereX());
    ctx_.reply(std::string_view(reply, static_cast<std::size_t>(length)));
  }
  return true;
}

// A CSI sequence the emulation does not know is shown as it came, ESC glyph first.
void AnsiEngine::showAsText(std::string_view s) {
  ctx_.screen->Write(s);
}

}  // namespace emul
