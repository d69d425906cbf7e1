/*
 * Checks TerminalScreen, an 80-column cell buffer with a scrolling region, origin and autowrap
 * modes, a current attribute and a pending range of changed cells that Flush copies to the
 * installed console. It also checks ScreenThread, which does that copying from its own thread.
 * Most tests are tables whose cases each run on a fresh screen, comparing rows as trimmed text.
 * ScreenTest installs an in-memory console and a fake clock around each test, while the
 * ScreenConcurrency tests install their own console and clear it again before returning. Screen
 * coordinates are 1-based; the console cursor is read 0-based.
 */
#include "ui/terminal_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "ui/screen_thread.h"

using platform::Cell;
using platform::Console;
using ui::TerminalScreen;

namespace {

// Row y of the screen as text, trailing blanks cut.
std::string rowOf(const TerminalScreen& s, int y) {
  std::string r;
  // Only the character byte of each cell is kept; attributes are checked separately through Cell
  // comparisons.
  for (int x = 1; x <= 80; ++x) r += static_cast<char>(s.cellAt(x, y).ch);
  // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
  // the empty string the expected screens use for blank rows.
  return r.substr(0, r.find_last_not_of(' ') + 1);
}

std::vector<std::string> rowsOf(const TerminalScreen& s) {
  std::vector<std::string> out;
  for (int y = 1; y <= s.rows(); ++y) out.push_back(rowOf(s, y));
  return out;
}

// The whole screen, one row per line, for failure messages.
std::string dump(const TerminalScreen& s) {
  std::string out;
  for (int y = 1; y <= s.rows(); ++y) out += "|" + rowOf(s, y) + "\n";
  return out;
}

// Each test gets its own console (25 rows, in memory) and a fake clock.
class ScreenTest : public ::testing::Test {
 protected:
  // The console goes in before any screen is created, since Create already copies the whole screen
  // to it.
  void SetUp() override {
    platform::setConsole(&console);
    platform::setClock(&clock);
  }
  // Cleared in reverse order so neither global still points at the fixture's members once they are
  // destroyed.
  void TearDown() override {
    platform::setClock(nullptr);
    platform::setConsole(nullptr);
  }
  // A screen of n rows whose rows start with 'A', 'B', ... and the cursor at (1, 1).
  void lettered(TerminalScreen& s, int n) {
    s.Create(n);
    // Create leaves origin mode on; this resets the region to the full screen with origin mode
    // off, so every case starts from absolute addressing.
    s.SetRegion(1, n, 0);
    for (int y = 1; y <= n; ++y) {
      s.GotoXY(1, y);
      // Row 1 gets 'A' and row 4 gets 'D', each in column 1, so any later shift shows which row
      // moved where.
      s.Write(std::string(1, static_cast<char>('A' + y - 1)));
    }
    s.GotoXY(1, 1);
  }
  Console console;
  platform::FakeClock clock;
};

}  // namespace

// --- Write ----------------------------------------------------------------------------------

struct WriteCase {
  const char* name;
  int top, bottom, origin, wrap;  // region (absolute) and modes, on a lettered 4-row screen
  int x, y;                       // absolute start
  std::string text;
  std::vector<std::string> screen;
  int endX, endY;  // WhereX, absolute row
};

TEST_F(ScreenTest, WriteTable) {
  const std::string row80(80, 'x');
  // Several cases turn on column 81: after the 80th character the cursor waits at 81, and only the
  // next character wraps it to column 2 of the next row. With autowrap off that character
  // overwrites column 80 and the cursor stays at 81. LF keeps the column, so from (3, 4) q lands
  // at column 3 and WhereX ends at 4.
  const std::vector<WriteCase> cases = {
      {"80 chars leave x at 81", 1, 4, 0, 1, 1, 1, row80, {row80, "B", "C", "D"}, 81, 1},
      {"81st char wraps", 1, 4, 0, 1, 1, 1, row80 + "Z", {row80, "Z", "C", "D"}, 2, 2},
      {"81st char overwrites col 80 without wrap",
       1,
       4,
       0,
       0,
       1,
       1,
       row80 + "Z",
       {std::string(79, 'x') + "Z", "B", "C", "D"},
       81,
       1},
      {"wrap on the last row scrolls", 1, 4, 0, 1, 1, 4, row80 + "Z", {"B", "C", row80, "Z"}, 2, 4},
      {"LF at bottom scrolls", 1, 4, 0, 1, 3, 4, "\nq", {"B", "C", "D", "  q"}, 4, 4},
      {"LF at region bottom scrolls the region only",
       2,
       3,
       0,
       1,
       1,
       3,
       "\nq",
       {"A", "C", "q", "D"},
       2,
       3},
      {"LF below the region never scrolls",
       1,
       2,
       0,
       1,
       1,
       3,
       "\n\n\nq",
       {"A", "B", "C", "q"},
       2,
       4},
      {"LF above the region just moves", 3, 4, 0, 1, 1, 1, "\nq", {"A", "q", "C", "D"}, 2, 2},
      {"origin mode: LF at region bottom scrolls",
       2,
       3,
       1,
       1,
       1,
       3,
       "\nq",
       {"A", "C", "q", "D"},
       2,
       3},
      {"origin mode: cursor below region is pulled in",
       1,
       2,
       1,
       1,
       1,
       4,
       "\nq",
       {"B", "q", "C", "D"},
       2,
       2},
      {"BS stops at column 1", 1, 4, 0, 1, 1, 1, "ab\b\b\bc", {"cb", "B", "C", "D"}, 2, 1},
      {"CR returns to column 1", 1, 4, 0, 1, 5, 2, "xy\rz", {"A", "z   xy", "C", "D"}, 2, 2},
      {"NUL ends the text",
       1,
       4,
       0,
       1,
       1,
       1,
       std::string("ab\0cd", 5),
       {"ab", "B", "C", "D"},
       3,
       1},
  };
  for (const auto& c : cases) {
    TerminalScreen s;
    lettered(s, 4);
    s.SetAutoWrap(c.wrap);
    // The cursor is placed before the region is set so a case can start outside the region. In the
    // origin case starting on row 4 under region 1 to 2, the expectations show it pulled up to row
    // 2, where the LF scrolls the region.
    s.placeCursor(c.x, c.y);
    s.SetRegion(c.top, c.bottom, c.origin);
    // Trace for the below-region case: from row 3 under region 1 to 2, the first LF moves to row
    // 4, and the next two stay there without scrolling, so only q changes the screen.
    s.Write(c.text);
    EXPECT_EQ(rowsOf(s), c.screen) << c.name << "\n" << dump(s);
    EXPECT_EQ(s.WhereX(), c.endX) << c.name;
    // cursorRow is the absolute row, unlike WhereY, which counts from the region top in origin
    // mode.
    EXPECT_EQ(s.cursorRow(), c.endY) << c.name;
  }
}

TEST_F(ScreenTest, WriteStoresTheCurrentAttribute) {
  TerminalScreen s;
  s.Create(3);
  s.SetAttribute(0x1E);
  s.Write("a");
  EXPECT_EQ(s.cellAt(1, 1), (Cell{'a', 0x1E}));
  // Blank rows that scroll in take the current attribute too.
  s.SetAttribute(0x4F);
  s.GotoXY(1, 3);
  s.Write("\n");
  // Column 40 of row 3 was never written; it belongs to the row scrolled in, so its attribute can
  // only come from the attribute current at the scroll.
  EXPECT_EQ(s.cellAt(40, 3), (Cell{' ', 0x4F}));
}

// --- Cursor ---------------------------------------------------------------------------------

TEST_F(ScreenTest, GotoXYClampsAndFollowsOriginMode) {
  struct Case {
    int top, bottom, origin, x, y;
    int whereX, whereY, absY;
  };
  // x clamps to 1..80 (90 gives 80, not 81) and y to the screen height, with INT_MIN and INT_MAX
  // handled without overflow. In origin mode, (7, 2) with region 2 to 4 reaches absolute row 3,
  // while without origin mode it reaches row 2.
  const Case cases[] = {
      {1, 6, 0, 0, 999, 1, 6, 6}, {1, 6, 0, 90, -4, 80, 1, 1}, {1, 6, 0, INT_MIN, INT_MAX, 1, 6, 6},
      {2, 4, 1, 1, 1, 1, 1, 2},    // origin: (1, 1) is the region's top row
      {2, 4, 1, 0, 999, 1, 3, 4},  // origin: no further than the region bottom
      {2, 4, 1, 7, 2, 7, 2, 3},   {2, 4, 0, 7, 2, 7, 2, 2},
  };
  for (const auto& c : cases) {
    TerminalScreen s;
    s.Create(6);
    s.SetRegion(c.top, c.bottom, c.origin);
    s.GotoXY(c.x, c.y);
    EXPECT_EQ(s.WhereX(), c.whereX) << "GotoXY(" << c.x << "," << c.y << ") origin " << c.origin;
    EXPECT_EQ(s.WhereY(), c.whereY) << "GotoXY(" << c.x << "," << c.y << ") origin " << c.origin;
    EXPECT_EQ(s.cursorRow(), c.absY) << "GotoXY(" << c.x << "," << c.y << ") origin " << c.origin;
  }
}

// --- Attribute ------------------------------------------------------------------------------

TEST_F(ScreenTest, AttributeOperations) {
  struct Case {
    const char* name;
    int start;
    void (TerminalScreen::*op)(int);
    int arg;
    int expect;
  };
  // The byte holds the foreground in the low nibble, the background in bits 4 to 6 and blink in
  // bit 7. SetForeground maps bit 4 of its argument to blink, so 0x1E on 0x07 gives 0x8E.
  // SetBackground keeps three bits, so 0x0F on 0x07 gives 0x77.
  const Case cases[] = {
      {"fg bit 4 becomes blink", 0x07, &TerminalScreen::SetForeground, 0x1E, 0x8E},
      {"fg drops old blink, keeps bg", 0xC7, &TerminalScreen::SetForeground, 0x0E, 0x4E},
      {"bg keeps fg and blink", 0x8F, &TerminalScreen::SetBackground, 0x0C, 0xCF},
      {"bg is 3 bits", 0x07, &TerminalScreen::SetBackground, 0x0F, 0x77},
      {"attribute takes the low byte", 0x07, &TerminalScreen::SetAttribute, 0x1234, 0x34},
  };
  for (const auto& c : cases) {
    TerminalScreen s;
    s.Create(2);
    s.SetAttribute(c.start);
    (s.*c.op)(c.arg);
    EXPECT_EQ(s.Attribute(), c.expect) << c.name;
  }
}

// --- Life cycle -----------------------------------------------------------------------------

TEST_F(ScreenTest, ClearKeepsRegionAndModes) {
  TerminalScreen s;
  s.Create(5);
  s.SetRegion(2, 4, 1);
  s.SetAutoWrap(0);
  s.SetAttribute(0x17);
  s.GotoXY(3, 2);
  s.Write("hello");
  // Clear blanks every cell in the current attribute and puts the cursor at column 1, absolute row
  // 1, even though origin mode is on with region top 2.
  s.Clear();
  EXPECT_EQ(s.regionTop(), 2);
  EXPECT_EQ(s.regionBottom(), 4);
  EXPECT_EQ(s.originMode(), 1);
  EXPECT_EQ(s.autoWrap(), 0);
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.cursorRow(), 1);
  for (int y = 1; y <= 5; ++y) EXPECT_EQ(s.cellAt(80, y), (Cell{' ', 0x17}));
}

TEST_F(ScreenTest, CreateSetsModesOnlyTheFirstTime) {
  TerminalScreen s;
  s.Create(5);
  EXPECT_EQ(s.originMode(), 1);
  EXPECT_EQ(s.autoWrap(), 1);
  s.SetRegion(2, 3, 0);
  s.SetAutoWrap(0);
  s.SetAttribute(0x1F);
  // On a screen that still holds cells, Create keeps the old height of 5.
  s.Create(9);  // cells allocated: the height stays
  EXPECT_EQ(s.rows(), 5);
  s.Release();
  // After Release, Create allocates 9 rows and resets the region and the attribute (to 7). Origin
  // mode and autowrap keep their earlier values, so only the first Create turns them on.
  s.Create(9);
  EXPECT_EQ(s.rows(), 9);
  EXPECT_EQ(s.regionTop(), 1);
  EXPECT_EQ(s.regionBottom(), 9);
  EXPECT_EQ(s.originMode(), 0);
  EXPECT_EQ(s.autoWrap(), 0);
  EXPECT_EQ(s.Attribute(), 7);
}

TEST_F(ScreenTest, OperationsBeforeCreateAreHarmless) {
  TerminalScreen s;
  // On a screen with no cells, none of these calls may mark anything pending, and cellAt still
  // gives a default Cell.
  s.Write("abc\n\n");
  s.ScrollUp(1, 25, 1);
  s.DeleteChars(3);
  s.InsertChars(3);
  s.Flush();
  EXPECT_FALSE(s.HasPending());
  EXPECT_EQ(s.cellAt(1, 1), Cell{});
}

// --- Line operations ------------------------------------------------------------------------

TEST_F(ScreenTest, LineOperations) {
  struct Case {
    const char* name;
    std::function<void(TerminalScreen&)> op;
    std::vector<std::string> screen;
  };
  // Scroll arguments are clipped to the screen: a bottom of 999 becomes 5, a top of -5 becomes 1,
  // and a count larger than the span blanks all of it. A top above the bottom or a negative count
  // moves nothing.
  const std::vector<Case> cases = {
      {"ScrollUp inside", [](TerminalScreen& s) { s.ScrollUp(2, 4, 1); }, {"A", "C", "D", "", "E"}},
      {"ScrollDown by 2",
       [](TerminalScreen& s) { s.ScrollDown(2, 4, 2); },
       {"A", "", "", "B", "E"}},
      {"ScrollUp more than the height",
       [](TerminalScreen& s) { s.ScrollUp(1, 5, 100); },
       {"", "", "", "", ""}},
      {"ScrollUp bottom beyond rows is clipped",
       [](TerminalScreen& s) { s.ScrollUp(3, 999, 1); },
       {"A", "B", "D", "E", ""}},
      {"ScrollDown with hostile arguments",
       [](TerminalScreen& s) { s.ScrollDown(-5, 99, 1); },
       {"", "A", "B", "C", "D"}},
      {"top above bottom does nothing",
       [](TerminalScreen& s) { s.ScrollUp(4, 2, 1); },
       {"A", "B", "C", "D", "E"}},
      {"negative count moves nothing",
       [](TerminalScreen& s) { s.ScrollDown(1, 5, -3); },
       {"A", "B", "C", "D", "E"}},
      {"DeleteLines at the cursor",
       [](TerminalScreen& s) {
         s.SetRegion(2, 4, 0);
         s.GotoXY(1, 3);
         // DeleteLines scrolls from the cursor row to the region bottom: D moves to row 3, row 4
         // goes blank, and E below the region stays.
         s.DeleteLines(1);
       },
       {"A", "B", "D", "", "E"}},
      {"InsertLines at the cursor",
       [](TerminalScreen& s) {
         s.SetRegion(2, 4, 0);
         s.GotoXY(1, 2);
         // Rows 2 and 3 move down inside the region, so D drops off the region bottom and row 2
         // becomes blank.
         s.InsertLines(1);
       },
       {"A", "", "B", "C", "E"}},
      {"line operations outside the region do nothing",
       [](TerminalScreen& s) {
         s.SetRegion(2, 3, 0);
         // Row 5 lies below region 2 to 3, so both line operations leave the screen as it was.
         s.GotoXY(1, 5);
         s.DeleteLines(1);
         s.InsertLines(1);
       },
       {"A", "B", "C", "D", "E"}},
  };
  for (const auto& c : cases) {
    TerminalScreen s;
    lettered(s, 5);
    c.op(s);
    EXPECT_EQ(rowsOf(s), c.screen) << c.name << "\n" << dump(s);
  }
}

TEST_F(ScreenTest, ScrollMarksWholeRowsEvenWithoutMoving) {
  TerminalScreen s;
  lettered(s, 5);
  s.Flush();
  // A count of 0 moves no line, yet rows 2 and 3 still become pending in full. The '#' row written
  // behind the screen's back shows that Flush rewrote all of row 2, including the blank at column
  // 2.
  s.ScrollUp(2, 3, 0);
  EXPECT_TRUE(s.HasPending());
  console.writeAt(1, 2, std::string(80, '#'), 7);
  s.Flush();
  EXPECT_EQ(console.rowText(2).substr(0, 2), "B ");
  EXPECT_EQ(console.rowText(3).substr(0, 1), "C");
}

// --- Character operations -------------------------------------------------------------------

TEST_F(ScreenTest, CharacterOperations) {
  std::string abc;
  // '!' plus 0 to 79 stays printable, so every column differs and a shift by any amount shows.
  for (int i = 0; i < 80; ++i) abc += static_cast<char>('!' + i);  // 80 distinct characters
  struct Case {
    const char* name;
    int x;
    void (TerminalScreen::*op)(int);
    int n;
    std::string row;
  };
  // At column 81 the operations differ: DeleteChars acts on column 80 and blanks it, while
  // InsertChars changes nothing. Counts past the row end stop at column 80.
  const Case cases[] = {
      {"delete 2 at col 3", 3, &TerminalScreen::DeleteChars, 2,
       abc.substr(0, 2) + abc.substr(4) + "  "},
      {"delete all from col 79", 79, &TerminalScreen::DeleteChars, 1000, abc.substr(0, 78) + "  "},
      {"delete at col 81 blanks only col 80", 81, &TerminalScreen::DeleteChars, 3,
       abc.substr(0, 79) + " "},
      {"insert 2 at col 3", 3, &TerminalScreen::InsertChars, 2,
       abc.substr(0, 2) + "  " + abc.substr(2, 76)},
      {"insert at col 80", 80, &TerminalScreen::InsertChars, 5, abc.substr(0, 79) + " "},
      {"insert at col 81 changes nothing", 81, &TerminalScreen::InsertChars, 2, abc},
      {"negative count changes nothing", 5, &TerminalScreen::DeleteChars, -4, abc},
  };
  for (const auto& c : cases) {
    TerminalScreen s;
    s.Create(3);
    // With autowrap off the 80 characters leave the cursor at column 81 of row 2 instead of
    // wrapping to row 3.
    s.SetAutoWrap(0);
    s.GotoXY(1, 2);
    s.Write(abc);
    // GotoXY clamps x to 80, so placeCursor is what puts the cursor on column 81 for those cases.
    s.placeCursor(c.x, 2);
    (s.*c.op)(c.n);
    std::string row;
    for (int x = 1; x <= 80; ++x) row += static_cast<char>(s.cellAt(x, 2).ch);
    EXPECT_EQ(row, c.row) << c.name;
    EXPECT_EQ(s.WhereX(), c.x) << c.name;
  }
}

// --- Flush ----------------------------------------------------------------------------------

TEST_F(ScreenTest, FlushCopiesExactlyTheChangedRange) {
  TerminalScreen s;
  s.Create(24);
  // Create has already copied the whole screen, so nothing is pending before the console is
  // overwritten with '#' in attribute 0x70.
  EXPECT_FALSE(s.HasPending());
  // Create showed everything; now mark the console so that untouched cells show.
  for (int y = 1; y <= 25; ++y) console.writeAt(1, y, std::string(80, '#'), 0x70);

  s.GotoXY(2, 3);
  s.Write("a");
  s.GotoXY(6, 3);
  s.Write("b");
  s.GotoXY(80, 5);
  // The pending range is one run in reading order from the first to the last changed cell. The
  // blanks between a and b and all of rows 4 and 5 are rewritten, while column 1 of row 3 and the
  // rest of row 6 keep their '#'.
  s.Write("xy");  // wraps: the range runs from row 3 col 2 to row 6 col 1
  EXPECT_TRUE(s.HasPending());
  s.Flush();
  EXPECT_FALSE(s.HasPending());
  EXPECT_EQ(console.rowText(2), std::string(80, '#'));
  EXPECT_EQ(console.rowText(3), "#a   b" + std::string(74, ' '));
  EXPECT_EQ(console.rowText(4), std::string(80, ' '));
  EXPECT_EQ(console.rowText(5), std::string(79, ' ') + "x");
  EXPECT_EQ(console.rowText(6), "y" + std::string(79, '#'));
  EXPECT_EQ(console.cellAt(2, 3), (Cell{'a', 7}));
  EXPECT_EQ(console.cellAt(1, 3).attr, 0x70);

  // Nothing changed: nothing is written.
  console.writeAt(1, 3, "#", 0x70);
  // With nothing pending, Flush writes no cell, so the '#' put back at column 1 survives.
  s.Flush();
  EXPECT_EQ(console.cellAt(1, 3).ch, '#');
}

TEST_F(ScreenTest, FlushMovesTheCursorOnlyWhenItMoved) {
  TerminalScreen s;
  s.Create(24);
  // The console cursor is 0-based: (1, 1) reads as row 0, column 0, and GotoXY(10, 5) later shows
  // as row 4, column 9.
  EXPECT_EQ(console.cursorRowAbs(), 0);
  EXPECT_EQ(console.cursorColAbs(), 0);

  s.GotoXY(10, 5);
  s.Flush();
  EXPECT_EQ(console.cursorRowAbs(), 4);
  EXPECT_EQ(console.cursorColAbs(), 9);

  // Someone else moves the console cursor; a change of cells alone leaves it there.
  console.setCursorAbs(20, 20);
  s.ScrollUp(1, 3, 1);
  s.Flush();
  // The screen cursor has not moved since the last Flush, so only the scrolled rows are copied and
  // the console cursor stays where it was put.
  EXPECT_EQ(console.cursorRowAbs(), 20);
  EXPECT_EQ(console.cursorColAbs(), 20);

  // Column 81 cannot be shown: the console keeps the cursor where it was.
  s.GotoXY(1, 7);
  s.Write(std::string(80, 'q'));
  s.Flush();
  EXPECT_EQ(console.cursorRowAbs(), 20);
  // Column 81 cannot be shown, so (20, 20) stays until the CR brings the cursor to column 1 of row
  // 7, shown as (6, 0).
  EXPECT_EQ(console.cursorColAbs(), 20);
  s.Write("\r");
  s.Flush();
  EXPECT_EQ(console.cursorRowAbs(), 6);
  EXPECT_EQ(console.cursorColAbs(), 0);
}

TEST_F(ScreenTest, ScrollingWriteShowsThePromptUnlessBacklogged) {
  struct Case {
    const char* name;
    std::size_t backlog;
    int startY;
    std::string text;
    bool shown;  // the last row is on the console without a Flush of our own
  };
  // A Write that scrolls, by LF or by wrapping on the last row, copies to the console itself when
  // the backlog probe reports less than 2048, leaving nothing pending. A backlog of 2048 or more,
  // or a Write that does not scroll, leaves the copy to the screen thread.
  const Case cases[] = {
      {"scrolled, no backlog: shown at once", 0, 5, "\nlogin: ", true},
      {"a wrap that scrolls counts too", 0, 5, std::string(80, '-') + ">", true},
      {"no scroll: left to the screen thread", 0, 4, "\nlogin: ", false},
      {"backlog of 2048: left to the screen thread", 2048, 5, "\nlogin: ", false},
      {"backlog of 2047: shown at once", 2047, 5, "\nlogin: ", true},
  };
  for (const auto& c : cases) {
    TerminalScreen s;
    s.Create(5);
    s.SetRegion(1, 5, 0);
    s.setBacklogProbe([&c] { return c.backlog; });
    s.GotoXY(1, c.startY);
    s.Write(c.text);
    EXPECT_EQ(s.HasPending(), !c.shown) << c.name;
    std::string shownRow = console.rowText(5);
    shownRow = shownRow.substr(0, shownRow.find_last_not_of(' ') + 1);
    EXPECT_EQ(shownRow == rowOf(s, 5), c.shown) << c.name << "\n" << dump(s);
  }
}

TEST_F(ScreenTest, SavedCellsLoadBackAndShow) {
  TerminalScreen a;
  a.Create(4);
  a.SetAttribute(0x1F);
  a.GotoXY(3, 4);
  a.Write("saved");
  std::vector<std::uint8_t> bytes = a.saveCells();
  // Each row is 80 cells of two bytes, character then attribute, so the cell at (3, 4) starts at
  // offset 3 * 160 + 2 * 2.
  ASSERT_EQ(bytes.size(), 4u * 160);
  EXPECT_EQ(bytes[3 * 160 + 2 * 2], 's');
  EXPECT_EQ(bytes[3 * 160 + 2 * 2 + 1], 0x1F);

  TerminalScreen b;
  b.Create(4);
  // Bytes beyond the 4 * 160 the screen holds are ignored. Loading marks the cells pending, so the
  // next Flush shows them.
  b.loadCells(bytes.data(), bytes.size() + 7);  // longer input is cut
  EXPECT_EQ(rowsOf(b), rowsOf(a));
  b.Flush();
  EXPECT_EQ(console.rowText(4).substr(0, 7), "  saved");
  EXPECT_EQ(console.cellAt(3, 4).attr, 0x1F);
}

// --- Writers and the screen thread together -------------------------------------------------

TEST(ScreenConcurrency, WriterAndScreenThreadEndWithConsoleEqualToScreen) {
  Console console;
  platform::setConsole(&console);
  TerminalScreen s;
  s.Create(24);
  // A backlog of 4096 is above the 2048 threshold, so no Write copies for itself and every cell
  // reaching the console goes through the screen thread.
  s.setBacklogProbe([] { return std::size_t{4096}; });  // leave all copying to the thread
  ui::Gate gate(true);
  ui::ScreenThread thread;
  thread.start(s, &gate);

  std::atomic<bool> done{false};
  // The writer mixes colours, CR LF scrolling, InsertChars and ScrollDown so the thread's copies
  // race with every kind of change.
  std::thread writer([&] {
    unsigned n = 0;
    while (!done) {
      char line[64];
      std::snprintf(line, sizeof line, "line %u\r\n", n++);
      s.SetForeground(static_cast<int>(n % 16));
      s.Write(line);
      if (n % 7 == 0) s.InsertChars(3);
      if (n % 11 == 0) s.ScrollDown(2, 20, 1);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  done = true;
  writer.join();
  // Polls up to 500 times at 2 ms for the thread to empty the pending range before it is stopped.
  for (int i = 0; i < 500 && s.HasPending(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // cursor of the last cycle
  thread.stop();

  EXPECT_FALSE(s.HasPending());
  // Every console cell, attribute included, must equal the screen's, so no change made during a
  // copy may be lost.
  for (int y = 1; y <= 24; ++y)
    for (int x = 1; x <= 80; ++x)
      ASSERT_EQ(console.cellAt(x, y), s.cellAt(x, y)) << "cell " << x << "," << y << "\n"
                                                      << dump(s);
  // The console row is 0-based, while cursorRow is 1-based.
  EXPECT_EQ(console.cursorRowAbs(), s.cursorRow() - 1);
  EXPECT_GT(thread.cycles(), 5);
  platform::setConsole(nullptr);
}

TEST(ScreenConcurrency, ScreenThreadSleepsWhenIdleAndHoldsWhenSuspended) {
  Console console;
  platform::setConsole(&console);
  TerminalScreen s;
  s.Create(24);
  ui::Gate gate(false);  // a closed gate only paces
  ui::ScreenThread thread;
  thread.start(s, &gate);
  // Create left nothing pending, so the thread has nothing to copy for these 100 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  long idleCycles = thread.cycles();
  // With nothing to show the loop blocks until a change: a cycle or two, where a spinning loop
  // makes thousands and a merely paced one about fourteen.
  EXPECT_GE(idleCycles, 1);
  EXPECT_LE(idleCycles, 3);

  // Still copies while the gate is closed.
  s.Write("paced");
  for (int i = 0; i < 100 && s.HasPending(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(console.rowText(1).substr(0, 5), "paced");

  // While suspended, "held" stays pending and off the console until resume lets a later cycle copy
  // it.
  thread.suspend();
  s.GotoXY(1, 2);
  s.Write("held");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(console.rowText(2).substr(0, 4), "    ");
  EXPECT_TRUE(s.HasPending());
  thread.resume();
  for (int i = 0; i < 100 && s.HasPending(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(console.rowText(2).substr(0, 4), "held");
  thread.stop();
  platform::setConsole(nullptr);
}

// While a copy runs, a writer waits for it; the copy never sees half a change.
TEST(ScreenConcurrency, AChangeWaitsForTheCopyInProgress) {
  struct Probe : platform::ConsoleBackend {
    std::function<void()> onChange;
    void changed() override {
      // std::exchange clears onChange before calling the old hook, so the hook runs on the first
      // change notification only.
      if (onChange) std::exchange(onChange, nullptr)();
    }
  };
  auto owned = std::make_unique<Probe>();
  Probe* probe = owned.get();
  // The console owns the backend; probe is a raw pointer into it and stays valid while console
  // lives.
  Console console(std::move(owned));
  platform::setConsole(&console);
  TerminalScreen s;
  s.Create(5);

  std::atomic<bool> written{false};
  std::thread writer;
  // Starts true so the test also fails if the hook never runs.
  bool writtenDuringCopy = true;
  probe->onChange = [&] {  // runs inside Flush, while it copies
    writer = std::thread([&] {
      s.Write("z");
      written = true;
    });
    // The sleep gives the writer time to finish if Write did not wait for the copy; written still
    // being false shows the Write blocked until Flush returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    writtenDuringCopy = written;
  };
  s.Write("a");
  s.Flush();
  // The thread started inside the hook is joined after Flush returns, so it is never destroyed
  // while still joinable.
  writer.join();
  EXPECT_FALSE(writtenDuringCopy);
  EXPECT_TRUE(written);
  EXPECT_TRUE(s.HasPending());  // the writer's change waits for the next copy
  platform::setConsole(nullptr);
}
