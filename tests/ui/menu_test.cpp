/*
 * Drives the menu, form and menu-bar code through an in-memory console and a fake clock. Keys are
 * queued first, then RunMenu, RunForm or MenuBarKey reads them. The tests check the returned
 * value, the cells drawn, the values stored back, and that every queued key was read. Options
 * builds an unframed menu with fixed colours, so attributes can be checked as numbers. Forms are
 * checked to produce the same options, and the same screens, as a menu built by hand.
 */
#include "ui/menu.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/config_record.h"
#include "support/screen_pin.h"

using platform::Cell;
using platform::Console;
using platform::KeyCode;

namespace {

// Rows are 1-based; the text is printed with failed expectations.
std::string ScreenText(const Console& c) {
  std::string s;
  for (int y = 1; y <= c.rows(); ++y) s += c.rowText(y) + "\n";
  return s;
}

// Attributes combine as background × 16 + foreground: 1 and 7 give 0x17, 1 and 14 give 0x1E, and
// the bar's 3 and 0 give 0x30.
constexpr int kFg = 7, kBg = 1, kHot = 14, kBarFg = 0, kBarBg = 3;
constexpr std::uint8_t kNormal = 0x17, kHotAttr = 0x1E, kBar = 0x30;

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setConsole(&con);
    platform::setClock(&clock);
    // Reset here because several tests edit the configuration or call setDefaults.
    config::cfg = config::ConfigRecord{};
    // Off, so typed characters overwrite; the form test relies on this to turn "abc" into "xbc".
    ui::insertMode = false;
  }
  void TearDown() override {
    while (ui::FrameDepth() > 0) ui::CloseFrame();
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
  }

  // A menu without a frame in the box (1,1)-(40,bottom): its rows are window rows 2 on, from
  // column 3, 30 cells wide.
  ui::MenuOptions Options(ui::MenuList items, int bottom) {
    ui::MenuOptions o;
    o.left = 1;
    o.top = 1;
    o.right = 40;
    o.bottom = bottom;
    // Points at the fixture's 25, so help lines go to the bottom row.
    o.helpRow = &helpRow;
    o.items = items;
    o.moveHelp = moveHelp;
    o.editHelp = editHelp;
    o.labelCol = 1;
    o.rowCells = 30;
    o.helpFg = 0;
    o.helpBg = 7;
    o.fg = kFg;
    o.bg = kBg;
    o.hotFg = kHot;
    o.barFg = kBarFg;
    o.barBg = kBarBg;
    return o;
  }

  int Run(const ui::MenuOptions& o, std::vector<KeyCode> keys) {
    // Keys are queued before the menu starts, because RunMenu reads them from the console itself.
    con.pushKeys(keys);
    return ui::RunMenu(o);
  }

  Console con;
  platform::FakeClock clock;
  config::i16 helpRow = 25;
  std::vector<std::string> moveHelp{"move 0", "move 1", "move 2"};
  std::vector<std::string> editHelp{"edit 0", "edit 1", "edit 2"};
};

// Ten rows of type r, hotkeys A B C D E F G H C J (the letter after "Item ").
std::vector<ui::MenuItem> LetterRows() {
  std::vector<ui::MenuItem> items;
  // 'C' appears twice, at index 2 and index 8, so the hotkey search order can be seen.
  for (char c : std::string("ABCDEFGHCJ"))
    items.push_back({std::string("Item ") + c, 10, 0, 0, 6, 'r', {}, {}});
  // The "!END!" row ends the list.
  items.push_back({"!END!"});
  return items;
}

TEST_F(MenuTest, MovingScrollingAndHotkeys) {
  const auto items = LetterRows();
  const ui::MenuOptions o = Options(items, 6);  // 4 visible rows: screen rows 2 to 5
  const KeyCode Dn = ui::kKeyDown, Up = ui::kKeyUp, Enter = ui::kKeyEnter, Esc = ui::kKeyEsc;
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    int result;
    // Rows 2 to 5 show 4 of the 10 rows, so after 11 Downs the selection is 9 and the top row is
    // index 6, "Item G".
    std::string firstShown;  // label on the top visible row at the last key (empty: not checked)
  } cases[] = {
      {"enter on the first row", {Enter}, 0, "Item A"},
      {"down inside the window", {Dn, Dn, Dn, Enter}, 3, "Item A"},
      {"down past the last visible row scrolls one", {Dn, Dn, Dn, Dn, Enter}, 4, "Item B"},
      {"down stops at the last row",
       {Dn, Dn, Dn, Dn, Dn, Dn, Dn, Dn, Dn, Dn, Dn, Enter},
       9,
       "Item G"},
      {"end shows the last row at the bottom", {ui::kKeyEnd, Enter}, 9, "Item G"},
      {"home goes back to the first", {ui::kKeyEnd, ui::kKeyHome, Enter}, 0, "Item A"},
      {"page down", {ui::kKeyPgDn, Enter}, 4, "Item B"},
      {"page up stops at 0", {ui::kKeyPgDn, ui::kKeyPgUp, ui::kKeyPgUp, Enter}, 0, "Item A"},
      {"up stops at 0", {Up, Enter}, 0, "Item A"},
      {"exit key", {Dn, Esc}, -1, "Item A"},
      {"a hotkey acts as enter", {'e'}, 4, ""},
      {"hotkeys are not case-sensitive", {'E'}, 4, ""},
      {"an unknown hotkey changes nothing", {Dn, 'z', Enter}, 1, "Item A"},
      {"a hotkey searches after the selection", {Dn, Dn, Dn, 'c'}, 8, ""},
      {"and wraps to the first rows", {ui::kKeyEnd, 'c'}, 2, ""},
      {"arrows do not leave unless asked", {ui::kKeyRight, ui::kKeyLeft, Enter}, 0, "Item A"},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty queue and a blank window, so nothing carries over from the
    // case before.
    con.flushKeys();
    con.clearWindow();
    EXPECT_EQ(Run(o, c.keys), c.result) << c.name << "\n" << ScreenText(con);
    if (!c.firstShown.empty()) {
      // The label starts 2 cells in, which is column 3, and "Item X" is 6 characters long.
      EXPECT_EQ(con.rowText(2).substr(2, 6), c.firstShown) << c.name << "\n" << ScreenText(con);
    }
    EXPECT_EQ(con.keysQueued(), 0u) << c.name;
  }
}

TEST_F(MenuTest, RowsShowLabelHotkeyValueAndSelectionBar) {
  // The buffer is larger than the text, so the row shows padding after "C:\QX".
  char path[20] = "C:\\QX";
  std::int16_t yes = 1, off = 0, number = -42, hex = 0x1f;
  std::int32_t big = 123456;
  const std::vector<ui::MenuItem> items = {
      {" Path", 8, 10, 19, 2, 's', {}, path},
      {" sound", 8, 5, 0, 3, 'y', {}, &yes},
      {" Echo", 8, 5, 0, 2, 'o', {}, &off},
      {" Num", 8, 6, 6, 2, 'd', {}, &number},
      {" Hex", 8, 6, 4, 2, 'h', {}, &hex},
      {" Long", 8, 8, 8, 2, 'l', {}, &big},
      {"!END!"},
      {" never shown", 8, 5, 0, 2, 'y', {}, &yes},
  };
  // The Down selects the sound row, which puts the bar on screen row 3 and the help line at "move
  // 1".
  ASSERT_EQ(Run(Options(items, 12), {ui::kKeyDown, ui::kKeyEsc}), -1);
  // The path is padded with 0xB0 cells to its field width. y and o rows show Yes and Off. The d
  // row shows -42, the h row shows lowercase 1f, and the l row shows 123456.
  const std::string rows[] = {" Path   C:\\QX\xB0\xB0\xB0\xB0\xB0",
                              " sound  Yes  ",
                              " Echo   Off  ",
                              " Num    -42   ",
                              " Hex    1f    ",
                              " Long   123456  "};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(con.rowText(2 + i).substr(2, rows[i].size()), rows[i]) << ScreenText(con);
  // Six rows fill screen rows 2 to 7, so row 8 would hold the row after "!END!".
  EXPECT_EQ(con.rowText(8).substr(2, 12), std::string(12, ' ')) << "stops before !END!";

  // Normal row: label in the menu colour, hotkey letter highlighted; the selected row is all bar.
  EXPECT_EQ(con.cellAt(3, 2).attr, kNormal);
  // The 'P' of " Path" is its hotkey and takes the hot colour.
  EXPECT_EQ(con.cellAt(4, 2), (Cell{'P', kHotAttr}));
  // 30 cells from column 3 to column 32, matching rowCells.
  for (int x = 3; x < 33; ++x) EXPECT_EQ(con.cellAt(x, 3).attr, kBar) << x;
  // Column 33 keeps the console's own attribute 7.
  EXPECT_EQ(con.cellAt(33, 3).attr, 7) << "rowCells ends the row";

  // The help line of the selection, 0xB1 in the last column.
  EXPECT_EQ(con.rowText(25), "move 1" + std::string(73, ' ') + "\xB1");
  EXPECT_EQ(con.cellAt(1, 25).attr, 0x70);
}

// One field edit through the menu: the row, the keys after Enter, the value stored.
TEST_F(MenuTest, FieldEditsStoreBackByType) {
  // Several cases share this value, so the loop sets it back to 0 before each.
  std::int16_t i16 = 0;
  std::int32_t i32 = 0;
  char ch[1] = {'q'};
  char text[8] = "abc";
  std::string str = "old";
  std::int16_t flag = 1;
  struct Case {
    const char* name;
    ui::MenuItem item;
    std::vector<KeyCode> keys;
    std::function<std::string()> stored;
    std::string expected;
  } cases[] = {
      {"d ignores letters, takes digits and BS, keeps the low 16 bits",
       {" Num", 6, 6, 6, 2, 'd', {}, &i16},
       {'7', 'a', '0', '9', ui::kKeyBackspace, '0', 'b', '0', '0', ui::kKeyEnter},
       [&] { return std::to_string(i16); },
       "4464"},
      {"l keeps 32 bits",
       {" Long", 6, 10, 10, 2, 'l', {}, &i32},
       {'4', '2', '9', '4', '9', '6', '7', '2', '9', '9', ui::kKeyEnter},
       [&] { return std::to_string(i32); },
       "3"},
      {"h takes hex digits of either case",
       {" Hex", 6, 4, 4, 2, 'h', {}, &i16},
       {'F', 'g', 'e', ui::kKeyEnter},
       [&] { return std::to_string(i16); },
       "254"},
      {"c stores the first character",
       {" Char", 6, 1, 1, 2, 'c', {}, ch},
       {'z', 'y', ui::kKeyEnter},
       [&] { return std::string(1, ch[0]); },
       "z"},
      {"s into a buffer is cut to what it holds",
       {" Text", 6, 10, 30, 2, 's', {}, text},
       {ui::kKeyEnd, 'd', 'e', 'f', 'g', 'h', 'i', ui::kKeyEnter},
       [&] { return std::string(text); },
       "abcdefg"},
      {"s into a string",
       {" Str", 6, 10, 30, 2, 's', {}, &str},
       {ui::kKeyDel, ui::kKeyDel, ui::kKeyEnter},
       [&] { return str; },
       "d"},
      {"ESC in a field keeps what was typed",
       {" Num", 6, 6, 6, 2, 'd', {}, &i16},
       {'4', '2', ui::kKeyEsc},
       [&] { return std::to_string(i16); },
       "42"},
      {"y toggles",
       {" Yes", 6, 3, 0, 2, 'y', {}, &flag},
       {},
       [&] { return std::to_string(flag); },
       "0"},
      {"a packed record field at an odd address",
       {" Fg", 6, 3, 3, 2, 'd', {}, &config::cfg.colours.menuFg},
       {'1', '2', ui::kKeyEnter},
       [&] { return std::to_string(config::cfg.colours.menuFg); },
       "12"},
  };
  for (auto& c : cases) {
    i16 = 0;
    con.flushKeys();
    const std::vector<ui::MenuItem> items = {c.item, {"!END!"}};
    // Enter opens the field, and the Esc added at the end leaves the menu, which returns -1.
    std::vector<KeyCode> keys = {ui::kKeyEnter};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back(ui::kKeyEsc);
    EXPECT_EQ(Run(Options(items, 5), keys), -1) << c.name;
    EXPECT_EQ(c.stored(), c.expected) << c.name;
    EXPECT_EQ(con.keysQueued(), 0u) << c.name;
    // The cursor shape is put back after every edit.
    EXPECT_EQ(con.cursorShape(), ui::NormalCursorShape()) << c.name;
  }
}

TEST_F(MenuTest, ArrowsLeaveTheMenuAndStayUnread) {
  const auto items = LetterRows();
  ui::MenuOptions o = Options(items, 6);
  o.arrowsLeave = true;
  for (KeyCode k : {ui::kKeyRight, ui::kKeyLeft}) {
    con.flushKeys();
    // With arrowsLeave, the arrow is returned and left in the queue for the caller.
    EXPECT_EQ(Run(o, {ui::kKeyDown, k}), k);
    EXPECT_EQ(con.keysQueued(), 1u);
    EXPECT_EQ(con.peekKey(), k);
  }
}

TEST_F(MenuTest, ActionsAndTheFrame) {
  // Each row is filled with its own letter, so restoring the covered area can be checked cell by
  // cell.
  for (int y = 1; y <= 25; ++y)
    con.writeAt(1, y, std::string(80, static_cast<char>('a' + y)), 0x07);
  const auto before = con.snapshot();
  const auto window = con.getWindow();

  std::vector<void*> calls;
  int payload = 0;
  char shown[10] = "file.txt";
  const std::vector<ui::MenuItem> items = {
      {" Title", 0, 0, 0, 0, 'n', {}, {}},
      {" File", 6, 10, 0, 2, 'f', [&](void* p) { calls.push_back(p); }, shown},
      {" Go", 6, 0, 0, 2, 'g', [&](void* p) { calls.push_back(p); },
       ui::MenuValue::Opaque(&payload)},
      {"!END!"},
  };
  ui::MenuOptions o = Options(items, 8);
  o.left = 10;
  o.right = 45;
  o.title = "Menu";
  o.initial = 2;
  o.rowCells = 20;

  // Enter on the f row calls its action and the menu goes on; the g row ends it with index + 1.
  con.pushKeys({ui::kKeyEnter, ui::kKeyDown});
  con.pushKeys({ui::kKeyEnter});
  // The f row's action runs and the menu goes on; Enter on the g row, index 2, ends it with 3.
  EXPECT_EQ(ui::RunMenu(o), 3);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], shown);
  EXPECT_EQ(calls[1], &payload);
  // The framed menu put back everything it covered, shadow included; the help line stays.
  auto cells = con.snapshot().cells;
  // Only the first 24 rows are compared, because the help line on row 25 stays.
  EXPECT_TRUE(std::equal(cells.begin(), cells.begin() + 24 * 80, before.cells.begin()))
      << ScreenText(con);
  EXPECT_EQ(con.getWindow(), window);
  EXPECT_EQ(ui::FrameDepth(), 0);

  // What the menu shows while an action runs: the frame, the f row's text, the edit help.
  std::string seen;
  std::vector<ui::MenuItem> peek = items;
  // This action records the screen while it runs.
  peek[1].action = [&](void*) { seen = ScreenText(con); };
  o.items = peek;
  con.pushKeys({ui::kKeyEnter, ui::kKeyEsc});
  EXPECT_EQ(ui::RunMenu(o), -1);
  // The title sits in the top border of the frame.
  EXPECT_NE(seen.find("\xD5\xCD\xCD\xCD\xCD Menu \xCD"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" File file.txt\xB0\xB0"), std::string::npos) << seen;
  EXPECT_NE(seen.find("edit 1"), std::string::npos) << seen;
}

TEST_F(MenuTest, RefusedFrameEndsTheMenuAtOnce) {
  // Fills every frame slot, so the titled menu's own frame is refused.
  for (int i = 0; i < ui::kMaxFrames; ++i)
    ASSERT_TRUE(ui::OpenFrame(1, 1, 10, 5, 7, 0, 7, 0, "", false));
  const auto before = con.snapshot();
  const auto items = LetterRows();
  ui::MenuOptions o = Options(items, 6);
  o.title = "Too many";
  EXPECT_EQ(Run(o, {ui::kKeyEnter}), -1);
  // The refused menu draws nothing and adds no frame.
  EXPECT_EQ(con.snapshot().cells, before.cells);
  EXPECT_EQ(ui::FrameDepth(), ui::kMaxFrames);
}

// --- Forms ----------------------------------------------------------------------------------

TEST_F(MenuTest, FormFillsWhatItLeavesOutFromItsWindowAndTheConfiguration) {
  config::setDefaults(config::cfg);
  const auto& c = config::cfg.colours;
  // Fields left out of the form are filled in when the options are built.
  ui::Form f{.left = 10, .top = 3, .right = 40, .title = "Form"};
  f.add({" One", 8, 4, 4, 2, 'd'}, "m1", "e1");
  // Given only a move line, the row uses that line for editing too, as editHelp's "m2" shows.
  f.add({"", 0, 0, 0, 0, 'n'}, "m2");
  f.add({" Three", 8, 0, 0, 2, 'r'}, "m3", "");

  struct Case {
    const char* name;
    int labelCol, bottom, rowCells;  // what the form states
    int wantBottom, wantCells;       // what RunMenu gets
  } cases[] = {
      {"all left out", 0, 0, 0, 3 + 3 + 1, 40 - 10 - 1},
      {"rows indented", 1, 0, 0, 7, 40 - 10 - 1 - 1},
      {"stated", 1, 20, 12, 20, 12},
  };
  for (const auto& k : cases) {
    f.labelCol = k.labelCol;
    f.bottom = k.bottom;
    f.rowCells = k.rowCells;
    const ui::MenuOptions o = f.options();
    EXPECT_EQ(o.bottom, k.wantBottom) << k.name;
    EXPECT_EQ(o.rowCells, k.wantCells) << k.name;
    EXPECT_EQ(o.labelCol, k.labelCol) << k.name;
  }
  const ui::MenuOptions o = f.options();
  EXPECT_EQ(std::tie(o.left, o.top, o.right, o.title), std::tie(f.left, f.top, f.right, f.title));
  // The options refer to the form's own items, not a copy.
  EXPECT_EQ(o.items.data(), f.items.data());
  EXPECT_EQ(ui::MenuRowCount(o.items), 3);
  EXPECT_EQ(std::vector<std::string>(o.moveHelp.begin(), o.moveHelp.end()),
            (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(std::vector<std::string>(o.editHelp.begin(), o.editHelp.end()),
            (std::vector<std::string>{"e1", "m2", ""}));
  // The help row follows the configured screen rows.
  EXPECT_EQ(o.helpRow, &config::cfg.screen.screenRows);
  EXPECT_EQ(std::tie(o.fg, o.bg, o.hotFg, o.helpFg, o.helpBg),
            std::tie(c.menuFg, c.menuBg, c.menuHiFg, c.statusFg, c.statusBg));
  EXPECT_EQ(std::tie(o.borderFg, o.borderBg, o.barFg, o.barBg),
            std::tie(c.menuBorderFg, c.menuBorderBg, c.menuBarFg, c.menuBarBg));
  EXPECT_EQ(o.exitKey, ui::kKeyEsc);
  EXPECT_FALSE(o.arrowsLeave);
  EXPECT_EQ(o.initial, 0);
}

TEST_F(MenuTest, FormHelpLinesStayBesideTheirRows) {
  ui::Form f;
  f.items = LetterRows();
  // Without "!END!", add appends after the last row.
  f.items.pop_back();  // no "!END!"
  // sameHelp gives every row already in the form the same line.
  f.sameHelp("all");
  EXPECT_EQ(f.moveHelp, std::vector<std::string>(10, "all"));
  f.sameHelp("move", "edit");
  f.add({"Item K", 10, 0, 0, 6, 'r'}, "own move", "own edit");
  ASSERT_EQ(f.moveHelp.size(), 11u);
  EXPECT_EQ(f.moveHelp[9], "move");
  EXPECT_EQ(f.editHelp[9], "edit");
  EXPECT_EQ(f.moveHelp[10], "own move");
  EXPECT_EQ(f.editHelp[10], "own edit");
  // Rows put in by hand without lines: the next row's lines still go beside it.
  f.items.push_back({"Item L", 10, 0, 0, 6, 'r'});
  f.add({"Item M", 10, 0, 0, 6, 'r'}, "m");
  ASSERT_EQ(f.moveHelp.size(), 13u);
  EXPECT_EQ(f.moveHelp[11], "");
  EXPECT_EQ(f.moveHelp[12], "m");
  EXPECT_EQ(f.editHelp[12], "m");
}

// A form runs exactly the menu its options describe: the same screens, the same answer.
TEST_F(MenuTest, RunFormShowsWhatItsOptionsShow) {
  config::setDefaults(config::cfg);
  config::cfg.screen.screenRows = 25;
  char name[9] = "abc";
  std::int16_t count = 4;
  ui::Form f{.left = 20, .top = 4, .right = 50, .title = "Form", .labelCol = 1, .initial = 2};
  f.add({" Name", 10, 8, 8, 2, 's', {}, name}, "move name", "edit name");
  f.add({" Count", 10, 3, 3, 2, 'd', {}, &count}, "move count", "edit count");
  f.add({" Go", 10, 0, 0, 2, 'r'}, "move go");
  // Up moves to the Name row and Enter opens it. With insert mode off, 'x' overwrites the 'a'. The
  // second Enter stores the text, then the 'g' hotkey picks Go, whose index is 2.
  const std::vector<KeyCode> keys = {ui::kKeyUp, ui::kKeyEnter, 'x', ui::kKeyEnter, 'g'};

  std::string viaForm, viaOptions;
  {
    qxtest::ScreenPin pin;
    pin.press(keys);
    EXPECT_EQ(ui::RunForm(f), 2);
    viaForm = pin.text();
  }
  // Restored so the second run starts from the same value as the first.
  std::strcpy(name, "abc");
  {
    const std::vector<ui::MenuItem> items(f.items);
    // The Go row was given no edit line, so its move line serves for both.
    const std::vector<std::string> move{"move name", "move count", "move go"},
        edit{"edit name", "edit count", "move go"};
    ui::MenuOptions o = ui::MenuOptions::FromConfig();
    o.left = 20;
    o.top = 4;
    o.right = 50;
    // Bottom 8 is top 4 plus 3 rows plus 1, and 28 cells is 50 − 20 − 1 − 1 with labelCol 1, both
    // as the form derives them.
    o.bottom = 8;
    o.items = items;
    o.moveHelp = move;
    o.editHelp = edit;
    o.labelCol = 1;
    o.rowCells = 28;
    o.title = "Form";
    o.initial = 2;
    qxtest::ScreenPin pin;
    pin.press(keys);
    EXPECT_EQ(ui::RunMenu(o), 2);
    viaOptions = pin.text();
  }
  EXPECT_EQ(viaForm, viaOptions);
  EXPECT_NE(viaForm.find("xbc"), std::string::npos) << viaForm;
  EXPECT_NE(viaForm.find("edit name"), std::string::npos) << viaForm;
}

TEST_F(MenuTest, MenuBarMovesWrapsAndRestores) {
  const std::vector<std::string> bar = {"File", "Edit", "Help", "!END!"};
  const std::vector<std::string> help = {"h file", "h edit", "h help"};
  con.writeAt(1, 1, std::string(80, '#'), 0x07);
  // Each name is followed by two spaces. Column 7, where "Edit" starts, takes the bar colour 0x30,
  // and the '#'s past the bar are left as they were.
  EXPECT_EQ(ui::DrawMenuBar(0, bar, 1, 1, 7, 1, 0, 3), 2);
  EXPECT_EQ(con.rowText(1).substr(0, 20), "File  Edit  Help  ##");
  EXPECT_EQ(con.cellAt(7, 1).attr, 0x30);
  EXPECT_EQ(con.cellAt(1, 1).attr, 0x17);
  const auto before = con.snapshot();

  struct Step {
    KeyCode key;
    int selected;
  } steps[] = {{ui::kKeyRight, 0}, {ui::kKeyRight, 1}, {ui::kKeyLeft, 0}, {ui::kKeyLeft, 2},
               {ui::kKeyHome, 0},  {ui::kKeyEnd, 2},   {ui::kKeyEnter, 2}};
  int selected = 2;
  for (const auto& s : steps) {
    con.pushKey(s.key);
    EXPECT_EQ(ui::MenuBarKey(0, true, true, 25, 1, bar, help, selected, 0, 7, 7, 1, 0, 3), s.key);
    EXPECT_EQ(selected, s.selected) << s.key;
  }
  // With these two flags set, the bar and help rows are put back after each call.
  EXPECT_EQ(con.snapshot().cells, before.cells) << "bar and help rows put back";

  con.pushKey(ui::kKeyRight);
  // With the flags cleared, the wrap to File stays drawn and its help line stays on row 25.
  ui::MenuBarKey(0, false, false, 25, 1, bar, help, selected, 0, 7, 7, 1, 0, 3);
  EXPECT_EQ(con.rowText(25).substr(0, 6), "h file");
  EXPECT_EQ(con.cellAt(1, 1).attr, 0x30);
}

}  // namespace
