/*
 * Tests the in-memory console: wrapping and scrolling inside a window, writing with scrolling off,
 * saving and restoring a cell rectangle at the screen corner, and extended keys read in two steps.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

using platform::Cell;
using platform::Console;
using platform::Rect;

TEST(Console, PutTextWrapsAndScrollsInsideWindow) {
  Console c;
  c.window(2, 2, 5, 3);
  c.putText("abcdefghij");
  // 4 columns x 2 rows: "abcd" "efgh" then scroll, "ij" on the last row.
  EXPECT_EQ(c.rowText(2).substr(1, 4), "efgh");
  EXPECT_EQ(c.rowText(3).substr(1, 4), "ij  ");
  // The cursor is reported relative to the window's top-left corner (2,2), so after "ij" it is at
  // column 3 of window row 2.
  EXPECT_EQ(c.whereX(), 3);
  EXPECT_EQ(c.whereY(), 2);
}

TEST(Console, NoScrollOverwritesLastCell) {
  Console c;
  c.window(1, 1, 3, 1);
  c.setWrapScroll(false);
  // With scrolling off, "abc" fills the only row, then X and Y each overwrite the last cell,
  // leaving "abY".
  c.putText("abcXY");
  EXPECT_EQ(c.rowText(1).substr(0, 3), "abY");
}

TEST(Console, RectSaveRestoreAndClip) {
  Console c;
  c.writeAt(79, 25, "xy", 0x1F);
  std::vector<Cell> saved;
  ASSERT_TRUE(c.readRect(Rect{79, 25, 82, 26}, saved));
  EXPECT_EQ(saved.size(), 8u);
  c.clearWindow();
  c.writeRect(Rect{79, 25, 82, 26}, saved);
  EXPECT_EQ(c.cellAt(79, 25), (Cell{'x', 0x1F}));
  EXPECT_EQ(c.cellAt(80, 25), (Cell{'y', 0x1F}));
}

TEST(Console, GetChGivesZeroThenScan) {
  Console c;
  c.pushKeys({0x3B00, 0x1E61});
  EXPECT_EQ(c.getCh(), 0);
  EXPECT_EQ(c.getCh(), 0x3B);
  EXPECT_EQ(c.getCh(), 'a');
}
