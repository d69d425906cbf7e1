#include "ui/terminal_screen.h"

#include <algorithm>
#include <cstring>

namespace ui {

using platform::Cell;

static_assert(sizeof(Cell) == 2, "a screen cell is a character byte and an attribute byte");

namespace {

int clampInt(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// How often a scrolling Write tries to empty the changed range before leaving it to the screen
// thread (a second writer could otherwise keep it from ever being empty).
constexpr int kPromptFlushTries = 16;

}  // namespace

// --- Hand-over between writers and the copier ------------------------------------------------

// A change starts only while no copy runs; several writers may be inside at once.
void TerminalScreen::enterWriter() {
  for (;;) {
    writers_.fetch_add(1);
    if (updateIdle_.load()) return;
    leaveWriter();  // a copy is starting or running: wait for its end and try again
    std::unique_lock lock(sync_);
    syncCv_.wait(lock, [this] { return updateIdle_.load(); });
  }
}

void TerminalScreen::leaveWriter() {
  if (writers_.fetch_sub(1) == 1 && !updateIdle_.load()) wakeCopier();
}

void TerminalScreen::wakeCopier() {
  { std::lock_guard lock(sync_); }  // a waiter is either before its look or asleep
  syncCv_.notify_all();
}

void TerminalScreen::beginChange() {
  enterWriter();
}

// Ends a change and widens the changed range to cover cells first..last. The copier is woken
// only when it has something new to wait for: the first change since its last copy, or the
// last writer leaving while a copy waits to start.
void TerminalScreen::endChange(int first, int last) {
  const bool wake = widen(first, last);
  leaveWriter();
  if (wake) wakeCopier();
}

bool TerminalScreen::widen(int first, int last) {
  if (first < 0 || last < first) return false;
  int f = first_.load();
  const bool wasClean = f < 0;
  while ((f < 0 || first < f) && !first_.compare_exchange_weak(f, first)) {
  }
  int l = last_.load();
  while (last > l && !last_.compare_exchange_weak(l, last)) {
  }
  return wasClean;
}

// --- Life cycle --------------------------------------------------------------------------------

// Allocates and shows the screen; the modes are set only the first time.
void TerminalScreen::Create(int rows) {
  beginChange();
  if (cells_.empty()) {
    rows_ = clampInt(rows, 1, kMaxRows);
    cells_.assign(static_cast<std::size_t>(rows_) * kCols, Cell{' ', 7});
  }
  attr_ = 7;
  top_ = 1;
  bottom_ = rows_;
  if (!created_) {
    created_ = true;
    origin_ = 1;
    autoWrap_ = 1;
  }
  shownX_ = shownY_ = 0;
  endChange(-1, -1);
  Clear();
  Flush();
}

// Frees the cells; the modes survive for the next Create.
void TerminalScreen::Release() {
  beginChange();
  cells_.clear();
  cells_.shrink_to_fit();
  rows_ = 0;
  first_ = -1;
  last_ = -1;
  endChange(-1, -1);
}

// Blanks the whole screen in the current attribute and homes the cursor.
void TerminalScreen::Clear() {
  if (rows_ == 0) return;
  beginChange();
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attr_});
  endRows(1, rows_);
  x_ = 1;
  y_ = 1;
}

// --- Cursor ------------------------------------------------------------------------------------

void TerminalScreen::GotoXY(int x, int y) {
  int rows = std::max(rows_, 1);
  y = clampInt(y, 1, rows);
  x = clampInt(x, 1, kCols);
  if (origin_) y = std::min(y + top_ - 1, bottom_);
  x_ = x;
  y_ = y;
  syncCv_.notify_all();  // a cursor move alone is work for the screen thread
}

int TerminalScreen::WhereX() const {
  return x_;
}

int TerminalScreen::WhereY() const {
  return origin_ ? y_ - top_ + 1 : y_.load();
}

void TerminalScreen::placeCursor(int x, int y) {
  x_ = clampInt(x, 1, kCols + 1);
  y_ = clampInt(y, 1, std::max(rows_, 1));
  syncCv_.notify_all();
}

// --- Writing -----------------------------------------------------------------------------------

// Moves the cursor back into the region after a line feed, scrolling when it left the region
// through the bottom margin.
bool TerminalScreen::lineFeedCheck() {
  int y = y_;
  if (origin_) {
    if (y > bottom_) {
      ScrollUp(top_, bottom_, 1);
      y_ = bottom_;
      return true;
    }
    return false;
  }
  if (y - 1 == bottom_) {
    ScrollUp(top_, bottom_, 1);
    y_ = bottom_;
    return true;
  }
  if (y > rows_) y_ = rows_;  // below the region: stop at the last row, no scrolling
  return false;
}

void TerminalScreen::Write(std::string_view text) {
  if (rows_ == 0) return;
  bool scrolled = false;  // the latest line feed or wrap of this call scrolled
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    switch (b) {
      case 0:
        return;
      case 13:  // CR
        x_ = 1;
        continue;
      case 10:  // LF
        y_ = y_ + 1;
        scrolled = lineFeedCheck();
        continue;
      case 8:  // BS
        if (x_ > 1) x_ = x_ - 1;
        continue;
      default:
        break;
    }
    if (x_ > kCols) {
      if (autoWrap_) {
        x_ = 1;
        y_ = y_ + 1;
        scrolled = lineFeedCheck();
      } else {
        x_ = kCols;  // no wrap: the last column is overwritten
      }
    }
    // The characters that follow on this row go in as one change.
    std::size_t k = 1;
    const std::size_t room = static_cast<std::size_t>(kCols - x_ + 1);
    while (k < room && i + k < n) {
      auto next = static_cast<std::uint8_t>(text[i + k]);
      if (next == 0 || next == 13 || next == 10 || next == 8) break;
      ++k;
    }
    const int first = (y_ - 1) * kCols + (x_ - 1);
    enterWriter();
    for (std::size_t j = 0; j < k; ++j)
      cells_[static_cast<std::size_t>(first) + j] =
          Cell{static_cast<std::uint8_t>(text[i + j]), attr_};
    const bool wake = widen(first, first + static_cast<int>(k) - 1);
    leaveWriter();
    if (wake) wakeCopier();
    x_ = x_ + static_cast<int>(k);
    i += k - 1;
    // Right after a scroll (a new line with a prompt, typically) show the text at once, unless
    // a receive backlog is waiting: then the screen thread alone keeps up.
    if (scrolled && backlog() < kPromptBacklog) {
      for (int t = 0; t < kPromptFlushTries && HasPending(); ++t) Flush();
    }
  }
}

// --- Attribute and modes -----------------------------------------------------------------------

// The attribute belongs to the writers; the copier never reads it, so changing it needs no
// hand-over.
void TerminalScreen::SetForeground(int c) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (c & 0x0F) | ((c & 0x10) << 3));
}

void TerminalScreen::SetBackground(int c) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((c << 4) & 0x70));
}

void TerminalScreen::SetAttribute(int a) {
  attr_ = static_cast<std::uint8_t>(a & 0xFF);
}

std::uint8_t TerminalScreen::Attribute() const {
  return attr_;
}

void TerminalScreen::SetAutoWrap(int flag) {
  autoWrap_ = flag ? 1 : 0;
}

void TerminalScreen::SetRegion(int top, int bottom, int origin) {
  int rows = std::max(rows_, 1);
  top_ = clampInt(top, 1, rows);
  bottom_ = clampInt(bottom, top_, rows);
  origin_ = origin ? 1 : 0;
}

// --- Line operations ---------------------------------------------------------------------------

void TerminalScreen::blankRows(int top, int bottom) {
  std::fill(cells_.begin() + (top - 1) * kCols, cells_.begin() + bottom * kCols, Cell{' ', attr_});
}

// Rows top+1..bottom move up n rows; n blank rows come in at the bottom. Arguments are clipped.
void TerminalScreen::scrollUpCells(int top, int bottom, int n) {
  int height = bottom - top + 1;
  n = std::min(n, height);
  if (n <= 0) return;
  auto base = cells_.begin() + (top - 1) * kCols;
  std::copy(base + n * kCols, base + height * kCols, base);
  blankRows(bottom - n + 1, bottom);
}

// Rows top..bottom-1 move down n rows; n blank rows come in at the top.
void TerminalScreen::scrollDownCells(int top, int bottom, int n) {
  int height = bottom - top + 1;
  n = std::min(n, height);
  if (n <= 0) return;
  auto base = cells_.begin() + (top - 1) * kCols;
  std::copy_backward(base, base + (height - n) * kCols, base + height * kCols);
  blankRows(top, top + n - 1);
}

void TerminalScreen::ScrollUp(int top, int bottom, int n) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  if (rows_ == 0 || top > bottom) return;
  beginChange();
  scrollUpCells(top, bottom, n);
  endRows(top, bottom);  // marked changed even when n is 0
}

void TerminalScreen::ScrollDown(int top, int bottom, int n) {
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  if (rows_ == 0 || top > bottom) return;
  beginChange();
  scrollDownCells(top, bottom, n);
  endRows(top, bottom);
}

void TerminalScreen::DeleteLines(int n) {
  int y = y_;
  if (y >= top_ && y <= bottom_) ScrollUp(y, bottom_, n);
}

void TerminalScreen::InsertLines(int n) {
  int y = y_;
  if (y >= top_ && y <= bottom_) ScrollDown(y, bottom_, n);
}

// --- Character operations ----------------------------------------------------------------------

void TerminalScreen::DeleteChars(int n) {
  if (rows_ == 0) return;
  // At column 81 there is no cursor cell: only column 80 is blanked.
  int x = std::min(x_.load(), kCols);
  int y = y_;
  int span = kCols - x + 1;  // cells from the cursor to column 80
  n = clampInt(n, 0, span);
  beginChange();
  Cell* row = cells_.data() + (y - 1) * kCols;
  if (x_ > kCols) {
    if (n > 0) row[kCols - 1] = Cell{' ', attr_};
  } else if (n > 0) {
    std::copy(row + x - 1 + n, row + kCols, row + x - 1);
    std::fill(row + kCols - n, row + kCols, Cell{' ', attr_});
  }
  endRows(y, y);
}

void TerminalScreen::InsertChars(int n) {
  if (rows_ == 0) return;
  int x = x_;
  int y = y_;
  if (x > kCols) return;  // nothing to the right of the last column
  int span = kCols - x + 1;
  n = clampInt(n, 0, span);
  beginChange();
  Cell* row = cells_.data() + (y - 1) * kCols;
  if (n > 0) {
    std::copy_backward(row + x - 1, row + kCols - n, row + kCols);
    std::fill(row + x - 1, row + x - 1 + n, Cell{' ', attr_});
  }
  endRows(y, y);
}

// --- Copying to the console --------------------------------------------------------------------

void TerminalScreen::Flush() {
  std::unique_lock lock(sync_);
  // Another copy running: it shows our changes too.
  if (!platform::clock().waitFor(lock, syncCv_, platform::Millis(1),
                                 [this] { return updateIdle_.load(); }))
    return;
  updateIdle_ = false;  // from here no change starts
  syncCv_.wait(lock, [this] { return writers_.load() == 0; });
  int first = first_.exchange(-1), last = last_.exchange(-1);
  lock.unlock();

  if (rows_ > 0) {
    platform::Console& con = platform::console();
    int x = x_, y = y_;
    if (x != shownX_ || y != shownY_) {
      // Column 81 asks for 0-based column 80, which the console refuses: the cursor stays.
      con.setCursorAbs(y - 1, x - 1);
      shownX_ = x;
      shownY_ = y;
    }
    if (first >= 0) {
      con.writeCells(first / kCols, first % kCols, cells_.data() + first,
                     static_cast<std::size_t>(last - first + 1));
    }
  }

  lock.lock();
  updateIdle_ = true;
  syncCv_.notify_all();
}

bool TerminalScreen::WaitForWork(platform::Millis limit) {
  std::unique_lock lock(sync_);
  return platform::clock().waitFor(
      lock, syncCv_, limit, [this] { return first_ >= 0 || x_ != shownX_ || y_ != shownY_; });
}

bool TerminalScreen::HasPending() const {
  std::lock_guard lock(sync_);
  return first_ >= 0;
}

// --- Whole-screen access -----------------------------------------------------------------------

Cell TerminalScreen::cellAt(int x, int y) const {
  if (x < 1 || x > kCols || y < 1 || y > rows_) return Cell{};
  return cells_[(y - 1) * kCols + (x - 1)];
}

std::vector<std::uint8_t> TerminalScreen::saveCells() const {
  std::vector<std::uint8_t> bytes(cells_.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), cells_.data(), bytes.size());
  return bytes;
}

void TerminalScreen::loadCells(const std::uint8_t* bytes, std::size_t length) {
  if (rows_ == 0 || bytes == nullptr) return;
  beginChange();
  std::memcpy(cells_.data(), bytes, std::min(length / 2 * 2, cells_.size() * 2));
  endRows(1, rows_);
}

void TerminalScreen::setBacklogProbe(std::function<std::size_t()> probe) {
  std::lock_guard lock(probeMutex_);
  probe_ = std::move(probe);
}

std::size_t TerminalScreen::backlog() {
  std::lock_guard lock(probeMutex_);
  return probe_ ? probe_() : 0;
}

TerminalScreen& terminalScreen() {
  static TerminalScreen screen;
  return screen;
}

}  // namespace ui
