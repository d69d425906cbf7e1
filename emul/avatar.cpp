#include "emul/avatar.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "emul/ansi.h"

namespace emul {

namespace {

// Avatar's ESC sequences: the ANSI table without index, next line and the scroll region.
const AnsiDialect kAvatarDialect{false, false, true, &ansiColours};

constexpr std::uint8_t kCtrlV = 22, kCtrlY = 25, kEsc = 27;

}  // namespace

AvatarEmulation::AvatarEmulation(EmulationContext& ctx, SgrState& sgr)
    : ctx_(ctx), engine_(ctx, sgr, kAvatarDialect) {}

int AvatarEmulation::start() {
  engine_.setWrap(1, false);  // the line recorder's wrap flag is left as it is
  return 0;
}

int AvatarEmulation::receiveByte(std::uint8_t raw, std::uint8_t translated) {
  ui::TerminalScreen& screen = *ctx_.screen;
  switch (state_) {
    case State::Normal:
      if (raw == kCtrlY) {
        state_ = State::RepeatChar;
        argCount_ = 0;
      } else if (raw == kCtrlV) {
        state_ = State::Command;
      } else if (raw == kEsc) {
        state_ = State::Escape;
        engine_.feed(raw);
      } else {
        text(translated);
      }
      break;
    case State::Escape:
      engine_.feed(raw);
      if (!engine_.inSequence()) state_ = State::Normal;
      break;
    case State::Command:
      command(raw);
      break;
    case State::Attribute:  // ^V^A a
      screen.SetAttribute(raw & 0x7F);
      state_ = State::Normal;
      break;
    case State::Position:  // ^V^H row column
      if (argument(raw, 2)) {
        screen.GotoXY(args_[1], args_[0]);
        state_ = State::Normal;
      }
      break;
    case State::ScrollUp:  // ^V^J and ^V^K: collected, no effect on the screen
    case State::ScrollDown:
      if (argument(raw, 5)) state_ = State::Normal;
      break;
    case State::ClearArea:  // ^V^L attribute rows columns
      if (argument(raw, 3)) {
        state_ = State::Normal;
        area(args_[0], ' ', args_[1], args_[2]);
      }
      break;
    case State::FillArea:  // ^V^M attribute character rows columns
      if (argument(raw, 4)) {
        state_ = State::Normal;
        area(args_[0], static_cast<char>(args_[1]), args_[2], args_[3]);
      }
      break;
    case State::PatternLength:
      if (raw != 0) {  // a 0 is no length: the next byte is read as the length instead
        patternLength_ = raw;
        patternPosition_ = 0;
        state_ = State::Pattern;
      }
      break;
    case State::Pattern:
      pattern_[static_cast<std::size_t>(patternPosition_++)] = static_cast<char>(raw);
      pattern_[static_cast<std::size_t>(patternPosition_)] = 0;
      if (patternPosition_ == patternLength_) state_ = State::PatternCount;
      break;
    case State::PatternCount:
      state_ = State::Normal;
      replayPattern(raw);
      break;
    case State::RepeatChar:  // ^Y character count
      if (argument(raw, 2)) {
        state_ = State::Normal;
        if (args_[1] > 0 && affordable(args_[1])) {
          // Through the text writer, so control bytes act as they do there.
          std::string run(static_cast<std::size_t>(args_[1]), static_cast<char>(args_[0]));
          screen.Write(run);
        }
      }
      break;
  }
  return 1;
}

// The byte after ^V.
void AvatarEmulation::command(std::uint8_t code) {
  ui::TerminalScreen& screen = *ctx_.screen;
  argCount_ = 0;
  args_.fill(0);
  State next = State::Normal;
  switch (code) {
    case 1:  // ^V^A set attribute
      next = State::Attribute;
      break;
    case 2:  // ^V^B blink on
      screen.SetAttribute(screen.Attribute() | 0x80);
      break;
    case 3:  // ^V^C cursor up
      screen.GotoXY(screen.WhereX(), screen.WhereY() - 1);
      break;
    case 4:  // ^V^D cursor down
      screen.GotoXY(screen.WhereX(), screen.WhereY() + 1);
      break;
    case 5:  // ^V^E cursor left
      screen.GotoXY(screen.WhereX() - 1, screen.WhereY());
      break;
    case 6:  // ^V^F cursor right
      screen.GotoXY(screen.WhereX() + 1, screen.WhereY());
      break;
    case 7:  // ^V^G clear to end of line
      blankSpan(screen, screen.WhereX(), ui::TerminalScreen::kCols, screen.cursorRow());
      break;
    case 8:  // ^V^H cursor position
      next = State::Position;
      break;
    case 9:  // ^V^I: nothing
      break;
    case 10:  // ^V^J scroll area up (collected only)
      next = State::ScrollUp;
      break;
    case 11:  // ^V^K scroll area down (collected only)
      next = State::ScrollDown;
      break;
    case 12:  // ^V^L clear area
      next = State::ClearArea;
      break;
    case 13:  // ^V^M fill area
      next = State::FillArea;
      break;
    case 14:  // ^V^N delete character
      screen.DeleteChars(1);
      break;
    case 25:  // ^V^Y repeat pattern
      next = State::PatternLength;
      break;
    default:  // not a command: the next byte is read as a command code again
      next = State::Command;
      break;
  }
  state_ = next;
}

bool AvatarEmulation::argument(std::uint8_t b, int needed) {
  args_[static_cast<std::size_t>(argCount_++)] = b;
  return argCount_ >= needed;
}

// ^V^L and ^V^M: rows rows of columns characters from the cursor, in attribute; the cursor and
// the attribute come back afterwards. The area is cut to the screen first: a row never runs
// past column 80 onto the next line, and rows below the last one are not written again and
// again, so the work is at most one screen whatever the counts say.
void AvatarEmulation::area(int attribute, char fill, int rows, int columns) {
  ui::TerminalScreen& screen = *ctx_.screen;
  int x = screen.WhereX(), y = screen.WhereY();
  int left = std::min(x, ui::TerminalScreen::kCols);
  int lastRow =
      screen.originMode() ? screen.regionBottom() - screen.regionTop() + 1 : screen.rows();
  const int allRows = rows, lineFeeds = columns;
  rows = std::clamp(rows, 0, std::max(lastRow - y + 1, 0));
  columns = std::clamp(columns, 0, ui::TerminalScreen::kCols - left + 1);
  if (!affordable(static_cast<long>(rows) * columns)) return;
  auto b = static_cast<std::uint8_t>(fill);
  // A NUL, CR or BS fill draws nothing and moves only the cursor, which comes back anyway.
  if (rows == 0 || columns == 0 || b == 0 || b == '\r' || b == '\b') return;
  std::uint8_t saved = screen.Attribute();
  screen.SetAttribute(attribute);
  if (b == '\n') {
    // Line feeds scroll the region once the cursor has reached its bottom: as many scrolls as
    // every row's line feeds would make, in one step.
    int top = screen.regionTop(), bottom = screen.regionBottom();
    long scrolls = 0;
    for (int r = 0; r < allRows; ++r) {
      screen.GotoXY(x, y + r);
      int row = screen.cursorRow();
      if (row <= bottom) scrolls += std::max(0, lineFeeds - (bottom - row));
    }
    if (scrolls > 0)
      screen.ScrollUp(top, bottom, static_cast<int>(std::min<long>(scrolls, bottom - top + 1)));
  } else {
    std::string run(static_cast<std::size_t>(columns), fill);
    for (int r = 0; r < rows; ++r) {
      screen.GotoXY(x, y + r);
      screen.Write(run);
      areaCells_ += columns;
    }
  }
  screen.GotoXY(x, y);
  screen.SetAttribute(saved);
}

// Feeds the pattern (up to its first NUL) count times through receiveByte.
void AvatarEmulation::replayPattern(int count) {
  if (replayDepth_ >= kMaxPatternNesting) return;
  if (replayDepth_ == 0) replayBudget_ = kMaxReplayWork;
  // A nested ^V^Y collects its own pattern into pattern_: replay from a copy.
  std::array<char, 256> copy = pattern_;
  std::size_t length = std::strlen(copy.data());
  ++replayDepth_;
  for (int i = 0; i < count && replayBudget_ > 0; ++i) {
    for (std::size_t j = 0; j < length && replayBudget_ > 0; ++j, --replayBudget_) {
      auto b = static_cast<std::uint8_t>(copy[j]);
      receiveByte(b, b);
    }
  }
  --replayDepth_;
  if (replayDepth_ == 0) replayWork_ += kMaxReplayWork - std::max(replayBudget_, 0L);
}

bool AvatarEmulation::affordable(long cost) {
  if (replayDepth_ == 0) return true;
  if (replayBudget_ <= 0) return false;
  replayBudget_ -= cost;
  return true;
}

// In the normal state, bytes that start nothing (no ^Y, ^V or ESC) and are no control
// character once translated are plain text: a run of them is written in one go.
void AvatarEmulation::receiveRun(const std::uint8_t* raw, const std::uint8_t* translated,
                                 std::size_t n) {
  receiveInRuns(
      *this, ctx_, raw, translated, n, [this] { return state_ == State::Normal; },
      [](std::uint8_t r, std::uint8_t t) {
        return r != kCtrlY && r != kCtrlV && r != kEsc && t >= 32;
      });
}

void AvatarEmulation::text(std::uint8_t c) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  switch (c) {
    case 7:  // BEL
      bell();
      break;
    case 8:  // BS
      backspace();
      break;
    case 9:  // TAB: the line recorder is not told
      textTab(screen);
      break;
    case 0:
      break;
    default:
      writeRecordedText(screen, rec, c);
      break;
  }
}

}  // namespace emul
