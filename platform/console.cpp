/*
 * Keeps an 80-column cell grid, a text window, an attribute and a cursor under a recursive mutex,
 * and a key queue under a separate mutex and condition variable. Each screen change updates state
 * under the lock and then calls notify(), which reaches the backend's changed() while the lock is
 * still held; the recursion lets the backend call snapshot() from there. Window calls take 1-based
 * window coordinates, and the Abs calls and snapshot take 0-based screen ones. Timed key waits go
 * through clock(), so a fake clock can run them out.
 */
#include "platform/console.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {
constexpr int kCols = 80;

int clampInt(int v, int lo, int hi) {
  return std::max(lo, std::min(hi, v));
}
}  // namespace

Console::Console(std::unique_ptr<ConsoleBackend> backend) : backend_(std::move(backend)) {
  cells_.assign(rows_ * kCols, Cell{});
  window_ = Rect{1, 1, kCols, rows_};
  // Attached only after the cells and window exist, so a backend that takes a snapshot right away
  // sees a full screen.
  if (backend_) backend_->attach(this);
}

// The backend stops (its threads read this console) before the cells go away.
Console::~Console() {
  if (backend_) backend_->shutdown();
}

void Console::notify() {
  if (backend_) backend_->changed();
}

int Console::rows() const {
  std::lock_guard g(mutex_);
  return rows_;
}

void Console::setMode(int rows) {
  {
    std::lock_guard g(mutex_);
    // Any count from 1 to 50 is accepted, for example 30 gives 30 rows; the new cells take the
    // current text attribute.
    rows_ = clampInt(rows, 1, 50);
    cells_.assign(rows_ * kCols, Cell{' ', attr_});
    window_ = Rect{1, 1, kCols, rows_};
    curX_ = curY_ = 1;
  }
  // Called after the locked block ends, once the new buffer and window are in place.
  redrawAll();
}

void Console::window(int left, int top, int right, int bottom) {
  std::lock_guard g(mutex_);
  left = clampInt(left, 1, kCols);
  // Right is raised to left and bottom to top, so the window always holds at least one cell:
  // window(70,1,60,25) gives columns 70..70.
  right = clampInt(right, left, kCols);
  top = clampInt(top, 1, rows_);
  bottom = clampInt(bottom, top, rows_);
  window_ = Rect{left, top, right, bottom};
  curX_ = left;
  curY_ = top;
  notify();
}

Rect Console::getWindow() const {
  std::lock_guard g(mutex_);
  return window_;
}

void Console::textAttr(std::uint8_t attr) {
  std::lock_guard g(mutex_);
  attr_ = attr;
}

std::uint8_t Console::getTextAttr() const {
  std::lock_guard g(mutex_);
  return attr_;
}

void Console::textColor(int fg) {
  std::lock_guard g(mutex_);
  // Keeps the background bits and moves fg bit 4 to blink: attr 0x17 with textColor(0x1E) gives
  // 0x10|0x0E|0x80 = 0x9E.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (fg & 0x0F) | ((fg & 0x10) ? 0x80 : 0));
}

void Console::textBackground(int bg) {
  std::lock_guard g(mutex_);
  // Only the low three bits of bg are used, so textBackground(1) on 0x0E gives 0x1E and
  // textBackground(8) clears the background.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((bg << 4) & 0x70));
}

void Console::gotoXY(int x, int y) {
  std::lock_guard g(mutex_);
  // Window x 5 with left edge 11 gives screen column 15; x 0 or below clamps to 11.
  curX_ = clampInt(window_.left + x - 1, window_.left, window_.right);
  curY_ = clampInt(window_.top + y - 1, window_.top, window_.bottom);
  notify();
}

int Console::whereX() const {
  std::lock_guard g(mutex_);
  return curX_ - window_.left + 1;
}

int Console::whereY() const {
  std::lock_guard g(mutex_);
  return curY_ - window_.top + 1;
}

void Console::setCursorAbs(int row, int col) {
  std::lock_guard g(mutex_);
  if (row < 0 || row >= rows_ || col < 0 || col >= kCols) return;
  curY_ = row + 1;
  curX_ = col + 1;
  notify();
}

int Console::cursorRowAbs() const {
  std::lock_guard g(mutex_);
  return curY_ - 1;
}

int Console::cursorColAbs() const {
  std::lock_guard g(mutex_);
  return curX_ - 1;
}

void Console::setCursorShape(CursorShape shape) {
  std::lock_guard g(mutex_);
  shape_ = shape;
  notify();
}

CursorShape Console::cursorShape() const {
  std::lock_guard g(mutex_);
  return shape_;
}

void Console::setWrapScroll(bool on) {
  std::lock_guard g(mutex_);
  wrapScroll_ = on;
}

bool Console::wrapScroll() const {
  std::lock_guard g(mutex_);
  return wrapScroll_;
}

void Console::scrollRectLocked(const Rect& r, int n, std::uint8_t attr) {
  int h = r.height();
  if (n == 0 || h <= 0) return;
  // The shift is capped at the window height, so scrolling 30 rows in a 25-row window blanks all
  // of it.
  int count = std::min(std::abs(n), h);
  if (n > 0) {
    // Moving rows up copies from the top down and moving them down copies from the bottom up, so
    // each source row is read before it is overwritten.
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x)
        at(x, y) = (y + count <= r.bottom) ? at(x, y + count) : Cell{' ', attr};
  } else {
    for (int y = r.bottom; y >= r.top; --y)
      for (int x = r.left; x <= r.right; ++x)
        at(x, y) = (y - count >= r.top) ? at(x, y - count) : Cell{' ', attr};
  }
}

void Console::putCharLocked(std::uint8_t c) {
  // At the window's bottom with scrolling off, a line feed leaves the cursor on the last row.
  auto lineFeed = [&] {
    if (curY_ < window_.bottom) {
      ++curY_;
    } else if (wrapScroll_) {
      scrollRectLocked(window_, 1, attr_);
    }
  };
  switch (c) {
    case '\r':
      curX_ = window_.left;
      return;
    case '\n':
      lineFeed();
      return;
    case '\b':
      if (curX_ > window_.left) --curX_;
      return;
    case '\a':
      if (backend_) backend_->beep();
      return;
    default:
      break;
  }
  // Control codes other than the four handled above are stored as cells and show as their glyphs.
  at(curX_, curY_) = Cell{c, attr_};
  if (curX_ < window_.right) {
    ++curX_;
  } else if (wrapScroll_) {
    curX_ = window_.left;
    lineFeed();
  }
  // Without scrolling the cursor stays on the window's last column and the next character
  // overwrites it.
}

void Console::putChar(std::uint8_t c) {
  std::lock_guard g(mutex_);
  putCharLocked(c);
  notify();
}

void Console::putText(std::string_view cp437) {
  std::lock_guard g(mutex_);
  // A single notify covers the whole text, not one per character.
  for (char ch : cp437) putCharLocked(static_cast<std::uint8_t>(ch));
  notify();
}

void Console::clearWindow() {
  std::lock_guard g(mutex_);
  for (int y = window_.top; y <= window_.bottom; ++y)
    for (int x = window_.left; x <= window_.right; ++x) at(x, y) = Cell{' ', attr_};
  curX_ = window_.left;
  curY_ = window_.top;
  notify();
}

void Console::clearEol() {
  std::lock_guard g(mutex_);
  // The cursor does not move.
  for (int x = curX_; x <= window_.right; ++x) at(x, curY_) = Cell{' ', attr_};
  notify();
}

void Console::scrollWindow(int n) {
  std::lock_guard g(mutex_);
  scrollRectLocked(window_, n, attr_);
  notify();
}

Cell Console::cellAt(int x, int y) const {
  std::lock_guard g(mutex_);
  // A position off the screen gives a default Cell, a space in attribute 7.
  if (x < 1 || x > kCols || y < 1 || y > rows_) return Cell{};
  return at(x, y);
}

bool Console::readRect(const Rect& r, std::vector<Cell>& out) const {
  std::lock_guard g(mutex_);
  out.clear();
  // Only a rectangle wholly off the screen or empty is refused. A partial overlap puts blank cells
  // in the off-screen places, so out holds width times height cells in the row order writeRect
  // reads.
  if (r.right < 1 || r.left > kCols || r.bottom < 1 || r.top > rows_ || r.width() <= 0 ||
      r.height() <= 0)
    return false;
  out.reserve(static_cast<std::size_t>(r.width()) * r.height());
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x)
      out.push_back((x >= 1 && x <= kCols && y >= 1 && y <= rows_) ? at(x, y) : Cell{});
  return true;
}

void Console::writeRect(const Rect& r, const std::vector<Cell>& cells) {
  std::lock_guard g(mutex_);
  std::size_t i = 0;
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x, ++i) {
      // A short vector ends the write; cells past r's size are ignored.
      if (i >= cells.size()) break;
      if (x >= 1 && x <= kCols && y >= 1 && y <= rows_) at(x, y) = cells[i];
    }
  notify();
}

void Console::writeCells(int row, int col, const Cell* cells, std::size_t count) {
  std::lock_guard g(mutex_);
  if (row < 0 || col < 0 || col >= kCols) return;
  // Row-major index. From row 0, column 78, four cells fill columns 78 and 79 and then columns 0
  // and 1 of row 1; a row past the screen gives an index past the buffer, so nothing is written.
  std::size_t pos = static_cast<std::size_t>(row) * kCols + col;
  for (std::size_t i = 0; i < count && pos < cells_.size(); ++i, ++pos) cells_[pos] = cells[i];
  notify();
}

void Console::writeAt(int x, int y, std::string_view cp437, std::uint8_t attr) {
  std::lock_guard g(mutex_);
  if (y < 1 || y > rows_) return;
  for (char ch : cp437) {
    // x advances even off the screen, so text starting at x = -2 shows from its fourth character
    // in column 1.
    if (x >= 1 && x <= kCols) at(x, y) = Cell{static_cast<std::uint8_t>(ch), attr};
    ++x;
  }
  notify();
}

void Console::setRectAttr(const Rect& r, std::uint8_t attr) {
  std::lock_guard g(mutex_);
  // Clips r to the screen first, so a rectangle partly off the screen changes only its visible
  // cells.
  for (int y = std::max(1, r.top); y <= std::min(rows_, r.bottom); ++y)
    for (int x = std::max(1, r.left); x <= std::min(kCols, r.right); ++x) at(x, y).attr = attr;
  notify();
}

std::string Console::rowText(int y) const {
  std::lock_guard g(mutex_);
  std::string s;
  if (y < 1 || y > rows_) return s;
  for (int x = 1; x <= kCols; ++x) s.push_back(static_cast<char>(at(x, y).ch));
  return s;
}

ConsoleFrame Console::snapshot() const {
  std::lock_guard g(mutex_);
  ConsoleFrame f;
  f.rows = rows_;
  f.cols = kCols;
  // A full copy taken under the lock, so the backend can read it afterwards without holding the
  // console.
  f.cells = cells_;
  f.cursorRow = curY_ - 1;
  f.cursorCol = curX_ - 1;
  f.shape = shape_;
  return f;
}

void Console::setKeyFilter(std::function<bool(KeyCode)> filter) {
  std::lock_guard g(keyMutex_);
  keyFilter_ = std::move(filter);
}

void Console::pushKey(KeyCode key) {
  std::function<bool(KeyCode)> filter;
  {
    std::lock_guard g(keyMutex_);
    // The filter is copied under the lock and called outside it, so it can call pushKey or
    // setKeyFilter without blocking on the non-recursive keyMutex_.
    filter = keyFilter_;
  }
  if (filter && filter(key)) return;
  {
    std::lock_guard g(keyMutex_);
    keys_.push_back(key);
  }
  // Every waiter is woken after the queue lock is released.
  keyCv_.notify_all();
}

void Console::pushKeys(const std::vector<KeyCode>& keys) {
  for (KeyCode k : keys) pushKey(k);
}

KeyCode Console::peekKey() {
  std::lock_guard g(keyMutex_);
  return keys_.empty() ? 0 : keys_.front();
}

KeyCode Console::readKey() {
  std::unique_lock lock(keyMutex_);
  // Waits on the real condition variable with no time limit, without going through clock().
  keyCv_.wait(lock, [&] { return !keys_.empty(); });
  KeyCode k = keys_.front();
  keys_.pop_front();
  return k;
}

KeyCode Console::readKeyFor(Millis d) {
  std::unique_lock lock(keyMutex_);
  // When the wait times out the result is 0, the same as no key.
  if (!clock().waitFor(lock, keyCv_, d, [&] { return !keys_.empty(); })) return 0;
  KeyCode k = keys_.front();
  keys_.pop_front();
  return k;
}

bool Console::waitKeyFor(Millis d) {
  std::unique_lock lock(keyMutex_);
  return clock().waitFor(lock, keyCv_, d, [&] { return !keys_.empty(); });
}

// A key 0x4800 (character 0, scan 0x48) gives 0 and then 0x48 on the next call; 0x1C0D gives 0x0D
// and owes nothing.
int Console::getCh() {
  {
    std::lock_guard g(keyMutex_);
    if (pendingScan_ >= 0) {
      int s = pendingScan_;
      pendingScan_ = -1;
      return s;
    }
  }
  KeyCode k = readKey();
  int ch = k & 0xFF;
  if (ch == 0) {
    std::lock_guard g(keyMutex_);
    pendingScan_ = k >> 8;
  }
  return ch;
}

void Console::flushKeys() {
  std::lock_guard g(keyMutex_);
  keys_.clear();
  // The scan code still owed by getCh is dropped as well.
  pendingScan_ = -1;
}

std::size_t Console::keysQueued() {
  std::lock_guard g(keyMutex_);
  return keys_.size();
}

void Console::beep() {
  if (backend_) backend_->beep();
}

void Console::setTitle(const std::string& title) {
  if (backend_) backend_->setTitle(title);
}

void Console::suspend() {
  if (backend_) backend_->suspend();
}

void Console::resume() {
  if (backend_) backend_->resume();
}

void Console::redrawAll() {
  if (backend_) backend_->redrawAll();
}

void Console::shutdown() {
  if (backend_) backend_->shutdown();
}

namespace {
Console& defaultConsole() {
  // Built on first use, with no backend.
  static Console c;
  return c;
}
std::atomic<Console*> currentConsole{nullptr};
}  // namespace

Console& console() {
  Console* c = currentConsole.load();
  // Falls back to the default console while nothing is installed or after setConsole(nullptr).
  return c ? *c : defaultConsole();
}

void setConsole(Console* c) {
  currentConsole.store(c);
}

}  // namespace platform
