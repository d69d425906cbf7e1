// The console: an 80-column text screen of code page 437 cells with PC attributes, a text window,
// a text attribute, a cursor with a shape, rectangle save and restore, and a queue of PC key
// codes. It keeps its own cell buffer; a backend shows that buffer on a real terminal (ncursesw)
// or keeps it in memory for tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace platform {

// A key press: scan code x 256 + character code, 0 = no key.
using KeyCode = std::uint16_t;

// One screen cell: a code page 437 character and a PC attribute (bits 0-3 foreground,
// bits 4-6 background, bit 7 blink).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Hidden, Underline, Block };

// A rectangle of screen cells, 1-based and inclusive.
struct Rect {
  int left = 1, top = 1, right = 80, bottom = 25;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
  bool operator==(const Rect&) const = default;
};

// What a backend is shown of the console.
struct ConsoleFrame {
  int rows = 25;
  int cols = 80;
  std::vector<Cell> cells;  // rows x cols
  int cursorRow = 0;        // 0-based
  int cursorCol = 0;
  CursorShape shape = CursorShape::Underline;
};

class Console;

// Shows the console somewhere. The console calls changed() after every change; the backend
// decides when to look (snapshot()).
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Called once when the backend is attached to a console.
  virtual void attach(Console* console) { console_ = console; }
  // The cells, the cursor or the mode changed.
  virtual void changed() {}
  // The terminal bell.
  virtual void beep() {}
  // The terminal's title.
  virtual void setTitle(const std::string&) {}
  // Gives the user's terminal back (before a shell or an external program) and takes it again.
  virtual void suspend() {}
  virtual void resume() {}
  // Shows everything again (after suspend or resize).
  virtual void redrawAll() { changed(); }
  // Stops drawing and puts the user's terminal back for good.
  virtual void shutdown() {}

 protected:
  Console* console_ = nullptr;
};

class Console {
 public:
  explicit Console(std::unique_ptr<ConsoleBackend> backend = nullptr);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Text mode -------------------------------------------------------------------------
  int rows() const;
  int cols() const { return 80; }
  // Switches to 80 x rows (25, 43 or 50); the window becomes the whole screen, the screen is
  // cleared in the text attribute and the cursor goes to the top left.
  void setMode(int rows);

  // --- Window, attribute, cursor ---------------------------------------------------------
  // Sets the text window (screen coordinates, clipped to the screen); the cursor goes to its
  // top left.
  void window(int left, int top, int right, int bottom);
  Rect getWindow() const;
  void textAttr(std::uint8_t attr);
  std::uint8_t getTextAttr() const;
  void textColor(int fg);       // foreground 0..15 and bit 4 as blink; background kept
  void textBackground(int bg);  // background 0..7; foreground kept
  // Cursor in window coordinates (1-based), clamped to the window.
  void gotoXY(int x, int y);
  int whereX() const;
  int whereY() const;
  // Cursor in 0-based screen coordinates, as the display service takes it. A position outside
  // the screen is refused and the cursor stays where it was.
  void setCursorAbs(int row, int col);
  int cursorRowAbs() const;
  int cursorColAbs() const;
  void setCursorShape(CursorShape shape);
  CursorShape cursorShape() const;
  // Whether writing past the window's last cell scrolls it (on by default).
  void setWrapScroll(bool on);
  bool wrapScroll() const;

  // --- Writing in the window --------------------------------------------------------------
  // One character with console semantics: CR to the window's left edge, LF one row down
  // (scrolling the window at its bottom), BS one left, BEL rings; anything else is stored at the
  // cursor in the text attribute and the cursor advances, wrapping at the window's right edge.
  void putChar(std::uint8_t c);
  void putText(std::string_view cp437);
  // Clears the window to spaces in the text attribute; cursor to its top left.
  void clearWindow();
  // Clears from the cursor to the window's right edge (last column included); no scroll.
  void clearEol();
  // Scrolls the window's rows up (or down when n < 0) by |n|, filling with blanks.
  void scrollWindow(int n);

  // --- Cells (screen coordinates) ---------------------------------------------------------
  Cell cellAt(int x, int y) const;  // 1-based; a blank cell outside the screen
  // Copies the cells of r (clipped to the screen) into out, row by row. False when r lies
  // wholly outside the screen.
  bool readRect(const Rect& r, std::vector<Cell>& out) const;
  // Writes cells (row by row, r.width() x r.height()) into r; parts outside the screen are
  // dropped.
  void writeRect(const Rect& r, const std::vector<Cell>& cells);
  // Writes a run of cells from 0-based (row, col) onwards, flowing into the next rows; what
  // lies past the end of the screen is dropped.
  void writeCells(int row, int col, const Cell* cells, std::size_t count);
  // Writes text at screen position (x, y) in attr without moving the cursor.
  void writeAt(int x, int y, std::string_view cp437, std::uint8_t attr);
  // Changes the attributes of the cells of r (clipped), characters kept.
  void setRectAttr(const Rect& r, std::uint8_t attr);
  // The characters of screen row y (1-based) as code page 437 bytes.
  std::string rowText(int y) const;
  // A whole copy of what is shown.
  ConsoleFrame snapshot() const;

  // --- Keyboard ---------------------------------------------------------------------------
  // Adds a key at the end of the queue (input decoders and tests), unless the key filter takes
  // it first.
  void pushKey(KeyCode key);
  // Sees every key as it arrives, before it is queued; a filter that returns true keeps the key
  // out of the queue (Ctrl-C halting a busy script). An empty function removes it.
  void setKeyFilter(std::function<bool(KeyCode)> filter);
  void pushKeys(const std::vector<KeyCode>& keys);
  // The key waiting, without taking it; 0 when none.
  KeyCode peekKey();
  // Waits for a key and takes it.
  KeyCode readKey();
  // Waits up to d for a key; 0 when none came.
  KeyCode readKeyFor(Millis d);
  // Waits up to d for a key to be queued, without taking it; whether one is there.
  bool waitKeyFor(Millis d);
  // The console library's character read: a key's character; for a key without a character,
  // 0 first and its scan code on the next call.
  int getCh();
  // Drops every queued key.
  void flushKeys();
  std::size_t keysQueued();

  // --- Terminal ---------------------------------------------------------------------------
  void beep();
  void setTitle(const std::string& title);
  void suspend();
  void resume();
  void redrawAll();
  void shutdown();
  ConsoleBackend* backend() { return backend_.get(); }

 private:
  void notify();
  void scrollRectLocked(const Rect& r, int n, std::uint8_t attr);
  void putCharLocked(std::uint8_t c);
  Cell& at(int x, int y) { return cells_[(y - 1) * 80 + (x - 1)]; }
  const Cell& at(int x, int y) const { return cells_[(y - 1) * 80 + (x - 1)]; }

  mutable std::recursive_mutex mutex_;
  std::unique_ptr<ConsoleBackend> backend_;
  int rows_ = 25;
  std::vector<Cell> cells_;
  Rect window_;
  std::uint8_t attr_ = 7;
  int curX_ = 1, curY_ = 1;  // screen coordinates, 1-based
  CursorShape shape_ = CursorShape::Underline;
  bool wrapScroll_ = true;

  std::mutex keyMutex_;
  std::condition_variable keyCv_;
  std::deque<KeyCode> keys_;
  std::function<bool(KeyCode)> keyFilter_;
  int pendingScan_ = -1;  // getCh: scan code owed after a 0
};

// The console in force. Until something installs one, a console with no backend (in memory).
Console& console();
// Installs c (owned by the caller) as the console in force; nullptr puts the default back.
void setConsole(Console* c);

}  // namespace platform
