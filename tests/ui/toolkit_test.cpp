/*
 * Checks the text-mode toolkit against an in-memory console and a fake clock. It covers framed
 * windows whose shadows must be put back cell for cell, the limits on opening frames, number
 * formatting, the single-line editor and the prompt built on it, message boxes and timed waits,
 * the help line and the colour picker. Each test uses the fixture's console and clock, which SetUp
 * installs as the global ones along with fixed menu and status colours and insert mode off.
 * TearDown closes any frames left open and uninstalls both, so a failing test hands nothing on to
 * the next.
 */
#include "ui/toolkit.h"

#include <gtest/gtest.h>

#include "config/config_record.h"

using platform::Cell;
using platform::Console;
using platform::ConsoleFrame;
using platform::Rect;

namespace {

// The screen as text, one line per row, for failure messages.
std::string ScreenText(const Console& c) {
  std::string s;
  // Rows are numbered from 1, so the loop runs to rows() inclusive.
  for (int y = 1; y <= c.rows(); ++y) s += c.rowText(y) + "\n";
  return s;
}

// Every cell different from its neighbours, half of them in attribute 7.
void FillPattern(Console& c) {
  // With (x + y) as the key, horizontal and vertical neighbours always differ in both letter and
  // attribute, so any cell a frame moves or leaves dirty shows up in a comparison.
  for (int y = 1; y <= c.rows(); ++y)
    for (int x = 1; x <= 80; ++x)
      c.writeAt(x, y, std::string(1, static_cast<char>('A' + (x + y) % 26)),
                (x + y) % 2 ? 0x07 : 0x1E);
}

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setConsole(&con);
    platform::setClock(&clock);
    // The whole record is reset first so that colours set by an earlier test cannot leak into this
    // one.
    config::cfg = config::ConfigRecord{};
    config::cfg.colours.menuFg = 7;
    config::cfg.colours.menuBg = 1;
    config::cfg.colours.menuBorderFg = 15;
    config::cfg.colours.menuBorderBg = 1;
    config::cfg.colours.statusFg = 0;
    config::cfg.colours.statusBg = 3;
    // insertMode is global and EditLine keeps it between calls, so each test starts in overwrite
    // mode.
    ui::insertMode = false;
  }
  void TearDown() override {
    while (ui::FrameDepth() > 0) ui::CloseFrame();
    ui::SetPromptFilePicker(nullptr);
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
  }

  Console con;
  platform::FakeClock clock;
};

TEST_F(ToolkitTest, FrameDrawsBorderDarkensShadowAndRestoresExactly) {
  FillPattern(con);
  con.window(3, 3, 70, 20);
  con.textAttr(0x2A);
  con.gotoXY(5, 4);
  // The snapshot is taken after the window, attribute and cursor are set, so closing the frame
  // must restore these as well as the cells.
  const ConsoleFrame before = con.snapshot();

  // The inside is 14 on 1 and the border 15 on 4; with the background in the high nibble these
  // give 0x1E and 0x4F.
  ASSERT_TRUE(ui::OpenFrame(10, 5, 30, 10, 14, 1, 15, 4, "Test", true));
  const std::uint8_t frameAttr = 0x4F;
  // substr(9, 21) takes columns 10 to 30, the frame's full width: the corner, four border cells,
  // the title with a space on each side, and border cells up to the far corner.
  EXPECT_EQ(con.rowText(5).substr(9, 21),
            "\xD5\xCD\xCD\xCD\xCD Test \xCD" + std::string(8, '\xCD') + "\xB8")
      << ScreenText(con);
  EXPECT_EQ(con.rowText(10).substr(9, 21), "\xD4" + std::string(19, '\xCD') + "\xBE");
  for (int y = 6; y <= 9; ++y) {
    EXPECT_EQ(con.cellAt(10, y), (Cell{0xB3, frameAttr}));
    EXPECT_EQ(con.cellAt(30, y), (Cell{0xB3, frameAttr}));
  }
  EXPECT_EQ(con.cellAt(10, 5).attr, frameAttr);

  // Shadow: characters stay, attribute 7 turns 8 and any other turns 7.
  auto shadowed = [&](int x, int y) {
    // The snapshot is row-major with 80 columns, so cell (x, y) sits at (y - 1) * 80 + (x - 1).
    const Cell was = before.cells[(y - 1) * 80 + (x - 1)];
    EXPECT_EQ(con.cellAt(x, y), (Cell{was.ch, std::uint8_t(was.attr == 7 ? 8 : 7)}))
        << "at " << x << "," << y;
  };
  // The shadow is two columns to the right, rows 6 to 11 (one row lower than the frame), plus the
  // row below, columns 12 to 30 (two columns in from the left edge).
  for (int y = 6; y <= 11; ++y) shadowed(31, y), shadowed(32, y);
  for (int x = 12; x <= 30; ++x) shadowed(x, 11);
  // Cells next to the shadow are untouched.
  for (auto [x, y] : {std::pair{31, 5}, {33, 8}, {10, 11}, {11, 11}, {20, 12}})
    EXPECT_EQ(con.cellAt(x, y), before.cells[(y - 1) * 80 + (x - 1)]) << x << "," << y;

  // The inside is the window, cleared in the frame's colours, cursor at its top left.
  EXPECT_EQ(con.getWindow(), (Rect{11, 6, 29, 9}));
  // 0x1E is the frame's inside colour (14 on 1), not the 0x2A set before opening.
  EXPECT_EQ(con.getTextAttr(), 0x1E);
  EXPECT_EQ(con.cellAt(11, 6), (Cell{' ', 0x1E}));
  EXPECT_EQ(con.cellAt(29, 9), (Cell{' ', 0x1E}));
  EXPECT_EQ(con.whereX(), 1);
  EXPECT_EQ(con.whereY(), 1);

  // Text written inside the frame must disappear on close, which shows the saved cells are written
  // back rather than the inside just being cleared.
  con.putText("scribble");
  ui::CloseFrame();
  const ConsoleFrame after = con.snapshot();
  EXPECT_EQ(after.cells, before.cells) << ScreenText(con);
  EXPECT_EQ(after.cursorRow, before.cursorRow);
  EXPECT_EQ(after.cursorCol, before.cursorCol);
  EXPECT_EQ(con.getWindow(), (Rect{3, 3, 70, 20}));
  EXPECT_EQ(con.getTextAttr(), 0x2A);
}

TEST_F(ToolkitTest, FrameTitleTooLongIsCutAndTheCornerKept) {
  // The frame is 12 columns wide: corner, four border cells, a space, "A v", a space, one border
  // cell, corner. Only three title letters fit, and column 13 stays blank.
  ASSERT_TRUE(ui::OpenFrame(1, 1, 12, 4, 7, 0, 7, 0, "A very long title", false));
  EXPECT_EQ(con.rowText(1).substr(0, 13), "\xD5\xCD\xCD\xCD\xCD A v \xCD\xB8 ");
}

TEST_F(ToolkitTest, FramesBeyondTheLimitsAreRefusedWithoutDamage) {
  FillPattern(con);
  // Each frame is offset by one cell, so every save area holds a different region, including
  // earlier frames and shadows.
  for (int i = 0; i < ui::kMaxFrames; ++i)
    ASSERT_TRUE(ui::OpenFrame(2 + i, 2 + i, 20 + i, 8 + i, 7, 0, 7, 0, "F", true)) << i;
  ConsoleFrame stacked = con.snapshot();
  const Rect win = con.getWindow();
  // The refused open must leave the cells, the window and the depth exactly as they were.
  EXPECT_FALSE(ui::OpenFrame(40, 2, 60, 8, 7, 0, 7, 0, "seventh", false));
  EXPECT_EQ(con.snapshot().cells, stacked.cells);
  EXPECT_EQ(con.getWindow(), win);
  EXPECT_EQ(ui::FrameDepth(), ui::kMaxFrames);
  while (ui::FrameDepth() > 0) ui::CloseFrame();

  // The refused cases below are checked in this mode, with the pattern redrawn for it.
  con.setMode(50);
  FillPattern(con);
  const ConsoleFrame clean = con.snapshot();
  struct Case {
    Rect r;
    bool shadow;
  } refused[] = {
      {{1, 1, 80, 30}, false},   // 2400 cells: more than a save area holds
      {{1, 1, 60, 33}, true},    // 1980 cells, 2151 with the shadow
      {{70, 5, 81, 10}, false},  // off the right edge
      {{5, 0, 20, 10}, false},   // above the screen
      {{5, 45, 20, 51}, false},  // below the screen
      {{5, 5, 6, 10}, false},    // no inside
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(ui::OpenFrame(c.r.left, c.r.top, c.r.right, c.r.bottom, 7, 0, 7, 0, "x", c.shadow))
        << c.r.left << "," << c.r.top << "-" << c.r.right << "," << c.r.bottom;
    // After each refusal the depth stays 0, so no partly opened frame is left on the stack.
    EXPECT_EQ(ui::FrameDepth(), 0);
  }
  EXPECT_EQ(con.snapshot().cells, clean.cells);
  // A close with nothing open does nothing.
  ui::CloseFrame();
  EXPECT_EQ(con.snapshot().cells, clean.cells);

  // The largest frame that fits is taken, and its shadow is clipped at the screen's edge.
  ASSERT_TRUE(ui::OpenFrame(1, 1, 80, 24, 7, 0, 7, 0, "big", true));
  // Closing must also restore the cells under the clipped shadow, so the screen matches the clean
  // snapshot.
  ui::CloseFrame();
  EXPECT_EQ(con.snapshot().cells, clean.cells);
}

TEST_F(ToolkitTest, FormatThousands) {
  const std::pair<long long, const char*> cases[] = {
      {0, "0"},          {999, "999"},           {1000, "1,000"},
      {12345, "12,345"}, {1234567, "1,234,567"}, {-1234567, "-1,234,567"},
      {-999, "-999"},    {100000, "100,000"},    {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (auto [n, text] : cases) EXPECT_EQ(ui::FormatThousands(n), text) << n;
}

// One edit: the text before, the field, the keys, and what comes out.
struct EditCase {
  const char* name;
  std::string text;
  // start is a 0-based cursor index into text; maxLength bounds the text and width bounds the
  // visible field.
  int maxLength, width, start;
  bool insert;
  std::vector<platform::KeyCode> keys;
  std::string expected;
  // The value EditLine must return for the keys given.
  int result;
};

TEST_F(ToolkitTest, EditLineKeys) {
  using namespace ui;
  const KeyCode E = kKeyEnter;
  // Traces: overwrite puts X and Y over b and c at index 1. In the arrows case Left at 0 stays
  // put, '1' replaces a, and the second and third Right stop at the end of "1b", so '2' is
  // appended.
  const EditCase cases[] = {
      {"overwrite", "abcde", 10, 10, 1, false, {'X', 'Y', E}, "aXYde", kEditEnter},
      {"insert in the middle", "abc", 10, 10, 1, true, {'X', E}, "aXbc", kEditEnter},
      {"append at the end", "ab", 10, 10, 2, false, {'c', E}, "abc", kEditEnter},
      {"full field in insert mode overwrites",
       "abcde",
       5,
       5,
       0,
       true,
       {'X', 'Y', E},
       "XYcde",
       kEditEnter},
      {"at maxLength typing does nothing",
       "abcde",
       5,
       5,
       5,
       false,
       {'Z', 'Q', E},
       "abcde",
       kEditEnter},
      {"backspace", "abc", 10, 10, 3, false, {kKeyBackspace, kKeyBackspace, E}, "a", kEditEnter},
      {"backspace at the start", "abc", 10, 10, 0, false, {kKeyBackspace, E}, "abc", kEditEnter},
      {"delete, not at the end",
       "abc",
       10,
       10,
       1,
       false,
       {kKeyDel, kKeyEnd, kKeyDel, E},
       "ac",
       kEditEnter},
      {"home and end",
       "abc",
       10,
       10,
       1,
       false,
       {kKeyHome, '1', kKeyEnd, '2', E},
       "1bc2",
       kEditEnter},
      {"arrows stay inside the text",
       "ab",
       10,
       10,
       0,
       false,
       {kKeyLeft, '1', kKeyRight, kKeyRight, kKeyRight, '2', E},
       "1b2",
       kEditEnter},
      {"trailing spaces go on exit", "ab", 10, 10, 2, false, {' ', ' ', kKeyEsc}, "ab", kEditEsc},
      {"character 255 ends at once", "ab", 10, 10, 2, false, {'c', 0x00FF, 'd'}, "abc", 0},
      {"keypad enter", "a", 10, 10, 1, false, {kKeyPadEnter}, "a", kEditPadEnter},
  };
  for (const auto& c : cases) {
    // Each case sets the global mode itself, because EditLine leaves it as it found it or as Ins
    // changed it.
    insertMode = c.insert;
    // The 255 case stops with 'd' still queued, so leftover keys are flushed before the next case.
    con.flushKeys();
    con.pushKeys(c.keys);
    con.gotoXY(1, 1);
    std::string text = c.text;
    // The same refused set and braced key lists are passed in every case, so only the keys, text
    // and start differ between cases.
    EXPECT_EQ(EditLine(text, c.maxLength, c.width, "", {28, 224, 1}, {13, 27}, c.start), c.result)
        << c.name;
    EXPECT_EQ(text, c.expected) << c.name;
  }
}

TEST_F(ToolkitTest, EditLineRefusesCharactersAndKeepsInsertMode) {
  con.pushKeys({'1', 'x', '2', 'Q', ui::kKeyIns, '3', ui::kKeyEnter});
  std::string text;
  // RefuseAllBut builds the refused set from the allowed characters, so 'x' and 'Q' are dropped
  // while the digits and backspace get through.
  const std::string refused = ui::RefuseAllBut("0123456789\b");
  EXPECT_EQ(ui::EditLine(text, 10, 10, refused, {28}, {13}, 0), ui::kEditEnter);
  EXPECT_EQ(text, "123");
  // Ins switched the mode from the fixture's false to true, and the cursor became a block to show
  // it.
  EXPECT_TRUE(ui::insertMode);
  EXPECT_EQ(con.cursorShape(), platform::CursorShape::Block);

  // The mode carries into the next edit.
  con.pushKeys({ui::kKeyHome, '0', ui::kKeyEnter});
  // The edit starts at index 3 in insert mode, so after Home the '0' is put in front rather than
  // over the '1'.
  EXPECT_EQ(ui::EditLine(text, 10, 10, refused, {28}, {13}, 3), ui::kEditEnter);
  EXPECT_EQ(text, "0123");
}

TEST_F(ToolkitTest, EditLineScrollsItsView) {
  con.gotoXY(3, 2);
  con.pushKeys({'a', 'b', 'c', 'd', 'e', 'f', 'g'});
  std::string text;
  con.pushKey(ui::kKeyHome);
  con.pushKey(0x00FF);
  // Key 255 ends the edit at once with 0, leaving the text typed so far.
  ASSERT_EQ(ui::EditLine(text, 20, 5, "", {28}, {13}, 0), 0);
  EXPECT_EQ(text, "abcdefg");
  EXPECT_EQ(con.rowText(2).substr(2, 6), "abcde ") << "Home shows the start";

  con.gotoXY(3, 2);
  con.pushKeys({ui::kKeyEnd, 0x00FF});
  ui::EditLine(text, 20, 5, "", {28}, {13}, 0);
  // After End the cursor is at index 7 of a seven-character text. The five-cell view scrolls so
  // that "defg" fills the first four cells and the cursor sits on the fifth, at absolute column 2
  // + 4.
  EXPECT_EQ(con.rowText(2).substr(2, 5), "defg ") << "the cursor stays on the last cell";
  EXPECT_EQ(con.cursorColAbs(), 2 + 4);
}

TEST_F(ToolkitTest, PromptLineEscRestoresAndEnterAccepts) {
  FillPattern(con);
  const ConsoleFrame before = con.snapshot();

  std::string text = "old.txt";
  con.pushKeys({ui::kKeyBackspace, ui::kKeyBackspace, 'X', ui::kKeyEsc});
  // The edit starts at the end of the text. Esc gives -1 and throws away the two backspaces and
  // the X, and the prompt's frame goes with the screen restored.
  EXPECT_EQ(ui::PromptLine(text, "Name", 5), -1);
  EXPECT_EQ(text, "old.txt");
  EXPECT_EQ(con.snapshot().cells, before.cells);

  con.pushKeys({ui::kKeyBackspace, ui::kKeyBackspace, 'X', ui::kKeyEnter});
  EXPECT_EQ(ui::PromptLine(text, "Name", 5), 0);
  // Two backspaces remove "xt" and X is appended: "old.t" becomes "old.tX".
  EXPECT_EQ(text, "old.tX");
  EXPECT_EQ(con.snapshot().cells, before.cells);
  EXPECT_EQ(ui::FrameDepth(), 0);

  // A char buffer never takes more than it holds.
  char small[6] = "ab";
  con.pushKeys({'c', 'd', 'e', 'f', 'g', ui::kKeyEnter});
  // The char-array form keeps room for the terminator, so of "cdefg" only "cde" fits after "ab".
  EXPECT_EQ(ui::PromptLine(small, "Short", 5), 0);
  EXPECT_STREQ(small, "abcde");
}

TEST_F(ToolkitTest, PromptLineFilePickerKeys) {
  std::string text = "x";
  // Without a picker Alt-N and F3 do nothing and the edit goes on.
  con.pushKeys({0x3100, 0x3D00, 'y', ui::kKeyEnter});
  EXPECT_EQ(ui::PromptLine(text, "File", 3), 0);
  EXPECT_EQ(text, "xy");

  int calls = 0;
  // The first call gives a quoted path and the second gives nothing, so the test sees both
  // outcomes.
  ui::SetPromptFilePicker([&]() -> std::optional<std::string> {
    return ++calls == 1 ? std::optional<std::string>("\"/home/u/a b.zip\"") : std::nullopt;
  });
  con.pushKeys({0x3100, '!', 0x3D00, ui::kKeyEnter});
  EXPECT_EQ(ui::PromptLine(text, "File", 3), 0);
  EXPECT_EQ(calls, 2);
  // The quotes are dropped and the picked path replaces the text. '!' is then added, and the
  // second, empty pick leaves the text as it is.
  EXPECT_EQ(text, "/home/u/a b.zip!");
}

TEST_F(ToolkitTest, MessageWindowAndWaitThroughTheClock) {
  FillPattern(con);
  const ConsoleFrame before = con.snapshot();
  // The box spans columns 15 to 36, with a drawn row above and below the title row and one more
  // below the inside rows; the text window is only the inside.
  ui::OpenMessageWindow("Hi", 2, 20);
  EXPECT_EQ(con.rowText(6).substr(14, 22), std::string(22, '\xDC'));
  // "Hi" is centred in the 22-column title row: 9 blanks, 2 letters, 11 blanks.
  EXPECT_EQ(con.rowText(7).substr(14, 22), std::string(9, ' ') + "Hi" + std::string(11, ' '));
  EXPECT_EQ(con.rowText(8).substr(14, 22), std::string(22, '\xDF'));
  EXPECT_EQ(con.rowText(11).substr(14, 22), std::string(22, '\xDC'));
  EXPECT_EQ(con.getWindow(), (Rect{16, 9, 36, 10}));
  con.putText("message");
  EXPECT_EQ(con.rowText(9).substr(15, 7), "message");

  const auto t0 = clock.now();
  // With no key queued the wait returns 0 after the time runs out on the fake clock, so the test
  // takes no real time.
  EXPECT_EQ(ui::WaitKeyOrTimeout(4), 0);
  EXPECT_GE(clock.now() - t0, platform::Millis(2000));
  EXPECT_LT(clock.now() - t0, platform::Millis(2100));
  con.pushKey('k');
  EXPECT_EQ(ui::WaitKeyOrTimeout(4), 'k');
  // The key that ended the wait is consumed, not left in the queue.
  EXPECT_EQ(con.keysQueued(), 0u);

  ui::CloseMessageWindow();
  EXPECT_EQ(con.snapshot().cells, before.cells);

  // An oversized box is cut to the screen.
  ui::OpenMessageWindow("Big", 40, 200);
  EXPECT_LE(con.getWindow().right, 80);
  EXPECT_LE(con.getWindow().bottom, 25);
  ui::CloseMessageWindow();
  EXPECT_EQ(con.snapshot().cells, before.cells);
}

TEST_F(ToolkitTest, HelpLineAndClearToEol) {
  ui::ShowHelpLine("\xB1 ESC=quit", 25);
  // 0x30 is the status colours from SetUp, foreground 0 on background 3.
  EXPECT_EQ(con.cellAt(1, 25), (Cell{0xB1, 0x30}));
  EXPECT_EQ(con.cellAt(10, 25), (Cell{'t', 0x30}));
  // The help text is ten characters long, so column 11 is not painted and keeps the blank
  // console's attribute 7.
  EXPECT_EQ(con.cellAt(11, 25), (Cell{' ', 7}));

  con.writeAt(1, 25, std::string(80, 'z'), 7);
  con.gotoXY(70, 25);
  ui::ClearToEol();
  // From column 70, cells 70 to 80 are blanked: 69 'z' remain, followed by 11 blanks.
  EXPECT_EQ(con.rowText(25), std::string(69, 'z') + std::string(11, ' '));
  // Writing the last cell of the last row must not scroll the screen up.
  EXPECT_EQ(con.rowText(24), std::string(80, ' ')) << "no scroll";
  EXPECT_EQ(con.whereX(), 70);
}

// Records each new text of the picker's colour lines as the picker draws them.
class LineRecorder : public platform::ConsoleBackend {
 public:
  // Runs on each console change; it saves the 20 characters after the "Color : " label and the
  // same columns of the row below, skipping a line equal to the last one saved.
  void changed() override {
    if (!console_) return;
    for (int y = 1; y <= 25; ++y) {
      std::string row = console_->rowText(y);
      auto at = row.find("Color : ");
      if (at == std::string::npos) continue;
      std::string line = row.substr(at + 8, 20) + "|" + console_->rowText(y + 1).substr(at + 8, 20);
      if (seen.empty() || seen.back() != line) seen.push_back(line);
    }
  }
  std::vector<std::string> seen;
};

TEST_F(ToolkitTest, ColourPickerStepsWrapsAndNames) {
  auto recorder = std::make_unique<LineRecorder>();
  LineRecorder* rec = recorder.get();
  // The picker draws on this console so the recorder sees every change; the fixture's console is
  // put back at the end.
  Console screen(std::move(recorder));
  platform::setConsole(&screen);

  // Packed record fields at odd addresses, as the configuration's colours are.
  auto& colours = config::cfg.colours;
  // From 14 on 7, the keys go Right 15, Right 0 (wrapping), Down bg 0, Up bg 7, Up bg 6, Left fg
  // 15, so the picker ends at 15 on 6.
  colours.termFg = 14;
  colours.termBg = 7;
  screen.pushKeys({ui::kKeyRight, ui::kKeyRight, ui::kKeyDown, ui::kKeyUp, ui::kKeyUp, ui::kKeyLeft,
                   ui::kKeyEnter});
  // Both colours are passed by address and the picker writes the choice straight into the packed
  // fields.
  ui::ColourPicker(&colours.termFg, &colours.termBg, 10, 5, 7, 0, 15, 1, "Colours");
  EXPECT_EQ(int{colours.termFg}, 15);
  EXPECT_EQ(int{colours.termBg}, 6);
  EXPECT_EQ(ui::FrameDepth(), 0);

  auto pad = [](std::string s) {
    s.resize(20, ' ');
    return s;
  };
  auto line = [&](const char* f, const char* b) { return pad(f) + "|" + pad(b); };
  std::vector<std::string> want = {
      line("Yellow", "on White"),       line("Bright White", "on White"), line("Black", "on White"),
      line("Black", "on Black"),        line("Black", "on White"),        line("Black", "on Brown"),
      line("Bright White", "on Brown"),
  };
  // The picker draws each state; intermediate partial lines may show in between.
  std::vector<std::string> states;
  // Only lines matching a wanted state are kept, and repeats are collapsed, leaving the sequence
  // of states the picker showed.
  for (const auto& s : rec->seen)
    if (std::find(want.begin(), want.end(), s) != want.end() &&
        (states.empty() || states.back() != s))
      states.push_back(s);
  EXPECT_EQ(states, want);

  // All sixteen names in order.
  const char* names[] = {"Black",     "Blue",          "Green",       "Cyan",
                         "Red",       "Magenta",       "Brown",       "White",
                         "Gray",      "Light Blue",    "Light Green", "Light Cyan",
                         "Light Red", "Light Magenta", "Yellow",      "Bright White"};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ui::ColourName(i), names[i]);
  // screen is a local that dies when the test returns, so the fixture's console is reinstalled
  // before TearDown closes frames through the global.
  platform::setConsole(&con);
}

}  // namespace
