// The VT-102 byte stream: control characters, printable text through the character sets, the
// ANSI-mode and VT52-mode escape recognisers and what each sequence does.
#include "emul/vt102.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "emul/common.h"
#include "emul/sequence.h"

namespace emul {

namespace {

constexpr std::uint8_t kEsc = 27;

// CSI parameters are unsigned on the VT102: a sign makes no number.
int param(std::string_view s) {
  return std::max(0, firstParameter(s));
}
int lastParam(std::string_view s, int fallback) {
  return std::max(0, lastParameter(s, fallback));
}
int orOne(int n) {
  return n == 0 ? 1 : n;
}

}  // namespace

std::uint8_t vt102Graphic(std::uint8_t c) {
  // 0x5F .. 0x7E; 0 shows nothing.
  static constexpr std::uint8_t kGraphics[32] = {
      0,   4,   177, 9,   12,  0,   0,   248,  // _ ` a b c d e f
      241, 32,  11,  217, 191, 218, 192, 197,  // g h i j k l m n
      196, 196, 196, 196, 196, 195, 180, 193,  // o p q r s t u v
      194, 179, 243, 242, 227, 216, 156, 250,  // w x y z { | } ~
  };
  if (c < 0x5F || c > 0x7E) return c;
  return kGraphics[c - 0x5F];
}

Vt102Emulation::Vt102Emulation(EmulationContext& ctx, Vt102Settings& settings, Vt102Modes& modes)
    : ctx_(ctx), settings_(settings), modes_(modes) {}

Vt102Emulation::~Vt102Emulation() {
  closePrinterOutput(false);
}

int Vt102Emulation::receiveByte(std::uint8_t raw, std::uint8_t translated) {
  // Printer pass-through: outside a sequence everything but NUL, XON, XOFF and ESC is printed
  // and not shown.
  if (printing_ && !seq_.inSequence) {
    if (raw == 0 || raw == 17 || raw == 19) return 1;
    if (raw != kEsc) {
      char c = static_cast<char>(raw);
      printQueue().write(std::string_view(&c, 1));
      return 1;
    }
  }
  if (control(raw)) return 1;
  if (!seq_.inSequence) {
    if (raw == kEsc)
      seq_.begin();
    else
      printable(translated);
    return 1;
  }
  sequenceByte(raw);
  return 1;
}

// Text in the plain state (no printer, no sequence, no insert mode, no graphic set) written a
// run at a time: bytes from 32 up, as received, whose translation is not NUL.
void Vt102Emulation::receiveRun(const std::uint8_t* raw, const std::uint8_t* translated,
                                std::size_t n) {
  receiveInRuns(
      *this, ctx_, raw, translated, n,
      [this] { return !printing_ && !seq_.inSequence && !modes_.insertMode && !graphicSet(); },
      [](std::uint8_t r, std::uint8_t t) { return r >= 32 && t != 0; });
}

bool Vt102Emulation::graphicSet() const {
  return modes_.vt52Mode ? modes_.vt52Graphics != 0
                         : (modes_.shiftState ? modes_.g1Set : modes_.g0Set) != 0;
}

// --- Text --------------------------------------------------------------------------------

bool Vt102Emulation::control(std::uint8_t raw) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  switch (raw) {
    case 0:  // NUL
      return true;
    case 5:  // ENQ: the answerback message
      if (settings_.answerback) {
        std::size_t n = strnlen(settings_.answerbackMessage, sizeof settings_.answerbackMessage);
        reply(std::string_view(settings_.answerbackMessage, n));
      }
      return true;
    case 7:  // BEL
      bell();
      return true;
    case 8:  // BS
      backspace();
      return true;
    case 9:  // HT
      tab();
      return true;
    case 10:  // LF
    case 11:  // VT
    case 12:  // FF
      rec.endLine();
      rec.carriageReturn();
      screen.Write(modes_.newLineMode ? "\r\n" : "\n");
      return true;
    case 13:  // CR
      screen.Write("\r");
      rec.carriageReturn();
      return true;
    case 14:  // SO: G1
      modes_.shiftState = 1;
      return true;
    case 15:  // SI: G0
      modes_.shiftState = 0;
      return true;
    default:
      return false;
  }
}

void Vt102Emulation::printable(std::uint8_t c) {
  if (graphicSet()) c = vt102Graphic(c);
  if (c == 0) return;
  ui::TerminalScreen& screen = *ctx_.screen;
  if (modes_.insertMode) screen.InsertChars(1);
  char ch = static_cast<char>(c);
  screen.Write(std::string_view(&ch, 1));
  ctx_.recorder->putChar(c);
}

// HT: the first stop right of the cursor; none, no move.
void Vt102Emulation::tab() {
  ui::TerminalScreen& screen = *ctx_.screen;
  for (int c = screen.WhereX() + 1; c <= ui::TerminalScreen::kCols; ++c) {
    if (settings_.tabStops[static_cast<std::size_t>(c - 1)]) {
      screen.GotoXY(c, screen.WhereY());
      break;
    }
  }
  ctx_.recorder->setColumn(screen.WhereX() - 1);
}

void Vt102Emulation::bell() {
  ringBell(20);
}

void Vt102Emulation::backspace() {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  if (settings_.destructiveBs) {
    destructiveBackspace(screen);
    rec.back(1);
    rec.putChar(' ');
    rec.back(1);
  } else {
    // Right after column 80 was written the cursor still stands on it, as on the terminal.
    int x = std::min(screen.WhereX(), ui::TerminalScreen::kCols);
    screen.GotoXY(std::max(x - 1, 1), screen.WhereY());
    rec.back(1);
  }
}

// --- The recognisers ---------------------------------------------------------------------

void Vt102Emulation::sequenceByte(std::uint8_t raw) {
  seq_.store(raw);
  if (modes_.vt52Mode) {
    if (vt52(seq_.text())) seq_.end();
    return;
  }
  // The byte after ESC ends the sequence from "0" on, unless it is "["; inside "ESC [" only a
  // final byte ends it.
  bool second = seq_.length == 2 && !seq_.overflow;
  bool bracket = seq_.bytes[1] == '[';
  bool ends;
  if (second)
    ends = raw != '[' && raw >= 0x30 && raw <= 0x7E;
  else if (bracket)
    ends = raw >= 0x40 && raw <= 0x7E;
  else
    ends = raw >= 0x30 && raw <= 0x7E;
  if (!ends) return;
  bool drop = seq_.overflow;
  std::string s(seq_.text());
  seq_.end();
  if (drop) return;
  if (bracket)
    csi(s);
  else
    escape(s);
}

void Vt102Emulation::escape(std::string_view s) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  if (s[1] == 'c' || (s.size() == 3 && s[2] == 'c')) {  // RIS reset
    resetTerminal();
    return;
  }
  if (s.size() == 2) {
    switch (s[1]) {
      case 'M':  // RI reverse index
        rec.reset();
        reverseIndex();
        return;
      case 'D':  // IND index
        rec.endLine();
        rec.back(screen.WhereX() - 1);
        screen.Write("\n");
        return;
      case 'E':  // NEL next line
        rec.endLine();
        screen.Write("\n\r");
        return;
      case 'H': {  // HTS tab set
        int x = std::min(screen.WhereX(), ui::TerminalScreen::kCols);
        settings_.tabStops[static_cast<std::size_t>(x - 1)] = 1;
        return;
      }
      case '7':  // DECSC save cursor
        saveCursor();
        return;
      case '8':  // DECRC restore cursor
        rec.reset();
        restoreCursor();
        return;
      default:
        return;
    }
  }
  if (s.size() == 3) {
    if (s[1] == '#' && s[2] == '8') {  // DECALN screen alignment
      static const std::string kRow(ui::TerminalScreen::kCols, 'E');
      for (int r = 1; r <= std::min(24, screen.rows()); ++r) {
        screen.placeCursor(1, r);
        screen.Write(kRow);
      }
      return;
    }
    // SCS designate G0 "(" or G1 ")": B ASCII, 0 special graphics.
    if ((s[1] == '(' || s[1] == ')') && (s[2] == 'B' || s[2] == '0')) {
      std::int32_t& set = s[1] == '(' ? modes_.g0Set : modes_.g1Set;
      set = s[2] == '0' ? 1 : 0;
    }
  }
}

void Vt102Emulation::csi(std::string_view s) {
  char final = s.back();
  if (cursorCommand(final, s) || editCommand(final, s) || modeCommand(final, s)) return;
  reportCommand(final, s);
}

bool Vt102Emulation::cursorCommand(char final, std::string_view s) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  int n = param(s);
  // Relative moves start from column 80 right after it was written, as on the terminal, and
  // every target is clamped by GotoXY (to the region in origin mode).
  int x = std::min(screen.WhereX(), ui::TerminalScreen::kCols), y = screen.WhereY();
  switch (final) {
    case 'A':  // CUU cursor up
    case 'B':  // CUD cursor down
      rec.endLine();
      screen.GotoXY(x, final == 'A' ? y - orOne(n) : y + orOne(n));
      rec.reset();
      rec.back(screen.WhereX() - 1);
      return true;
    case 'C':  // CUF cursor forward
    case 'D':  // CUB cursor back
      screen.GotoXY(final == 'C' ? x + orOne(n) : x - orOne(n), y);
      rec.back(screen.WhereX() - 1);
      return true;
    case 'H':    // CUP cursor position
    case 'f': {  // HVP
      int column = orOne(lastParam(s, 1));
      screen.GotoXY(column, orOne(n));
      rec.reset();
      rec.back(screen.WhereX() - 1);
      return true;
    }
    case 's':  // save cursor
      savedX_ = screen.WhereX();
      savedY_ = screen.WhereY();
      return true;
    case 'u':  // restore cursor
      screen.GotoXY(savedX_, savedY_);
      rec.reset();
      rec.back(screen.WhereX() - 1);
      return true;
    case 'r': {  // DECSTBM scroll region
      int top = orOne(n);
      int bottom = lastParam(s, regionBottom_ == -1 ? 24 : regionBottom_);
      if (bottom == 0) bottom = 24;
      if (bottom > top) {
        regionTop_ = top;
        regionBottom_ = bottom;
        screen.SetRegion(top, bottom, modes_.originMode);
        screen.GotoXY(1, 1);
      }
      return true;
    }
    default:
      return false;
  }
}

bool Vt102Emulation::editCommand(char final, std::string_view s) {
  ui::TerminalScreen& screen = *ctx_.screen;
  int count = orOne(param(s));
  char selector = selectorByte(s);
  int x = screen.WhereX(), row = screen.cursorRow();
  switch (final) {
    case '@':  // ICH insert characters
      screen.InsertChars(count);
      return true;
    case 'P':  // DCH delete characters
      screen.DeleteChars(count);
      return true;
    case 'L':  // IL insert lines
      screen.InsertLines(count);
      return true;
    case 'M':  // DL delete lines
      screen.DeleteLines(count);
      return true;
    case 'J':  // ED erase in display
      if (selector == 0 || selector == '0') {
        blankSpan(screen, x, ui::TerminalScreen::kCols, row);
        for (int r = row + 1; r <= screen.rows(); ++r) blankSpan(screen, 1, 80, r);
      } else if (selector == '1') {
        blankSpan(screen, 1, x, row);
        for (int r = 1; r < row; ++r) blankSpan(screen, 1, 80, r);
      } else if (selector == '2') {
        ctx_.recorder->endLine();
        screen.Clear();
      }
      return true;
    case 'K':  // EL erase in line
      if (selector == 0 || selector == '0') {
        blankSpan(screen, x, ui::TerminalScreen::kCols, row);
      } else if (selector == '1') {
        blankSpan(screen, 1, x, row);
      } else if (selector == '2') {
        ctx_.recorder->reset();
        blankSpan(screen, 1, ui::TerminalScreen::kCols, row);
      }
      return true;
    case 'g': {  // TBC tab clear
      if (selector == '0') {
        int col = std::min(x, ui::TerminalScreen::kCols);
        settings_.tabStops[static_cast<std::size_t>(col - 1)] = 0;
      } else if (selector == '3') {
        settings_.tabStops.fill(0);
      }
      return true;
    }
    default:
      return false;
  }
}

bool Vt102Emulation::modeCommand(char final, std::string_view s) {
  ui::TerminalScreen& screen = *ctx_.screen;
  if (final == 'm') {  // SGR select graphic rendition
    selectGraphicRendition(s, sgr_, colours(), screen);
    return true;
  }
  if (final == 'i') {  // MC media copy: printer pass-through
    char selector = selectorByte(s);
    if (selector == '5') {
      openPrinterOutput();
    } else if (selector == '4') {
      closePrinterOutput(true);
    }
    return true;
  }
  if (final != 'h' && final != 'l') return false;
  // SM / RM: the byte before the final selects, and for the private modes the one before it.
  bool set = final == 'h';
  char selector = s.size() >= 3 ? s[s.size() - 2] : 0;
  char before = s.size() >= 4 ? s[s.size() - 3] : 0;
  if (selector == '1') {  // DECCKM cursor keys (also without "?")
    settings_.cursorKeys = set;
  } else if (selector == '4') {  // IRM insert mode
    modes_.insertMode = set;
  } else if (before == '?' && selector == '7') {  // DECAWM auto-wrap
    setWrap(set);
  } else if (before == '?' && selector == '5') {  // DECSCNM reverse screen
    if (set)
      setColours(settings_.reverseFg, settings_.reverseBg);
    else
      setColours(settings_.normalFg, settings_.normalBg);
  } else if (before == '?' && selector == '6') {  // DECOM origin mode
    modes_.originMode = set;
    applyRegion();
    screen.GotoXY(1, 1);
  } else if (before == '2' && selector == '0') {  // LNM new-line mode
    modes_.newLineMode = set;
  } else if (before == '?' && selector == '2' && !set) {  // DECANM: into VT52 mode
    modes_.vt52Mode = 1;
    modes_.vt52KeypadApp = 0;
    modes_.vt52Graphics = 0;
  }
  return true;
}

bool Vt102Emulation::reportCommand(char final, std::string_view s) {
  ui::TerminalScreen& screen = *ctx_.screen;
  char buffer[32];
  switch (final) {
    case 'c':  // DA device attributes: a VT102
      reply("\x1b[?1;2c");
      return true;
    case 'n': {  // DSR device status report
      char selector = selectorByte(s);
      if (selector == '6') {
        // Column 81 (just after the last one was written) is reported as 80, where the
        // terminal's cursor stands.
        int x = std::min(screen.WhereX(), ui::TerminalScreen::kCols);
        int length = std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dR", screen.WhereY(), x);
        reply(std::string_view(buffer, static_cast<std::size_t>(length)));
      } else if (selector == '5') {
        reply("\x1b[0n");
      }
      return true;
    }
    default:
      return false;
  }
}

// VT52 mode: most sequences are ESC and one letter; ESC Y takes two more bytes.
bool Vt102Emulation::vt52(std::string_view s) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  char command = s[1];
  if (command == 'Y') {  // direct cursor address: row, then column, each + 31
    if (s.size() < 4) return false;
    screen.GotoXY(static_cast<std::uint8_t>(s[3]) - 31, static_cast<std::uint8_t>(s[2]) - 31);
    return true;
  }
  if (s.size() > 2) return true;  // the byte after an unknown ESC x is consumed
  int x = std::min(screen.WhereX(), ui::TerminalScreen::kCols), y = screen.WhereY();
  switch (command) {
    case '<':  // back to ANSI mode
      modes_.vt52Mode = 0;
      return true;
    case 'A':  // cursor up
    case 'B':  // cursor down
      rec.reset();
      screen.GotoXY(x, command == 'A' ? y - 1 : y + 1);
      return true;
    case 'C':  // cursor right
    case 'D':  // cursor left
      screen.GotoXY(command == 'C' ? x + 1 : x - 1, y);
      rec.back(screen.WhereX() - 1);
      return true;
    case 'F':  // graphics on
    case 'G':  // graphics off
      modes_.vt52Graphics = command == 'F';
      return true;
    case 'H':  // cursor home
      rec.endLine();
      screen.GotoXY(1, 1);
      return true;
    case 'I':  // reverse line feed
      rec.reset();
      reverseIndex();
      return true;
    case 'J':  // erase to the end of the screen
      blankSpan(screen, screen.WhereX(), 80, screen.cursorRow());
      for (int r = screen.cursorRow() + 1; r <= screen.rows(); ++r) blankSpan(screen, 1, 80, r);
      return true;
    case 'K':  // erase to the end of the line
      blankSpan(screen, screen.WhereX(), 80, screen.cursorRow());
      return true;
    case 'Z':  // identify
      sendKeys("\x1b/Z");
      return true;
    case '=':  // keypad application
    case '>':  // keypad numeric
      modes_.vt52KeypadApp = command == '=';
      return true;
    case '^':
    case '_':
    case 'W':
    case 'X':
    case ']':
    case 'V':  // printer and other sequences the emulation ignores
      return true;
    default:
      return false;
  }
}

// --- Actions shared by several sequences ---------------------------------------------------

// RI: up one row, or the lines scroll down when the cursor stands at the top margin.
void Vt102Emulation::reverseIndex() {
  ui::TerminalScreen& screen = *ctx_.screen;
  int r = screen.WhereY();
  bool atTop;
  if (regionTop_ == -1) {
    atTop = r == 1;
    if (atTop) screen.ScrollDown(1, 24, 1);
  } else if (modes_.originMode) {
    atTop = r == 1;
    if (atTop) screen.ScrollDown(regionTop_, regionBottom_, 1);
  } else {
    atTop = r == regionTop_;
    if (atTop) screen.ScrollDown(regionTop_, regionBottom_, 1);
  }
  if (!atTop) screen.GotoXY(screen.WhereX(), r - 1);
}

void Vt102Emulation::saveCursor() {
  ui::TerminalScreen& screen = *ctx_.screen;
  saved_.attribute = screen.Attribute();
  saved_.column = screen.WhereX();
  saved_.row = screen.WhereY();
  saved_.shiftState = modes_.shiftState;
  saved_.g0Set = modes_.g0Set;
  saved_.g1Set = modes_.g1Set;
  saved_.originMode = modes_.originMode;
  saved_.scrollEndOfLine = settings_.scrollEndOfLine;
}

// Before any ESC 7 the saved state is all zero, as the terminal's memory starts out.
void Vt102Emulation::restoreCursor() {
  ui::TerminalScreen& screen = *ctx_.screen;
  screen.SetAttribute(saved_.attribute);
  modes_.shiftState = saved_.shiftState;
  modes_.g0Set = saved_.g0Set;
  modes_.g1Set = saved_.g1Set;
  modes_.originMode = saved_.originMode;
  setWrap(saved_.scrollEndOfLine);
  applyRegion();
  screen.GotoXY(saved_.column, saved_.row);
}

void Vt102Emulation::resetTerminal() {
  ui::TerminalScreen& screen = *ctx_.screen;
  screen.Flush();
  ctx_.recorder->endLine();
  setColours(settings_.normalFg, settings_.normalBg);
  screen.Clear();
  // Only the remembered region is forgotten; the screen keeps its own.
  regionTop_ = regionBottom_ = -1;
  settings_.tabStops = vt102TabStops(false);
}

void Vt102Emulation::setWrap(int on) {
  settings_.scrollEndOfLine = static_cast<std::int16_t>(on ? 1 : 0);
  ctx_.screen->SetAutoWrap(on ? 1 : 0);
  ctx_.recorder->setWrap(on != 0);
}

void Vt102Emulation::applyRegion() {
  if (regionTop_ > 0 && regionBottom_ > 0)
    ctx_.screen->SetRegion(regionTop_, regionBottom_, modes_.originMode);
}

void Vt102Emulation::setColours(int fg, int bg) {
  sgr_.foreground = fg;
  sgr_.background = bg;
  ctx_.screen->SetForeground(fg & 0x0F);
  ctx_.screen->SetBackground(bg & 0x07);
}

SgrColours Vt102Emulation::colours() const {
  SgrColours c;
  c.normalFg = settings_.normalFg;
  c.normalBg = settings_.normalBg;
  c.underlineFg = settings_.underlineFg;
  c.underlineBg = settings_.underlineBg;
  c.reverseFg = settings_.reverseFg;
  c.reverseBg = settings_.reverseBg;
  // Bold shows in its own pair of colours.
  c.boldFg = std::max<int>(settings_.boldFg, 0);
  c.boldBg = std::max<int>(settings_.boldBg, 0);
  return c;
}

// --- Printer -------------------------------------------------------------------------------

// The text of a pass-through is a job of the print queue: the display never waits for the
// printer, and what the queue cannot take is dropped there. Pass-through stays on while the
// queue refuses a job, so the remote side's print text is never shown; only a printer that
// cannot be found at all leaves pass-through off.
void Vt102Emulation::setPrinterOpener(PrinterOpener opener) {
  closePrinterOutput(false);
  bool any = static_cast<bool>(opener);
  ownQueue_ = std::make_unique<record::PrintQueue>(std::move(opener), [any] { return any; });
  queue_ = ownQueue_.get();
}

record::PrintQueue& Vt102Emulation::printQueue() {
  return queue_ ? *queue_ : record::printQueue();
}

void Vt102Emulation::openPrinterOutput() {
  closePrinterOutput(false);
  if (!printQueue().available()) return;
  printQueue().begin();
  printing_ = true;
}

void Vt102Emulation::closePrinterOutput(bool finish) {
  if (!printing_) return;
  printing_ = false;
  printQueue().end(finish ? "\r" : "");
}

}  // namespace emul
