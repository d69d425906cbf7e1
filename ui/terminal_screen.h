// The terminal screen: the array of cells the emulations draw on, with a cursor, an attribute,
// a scroll region and an origin mode. Writers change the array; a copier (the screen thread, or
// a writer that calls Flush) puts the changed cells and the cursor on the console.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace ui {

class TerminalScreen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kMaxRows = 50;
  // A receive backlog at or above this many bytes leaves all copying to the screen thread.
  static constexpr std::size_t kPromptBacklog = 2048;

  TerminalScreen() = default;
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Allocates rows x 80 cells (unless some are allocated), attribute 7, clears and shows the
  // whole screen; the region becomes the whole screen. The first call also turns origin mode and
  // auto-wrap on.
  void Create(int rows);
  // Frees the cells so that the next Create allocates at its new height.
  void Release();
  // Every cell a space in the current attribute; cursor to (1, 1). Region and modes stay.
  void Clear();
  // Moves the cursor (1-based, relative to the region in origin mode), clamped.
  void GotoXY(int x, int y);
  // The cursor column, 1..81 (81: the last column was just written).
  int WhereX() const;
  // The cursor row, relative to the region top in origin mode.
  int WhereY() const;
  // Writes text (code page 437; ends at a NUL) with CR, LF and BS handling and auto-wrap.
  void Write(std::string_view text);
  void Write(const char* text) { Write(std::string_view(text ? text : "")); }
  // Foreground 0..15; bit 4 of c becomes the blink bit.
  void SetForeground(int c);
  // Background 0..7.
  void SetBackground(int c);
  void SetAttribute(int a);
  std::uint8_t Attribute() const;
  void SetAutoWrap(int flag);
  // Stores the region (absolute rows, clipped to 1 <= top <= bottom <= rows) and the origin
  // mode; the cursor does not move.
  void SetRegion(int top, int bottom, int origin);
  // Scrolls rows top..bottom up (down) n rows, blanks coming in; clipped to the screen.
  void ScrollUp(int top, int bottom, int n);
  void ScrollDown(int top, int bottom, int n);
  // Deletes (inserts) n lines at the cursor row when it lies inside the region.
  void DeleteLines(int n);
  void InsertLines(int n);
  // Deletes (inserts) n characters at the cursor in its row.
  void DeleteChars(int n);
  void InsertChars(int n);
  // Copies the changed cells and the cursor to the console.
  void Flush();
  // True while some changed cells have not been copied.
  bool HasPending() const;
  // Waits up to limit until there are changed cells or a cursor move to show; whether there
  // are. The screen thread blocks here while the screen is idle.
  bool WaitForWork(platform::Millis limit);

  // --- Accessors for the seamless state and the emulations --------------------------------
  int rows() const { return rows_; }
  // The cells, row by row from the top (rows() x 80); empty before Create. Writing through this
  // pointer bypasses the change tracking: use loadCells to replace the contents.
  platform::Cell* cells() { return cells_.data(); }
  const platform::Cell* cells() const { return cells_.data(); }
  platform::Cell cellAt(int x, int y) const;  // 1-based; a blank cell outside the screen
  // A copy of the cells as bytes (character, attribute), rows() x 160 bytes.
  std::vector<std::uint8_t> saveCells() const;
  // Replaces the cells from bytes (character, attribute pairs); shorter input leaves the rest,
  // longer input is cut. The whole screen is marked changed.
  void loadCells(const std::uint8_t* bytes, std::size_t length);
  int regionTop() const { return top_; }
  int regionBottom() const { return bottom_; }
  int originMode() const { return origin_; }
  int autoWrap() const { return autoWrap_; }
  // The cursor row counted from the top of the screen, whatever the origin mode.
  int cursorRow() const { return y_.load(std::memory_order_relaxed); }
  // Places the cursor at absolute (x 1..81, y 1..rows), ignoring origin mode (state restore).
  void placeCursor(int x, int y);

  // The probe for the receive backlog in bytes; the port code installs it. Until then the
  // backlog reads as empty.
  void setBacklogProbe(std::function<std::size_t()> probe);

 private:
  // The writer side of the hand-over with the copier.
  void beginChange();
  void endChange(int first, int last);  // cell indices touched; first < 0 for none
  void endRows(int top, int bottom) { endChange((top - 1) * kCols, bottom * kCols - 1); }
  // Counts a writer in (waiting while a copy runs) and out (waking a copy that waits).
  void enterWriter();
  void leaveWriter();
  // Widens the changed range (as a counted writer); true when it was empty.
  bool widen(int first, int last);
  void wakeCopier();
  // Unbracketed cell work.
  void scrollUpCells(int top, int bottom, int n);
  void scrollDownCells(int top, int bottom, int n);
  void blankRows(int top, int bottom);
  // Line-feed check after the cursor row grew by one; true when it scrolled.
  bool lineFeedCheck();
  std::size_t backlog();

  std::vector<platform::Cell> cells_;
  int rows_ = 0;
  std::uint8_t attr_ = 7;
  std::atomic<int> x_{1}, y_{1};
  int top_ = 1, bottom_ = 1;
  int origin_ = 0, autoWrap_ = 0;
  bool created_ = false;
  // The cursor last given to the console (0 = not yet shown).
  std::atomic<int> shownX_{0}, shownY_{0};

  // Hand-over: updateIdle_ is posted while no copy runs; writerIdle is "writers_ == 0". A
  // writer counts itself in and then looks at updateIdle_; the copier clears updateIdle_ and
  // then waits for writers_ to reach 0 (both in one total order), so that a cell is stored
  // without a lock while no copy runs. The lock serves the waits and their wake-ups.
  mutable std::mutex sync_;
  std::condition_variable syncCv_;
  std::atomic<bool> updateIdle_{true};
  std::atomic<int> writers_{0};
  std::atomic<int> first_{-1}, last_{-1};  // changed range as cell indices; -1 when empty

  std::mutex probeMutex_;
  std::function<std::size_t()> probe_;
};

// The one terminal screen of the program.
TerminalScreen& terminalScreen();

}  // namespace ui
