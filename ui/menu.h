// Vertical menus whose rows show a label and an editable value, and the horizontal menu bar.
//
// A menu is a data table: a list of MenuItem rows ended by an item labelled "!END!" (or by the
// end of the list), each naming the variable it shows and edits. For example
//
//   std::vector<ui::MenuItem> items = {
//       {" Editor", 22, 40, 60, 2, 's', {}, config::cfg.files.editor},
//       {" usage Log", 22, 3, 0, 8, 'y', {}, &config::cfg.files.usageLog},
//       {" Colours", 22, 0, 0, 2, 'g', pickColours, {}},
//       {"!END!"},
//   };
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/toolkit.h"

namespace ui {

// The variable a menu row shows and edits, with its width, so that a row can never write past
// it. A text row's buffer size bounds what editing may store there.
struct MenuValue {
  enum class Kind { None, Int16, UInt16, Int32, UInt32, Byte, Text, String };

  Kind kind = Kind::None;
  void* ptr = nullptr;
  std::size_t size = 0;  // bytes at ptr (for text, including the room for the NUL)

  MenuValue() = default;
  MenuValue(std::int16_t* p) : kind(Kind::Int16), ptr(p), size(2) {}
  // Settings of the configuration record: little-endian bytes, read and written the same way.
  MenuValue(config::i16* p) : kind(Kind::Int16), ptr(p), size(2) {}
  MenuValue(config::i32* p) : kind(Kind::Int32), ptr(p), size(4) {}
  MenuValue(std::uint16_t* p) : kind(Kind::UInt16), ptr(p), size(2) {}
  MenuValue(std::int32_t* p) : kind(Kind::Int32), ptr(p), size(4) {}
  MenuValue(std::uint32_t* p) : kind(Kind::UInt32), ptr(p), size(4) {}
  MenuValue(std::uint8_t* p) : kind(Kind::Byte), ptr(p), size(1) {}
  template <std::size_t N>
  MenuValue(char (&buffer)[N]) : kind(Kind::Text), ptr(buffer), size(N) {}
  MenuValue(char* buffer, std::size_t bytes) : kind(Kind::Text), ptr(buffer), size(bytes) {}
  MenuValue(std::string* s) : kind(Kind::String), ptr(s), size(0) {}
  // Anything else handed to a row's action (types f and g); shown as nothing.
  static MenuValue Opaque(void* p) {
    MenuValue v;
    v.ptr = p;
    return v;
  }

  // The value as a number (0 for text and nothing).
  long long number() const;
  // Stores a number, cut to the width of the variable.
  void setNumber(long long n) const;
  // The value as text (the first character of a character variable, the text of a text one).
  std::string text() const;
  // Stores text, cut to what the variable holds.
  void setText(std::string_view s) const;
};

// Called with the row's value pointer for rows of types f and g.
using MenuAction = std::function<void(void*)>;

// One row of a vertical menu. Rows are written as brace lists in table order; trailing fields
// may be left out ({"!END!"}).
struct MenuItem {
  MenuItem(std::string label = {}, int labelCells = 0, int valueCells = 0, int maxLength = 0,
           int hotkeyPos = 0, char type = 'n', MenuAction action = {}, MenuValue value = {})
      : label(std::move(label)),
        labelCells(labelCells),
        valueCells(valueCells),
        maxLength(maxLength),
        hotkeyPos(hotkeyPos),
        type(type),
        action(std::move(action)),
        value(value) {}

  std::string label;   // the hotkey letter written in capitals by convention
  int labelCells = 0;  // cells given to the label; the value starts after them
  int valueCells = 0;  // cells of the value field, and its visible width while editing
  int maxLength = 0;   // longest text the value may hold while editing
  int hotkeyPos = 0;   // 1-based position of the hotkey letter in the label; 0 = none
  char type = 'n';     // c d h l s f y o n r g
  MenuAction action;
  MenuValue value;
};

using MenuList = std::span<const MenuItem>;
using HelpLines = std::span<const std::string>;

inline constexpr std::string_view kMenuEnd = "!END!";

// Fills one row (the label keeps at most 59 characters).
void SetMenuItem(MenuItem& item, std::string_view label, int labelCells, int valueCells,
                 int maxLength, int hotkeyPos, char type, MenuAction action, MenuValue value);
// The rows of a list: those before its "!END!" item.
int MenuRowCount(MenuList items);
// The text a row shows in its value field (before the fill).
std::string MenuValueText(const MenuItem& item);

// Everything RunMenu takes. FromConfig() fills the help row and colours from the configuration.
struct MenuOptions {
  int left = 1, top = 1, right = 80, bottom = 25;
  const config::i16* helpRow = nullptr;  // the screen row of the help line; null: the last
  MenuList items;
  HelpLines moveHelp, editHelp;
  KeyCode exitKey = kKeyEsc;
  int firstRow = 0;  // window rows above the first menu row
  int labelCol = 0;  // column offset of the rows in the window
  int rowCells = 0;  // width of a row
  int helpFg = 0, helpBg = 0, fg = 7, bg = 0, hotFg = 15;
  int borderFg = 7, borderBg = 0, barFg = 0, barBg = 7;
  std::string title;  // empty: no frame
  int initial = 0;    // 1-based row selected at start; 0 = the first, and no shadow
  bool arrowsLeave = false;

  static MenuOptions FromConfig();
};

// Runs a vertical menu. Gives the row index of a type r row, index + 1 after a type g row, -1
// for the exit key (or when its frame could not be opened), or kKeyLeft / kKeyRight (left unread)
// when arrowsLeave is set.
int RunMenu(const MenuOptions& options);
int RunMenu(int left, int top, int right, int bottom, const config::i16* helpRow, MenuList items,
            HelpLines moveHelp, HelpLines editHelp, KeyCode exitKey, int firstRow, int labelCol,
            int rowCells, int helpFg, int helpBg, int fg, int bg, int hotFg, int borderFg,
            int borderBg, int barFg, int barBg, std::string_view title, int initial,
            bool arrowsLeave);

// A menu described in one place: its window, its title, its rows with the help lines of each,
// and the few choices in which menus differ; the colours and the help row are the
// configuration's. An editor states what is its own and leaves the rest at the defaults:
//
//   ui::Form f{.left = 15, .top = 6, .right = 37, .title = "Sort Entries"};
//   f.add({"Sort by name A-Z", 20, 0, 0, 14, 'r'}, "ENTER=Sort by name");
//   f.add({"Sort by name Z-A", 20, 0, 0, 16, 'r'}, "ENTER=Sort by name, Z first");
//   int choice = ui::RunForm(f);
struct Form {
  int left = 1, top = 1, right = 80;
  int bottom = 0;            // 0: the line below the last row
  std::string title{};       // empty: no frame
  int labelCol = 0;          // column offset of the rows in the window
  int rowCells = 0;          // width of a row; 0: the inside of the window right of labelCol
  int initial = 0;           // 1-based row selected at start; 0 = the first, and no shadow
  bool arrowsLeave = false;  // Left and Right leave the menu, unread
  KeyCode exitKey = kKeyEsc;
  std::vector<MenuItem> items{};  // "!END!" may be left out
  // Help lines by row: while the bar rests on the row, and while it is edited or its action
  // runs. A row without a line shows a blank help line.
  std::vector<std::string> moveHelp{}, editHelp{};

  // Adds a row with its two help lines.
  Form& add(MenuItem item, std::string moveLine, std::string editLine);
  // Adds a row whose help line is the same while moving and while editing.
  Form& add(MenuItem item, std::string line);
  // Gives every row now in the form the same help lines.
  Form& sameHelp(std::string moveLine, std::string editLine);
  Form& sameHelp(std::string line) { return sameHelp(line, line); }

  // What RunMenu takes: the configuration's colours and help row, and this form. It points
  // into the form, which must outlive it unchanged.
  MenuOptions options() const;
};

// Runs the form's menu (see RunMenu for what it gives).
int RunForm(const Form& form);

// Draws the rows that fit in the current window from item topIndex on, in one block write.
// Gives the index of the list's last row (-1 for an empty list).
int DrawMenuItems(int selected, int topIndex, int firstRow, int labelCol, MenuList items, int fg,
                  int bg, int hotFg, int barFg, int barBg, int rowCells);

// lines[index] on screen row row, columns 1 to 79, and 0xB1 in column 80. An index without a
// line gives a blank line.
void ShowItemHelp(HelpLines lines, int row, int index, int fg, int bg);

// The bar's strings (ended by "!END!") side by side on screen row row from column x + 1, two
// blanks after each, the selected one in selFg on selBg. Gives the index of the last string.
int DrawMenuBar(int x, HelpLines strings, int row, int selected, int fg, int bg, int selFg,
                int selBg);
// Shows the bar and the selection's help line, reads one key (Right, Left, Home and End move the
// selection, wrapping), and gives that key. With restoreBar / restoreHelp the rows it drew are
// put back as they were.
KeyCode MenuBarKey(int x, bool restoreBar, bool restoreHelp, int helpRow, int barRow,
                   HelpLines strings, HelpLines helpLines, int& selected, int helpFg, int helpBg,
                   int fg, int bg, int selFg, int selBg);

}  // namespace ui
