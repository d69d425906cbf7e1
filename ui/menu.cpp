/*
 * Draws and runs boxed menus and forms in which each row pairs a label with a typed view of a
 * value stored elsewhere. MenuValue reads and writes that value through a raw pointer according to
 * its kind. MenuValueText formats it by the row's type letter, and RunMenu parses edited text back
 * through the same kind. RunMenu saves the console's attribute, window, cursor and wrap mode, and
 * may open a frame; it then loops: draw the rows and help, wait for a key, move or pick, and on a
 * pick edit, toggle, call the row's action or return. Form gathers rows and help lines into
 * MenuOptions coloured from configuration.
 */
#include "ui/menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config_record.h"

namespace ui {

using platform::Cell;
using platform::CursorShape;
using platform::Rect;

namespace {

// Types whose row has a value field after the label.
bool hasValueField(char type) {
  // strchr also finds the terminating NUL, so a type of 0 would match without the second test.
  return std::strchr("cdhlsfyo", type) != nullptr && type != 0;
}

// Decimal text as a number, wrapping like the fixed-width store that follows; an optional
// leading minus, then digits up to the first other character.
long long parseDecimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  unsigned long long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  // Negation is done in unsigned arithmetic. The caller's narrowing cast then wraps: "70000"
  // stored in a 'd' row becomes 70000 - 65536 = 4464.
  return static_cast<long long>(negative ? 0ULL - v : v);
}

long long parseHex(std::string_view s) {
  unsigned long long v = 0;
  for (char c : s) {
    // Reading stops at the first non-hex character, so "1fz" gives 31. No sign is accepted.
    if (!std::isxdigit(static_cast<unsigned char>(c))) break;
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return static_cast<long long>(v);
}

// The hotkey letter of a row, upper-cased; 0 when it has none.
int hotkeyOf(const MenuItem& item) {
  // hotkeyPos is 1-based. Label "Save" with hotkeyPos 1 gives 'S'; 0 or a position past the label
  // gives none.
  if (item.hotkeyPos < 1 || item.hotkeyPos > static_cast<int>(item.label.size())) return 0;
  return std::toupper(static_cast<unsigned char>(item.label[item.hotkeyPos - 1]));
}

// A character row stores only the character itself.
void storeChar(const MenuValue& v, char c) {
  switch (v.kind) {
    case MenuValue::Kind::Text:
      // Only the first byte is written and the rest of the buffer is left as it was; a buffer of
      // size 0 is not touched.
      if (v.size > 0) static_cast<char*>(v.ptr)[0] = c;
      break;
    case MenuValue::Kind::Byte:
      *static_cast<std::uint8_t*>(v.ptr) = static_cast<std::uint8_t>(c);
      break;
    case MenuValue::Kind::String:
      *static_cast<std::string*>(v.ptr) = c ? std::string(1, c) : std::string();
      break;
    default:
      break;
  }
}

}  // namespace

// --- MenuValue ------------------------------------------------------------------------------

namespace {

// Fields of the on-disk records are packed and may sit at odd addresses: read and write them
// bytewise.
template <class T>
T loadAs(const void* p) {
  // memcpy copies the bytes without assuming alignment, unlike a pointer dereference.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void storeAs(void* p, long long n) {
  const T v = static_cast<T>(n);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

// A null pointer, or the Text and String kinds, reads as 0. Byte reads as unsigned, 0 to 255.
long long MenuValue::number() const {
  if (ptr == nullptr) return 0;
  switch (kind) {
    case Kind::Int16:
      return loadAs<std::int16_t>(ptr);
    case Kind::UInt16:
      return loadAs<std::uint16_t>(ptr);
    case Kind::Int32:
      return loadAs<std::int32_t>(ptr);
    case Kind::UInt32:
      return loadAs<std::uint32_t>(ptr);
    case Kind::Byte:
      return loadAs<std::uint8_t>(ptr);
    default:
      return 0;
  }
}

// The value is cut to the field's width by the cast in storeAs; for example 300 stored into a Byte
// becomes 44.
void MenuValue::setNumber(long long n) const {
  if (ptr == nullptr) return;
  switch (kind) {
    case Kind::Int16:
      storeAs<std::int16_t>(ptr, n);
      break;
    case Kind::UInt16:
      storeAs<std::uint16_t>(ptr, n);
      break;
    case Kind::Int32:
      storeAs<std::int32_t>(ptr, n);
      break;
    case Kind::UInt32:
      storeAs<std::uint32_t>(ptr, n);
      break;
    case Kind::Byte:
      storeAs<std::uint8_t>(ptr, n);
      break;
    default:
      break;
  }
}

std::string MenuValue::text() const {
  if (ptr == nullptr) return {};
  switch (kind) {
    case Kind::Text:
      // strnlen reads at most size bytes, so a buffer filled to the end with no NUL is still
      // bounded.
      return std::string(static_cast<const char*>(ptr),
                         strnlen(static_cast<const char*>(ptr), size));
    case Kind::String:
      return *static_cast<const std::string*>(ptr);
    case Kind::Byte: {
      char c = static_cast<char>(*static_cast<const std::uint8_t*>(ptr));
      return c ? std::string(1, c) : std::string();
    }
    default:
      return {};
  }
}

void MenuValue::setText(std::string_view s) const {
  if (ptr == nullptr) return;
  switch (kind) {
    case Kind::Text: {
      // At most size - 1 characters are copied and a NUL always follows. With size 4, "hello" is
      // stored as "hel".
      if (size == 0) return;
      const std::size_t n = std::min(s.size(), size - 1);
      std::memcpy(ptr, s.data(), n);
      static_cast<char*>(ptr)[n] = '\0';
      break;
    }
    case Kind::String:
      *static_cast<std::string*>(ptr) = std::string(s);
      break;
    case Kind::Byte:
      *static_cast<std::uint8_t*>(ptr) = s.empty() ? 0 : static_cast<std::uint8_t>(s[0]);
      break;
    default:
      break;
  }
}

// --- Rows -----------------------------------------------------------------------------------

void SetMenuItem(MenuItem& item, std::string_view label, int labelCells, int valueCells,
                 int maxLength, int hotkeyPos, char type, MenuAction action, MenuValue value) {
  // The label is cut to 59 characters.
  item.label = std::string(label.substr(0, 59));
  item.labelCells = labelCells;
  item.valueCells = valueCells;
  item.maxLength = maxLength;
  item.hotkeyPos = hotkeyPos;
  item.type = type;
  item.action = std::move(action);
  item.value = value;
}

int MenuRowCount(MenuList items) {
  int n = 0;
  for (const auto& item : items) {
    // Counting stops at the first row whose label equals kMenuEnd, and that row is not counted.
    // Without such a row, every row counts.
    if (item.label == kMenuEnd) break;
    ++n;
  }
  return n;
}

std::string MenuValueText(const MenuItem& item) {
  const MenuValue& v = item.value;
  char buf[16];
  switch (item.type) {
    case 'c': {
      std::string t = v.text();
      return t.substr(0, 1);
    }
    case 'd':
      // The cast shows the value as a signed 16-bit number whatever the stored kind, so UInt16
      // 65535 appears as -1.
      return std::to_string(static_cast<std::int16_t>(v.number()));
    case 'h':
      // Lower-case hex with no leading zeros: 255 shows as "ff".
      std::snprintf(buf, sizeof buf, "%x",
                    static_cast<unsigned>(static_cast<std::uint16_t>(v.number())));
      return buf;
    case 'l':
      return std::to_string(static_cast<std::int32_t>(v.number()));
    case 's':
      return v.text();
    case 'f':
      // Only a row that points at real text shows it; other payloads are for the action.
      return (v.kind == MenuValue::Kind::Text || v.kind == MenuValue::Kind::String) ? v.text() : "";
    case 'y':
      // Any non-zero value counts as Yes or On.
      return v.number() ? "Yes" : "No";
    case 'o':
      return v.number() ? "On" : "Off";
    default:
      return {};
  }
}

// --- Drawing --------------------------------------------------------------------------------

int DrawMenuItems(int selected, int topIndex, int firstRow, int labelCol, MenuList items, int fg,
                  int bg, int hotFg, int barFg, int barBg, int rowCells) {
  auto& con = platform::console();
  const int count = MenuRowCount(items);
  const Rect win = con.getWindow();
  const int x0 = win.left + std::max(0, labelCol);
  const int y0 = win.top + std::max(0, firstRow);
  // The block is clipped to the window's right edge. Its height is limited by the window bottom
  // and by the rows left after topIndex.
  const int cells = std::min(rowCells, win.right - x0 + 1);
  topIndex = std::max(0, topIndex);
  const int rows = std::min(win.bottom - y0 + 1, count - topIndex);
  // The index of the last row is returned even when nothing is drawn; it is -1 for an empty list.
  if (cells <= 0 || rows <= 0) return count - 1;

  // All rows are built in memory and written with one writeRect call.
  std::vector<Cell> block(static_cast<std::size_t>(cells) * rows);
  for (int r = 0; r < rows; ++r) {
    const int index = topIndex + r;
    const MenuItem& item = items[index];
    const bool isSelected = index == selected;
    const std::uint8_t attr = isSelected ? MakeAttr(barFg, barBg) : MakeAttr(fg, bg);
    // On the selected row the hotkey letter takes the bar attribute, so it gets no separate
    // highlight.
    const std::uint8_t hotAttr = isSelected ? attr : MakeAttr(hotFg, bg);
    Cell* row = &block[static_cast<std::size_t>(r) * cells];
    std::fill(row, row + cells, Cell{' ', attr});
    auto put = [&](int col, char ch, std::uint8_t a) {
      // Columns outside the block are dropped, so a long label or value is clipped and does not
      // spill into the next row.
      if (col >= 0 && col < cells) row[col] = Cell{static_cast<std::uint8_t>(ch), a};
    };

    // A row with a value keeps its label inside labelCells so the value stays in its column;
    // a title or action row may run on.
    const int labelCells = std::max(0, item.labelCells);
    int labelLen = static_cast<int>(item.label.size());
    // With labelCells 10, a 'd' row labelled "Screen rows count" draws only its first 10
    // characters. On an 'r' row all 17 are drawn, and the value column moves to 17.
    if (hasValueField(item.type)) labelLen = std::min(labelLen, labelCells);
    for (int i = 0; i < labelLen; ++i)
      put(i, item.label[i], i + 1 == item.hotkeyPos ? hotAttr : attr);

    const int valueCol = std::max(labelLen, labelCells);
    const int valueCells = std::max(0, item.valueCells);
    std::string value = MenuValueText(item);
    if (static_cast<int>(value.size()) > valueCells) value.resize(valueCells);
    // 's' and 'f' rows are padded with byte 0xB0 to show their full width; other types are padded
    // with spaces.
    const char fill = (item.type == 's' || item.type == 'f') ? '\xB0' : ' ';
    value.resize(valueCells, fill);
    for (int i = 0; i < valueCells; ++i) put(valueCol + i, value[i], attr);
  }
  con.writeRect(Rect{x0, y0, x0 + cells - 1, y0 + rows - 1}, block);
  return count - 1;
}

void ShowItemHelp(HelpLines lines, int row, int index, int fg, int bg) {
  std::string text;
  if (index >= 0 && index < static_cast<int>(lines.size())) text = lines[index];
  // Help text is padded or cut to 79 cells, and byte 0xB1 is written in cell 80.
  text.resize(79, ' ');
  text += '\xB1';
  platform::console().writeAt(1, row, text, MakeAttr(fg, bg));
}

int DrawMenuBar(int x, HelpLines strings, int row, int selected, int fg, int bg, int selFg,
                int selBg) {
  auto& con = platform::console();
  int col = x + 1;
  int last = -1;
  // Entries are drawn up to kMenuEnd or the end of the list. The index of the last one drawn is
  // returned, or -1 if none was drawn.
  for (int i = 0; i < static_cast<int>(strings.size()) && strings[i] != kMenuEnd; ++i) {
    con.writeAt(col, row, strings[i], i == selected ? MakeAttr(selFg, selBg) : MakeAttr(fg, bg));
    // Each entry is followed by two spaces. With x 0, "File" starts at column 1 and "Edit" at
    // column 7.
    col += static_cast<int>(strings[i].size());
    con.writeAt(col, row, "  ", MakeAttr(fg, bg));
    col += 2;
    last = i;
  }
  return last;
}

KeyCode MenuBarKey(int x, bool restoreBar, bool restoreHelp, int helpRow, int barRow,
                   HelpLines strings, HelpLines helpLines, int& selected, int helpFg, int helpBg,
                   int fg, int bg, int selFg, int selBg) {
  auto& con = platform::console();
  const std::uint8_t attr = con.getTextAttr();
  const Rect win = con.getWindow();
  const int curRow = con.cursorRowAbs(), curCol = con.cursorColAbs();
  con.setCursorShape(CursorShape::Hidden);

  const Rect barRect{1, barRow, 80, barRow}, helpRect{1, helpRow, 80, helpRow};
  std::vector<Cell> savedBar, savedHelp;
  con.readRect(barRect, savedBar);
  con.readRect(helpRect, savedHelp);

  // This first draw, with nothing selected, only finds the last index so the incoming selection
  // can be clamped to it.
  int last = DrawMenuBar(x, strings, barRow, -1, fg, bg, selFg, selBg);
  selected = last < 0 ? 0 : std::clamp(selected, 0, last);
  auto draw = [&] {
    DrawMenuBar(x, strings, barRow, selected, fg, bg, selFg, selBg);
    ShowItemHelp(helpLines, helpRow, selected, helpFg, helpBg);
  };
  draw();

  // One key is read per call; the caller loops. Left on the first entry wraps to the last, and
  // Right on the last wraps to 0.
  const KeyCode key = ReadKey();
  if (last >= 0) {
    switch (key) {
      case kKeyRight:
        selected = selected >= last ? 0 : selected + 1;
        break;
      case kKeyLeft:
        selected = selected <= 0 ? last : selected - 1;
        break;
      case kKeyHome:
        selected = 0;
        break;
      case kKeyEnd:
        selected = last;
        break;
      default:
        break;
    }
  }
  // The new selection is drawn before the restore; restoreBar then covers it with the saved cells.
  draw();

  con.textAttr(attr);
  con.window(win.left, win.top, win.right, win.bottom);
  con.setCursorAbs(curRow, curCol);
  if (restoreBar) con.writeRect(barRect, savedBar);
  if (restoreHelp) con.writeRect(helpRect, savedHelp);
  con.setCursorShape(NormalCursorShape());
  return key;
}

// --- RunMenu --------------------------------------------------------------------------------

MenuOptions MenuOptions::FromConfig() {
  const auto& c = config::cfg.colours;
  MenuOptions o;
  // helpRow points at the live configuration field, so each redraw uses its current value.
  o.helpRow = &config::cfg.screen.screenRows;
  o.helpFg = c.statusFg;
  o.helpBg = c.statusBg;
  o.fg = c.menuFg;
  o.bg = c.menuBg;
  o.hotFg = c.menuHiFg;
  o.borderFg = c.menuBorderFg;
  o.borderBg = c.menuBorderBg;
  o.barFg = c.menuBarFg;
  o.barBg = c.menuBarBg;
  return o;
}

int RunMenu(const MenuOptions& o) {
  auto& con = platform::console();
  const std::uint8_t oldAttr = con.getTextAttr();
  const Rect oldWin = con.getWindow();
  const int oldRow = con.cursorRowAbs(), oldCol = con.cursorColAbs();
  const bool oldWrap = con.wrapScroll();
  auto restore = [&] {
    con.setWrapScroll(oldWrap);
    con.textAttr(oldAttr);
    con.window(oldWin.left, oldWin.top, oldWin.right, oldWin.bottom);
    con.setCursorAbs(oldRow, oldCol);
  };

  con.setCursorShape(CursorShape::Hidden);
  // The window is set to the inside of the frame before the frame is opened.
  con.window(o.left + 1, o.top + 1, o.right - 1, o.bottom - 1);
  bool framed = false;
  if (!o.title.empty()) {
    framed = OpenFrame(o.left, o.top, o.right, o.bottom, o.fg, o.bg, o.borderFg, o.borderBg,
                       o.title, o.initial != 0);
    if (!framed) {
      con.setCursorShape(NormalCursorShape());
      restore();
      return -1;
    }
  }
  const Rect menuWin = con.getWindow();
  con.setWrapScroll(false);

  const int count = MenuRowCount(o.items);
  const int last = count - 1;
  // The count of rows that fit: with top 2, bottom 12 and firstRow 0, it is 9. It is never below
  // 1.
  const int visible = std::max(1, o.bottom - o.top - o.firstRow - 1);
  // initial is 1-based, and 0 or less selects the first row. max(0, last) keeps clamp valid for an
  // empty list.
  int sel = std::clamp(o.initial - 1, 0, std::max(0, last));
  int top = 0;
  // Whatever moved, the selection stays on the screen (also for an initial row further down).
  auto keepVisible = [&] {
    if (sel < top) top = sel;
    if (sel >= top + visible) top = sel - visible + 1;
    top = std::max(0, top);
  };
  keepVisible();
  auto helpRow = [&]() -> int {
    // The configured row is used when positive; otherwise the console's last row.
    return o.helpRow && *o.helpRow > 0 ? int{*o.helpRow} : con.rows();
  };

  int result = -1;
  for (;;) {
    DrawMenuItems(sel, top, o.firstRow, o.labelCol, o.items, o.fg, o.bg, o.hotFg, o.barFg, o.barBg,
                  o.rowCells);
    ShowItemHelp(o.moveHelp, helpRow(), sel, o.helpFg, o.helpBg);

    KeyCode key;
    while ((key = PeekKey()) == 0) Sleep(10);
    if (o.arrowsLeave && (key == kKeyLeft || key == kKeyRight)) {
      result = key;
      break;
    }
    key = ReadKey();
    // The exit key is checked before the movement keys, so it wins if it equals one of them.
    if (key == o.exitKey) {
      result = -1;
      break;
    }

    bool enter = false;
    switch (key) {
      case kKeyUp:
        if (sel > 0) --sel;
        // Reaching the top row scrolls up one: with top 3, moving from 4 to 3 sets top to 2.
        if (sel <= top) top = std::max(0, top - 1);
        break;
      case kKeyDown:
        if (sel < last) ++sel;
        // Scrolling down stops at last - 1; keepVisible then corrects top if needed.
        if (sel >= top + visible) top = std::min(top + 1, std::max(0, last - 1));
        break;
      case kKeyPgUp:
        sel = std::max(0, sel - visible);
        top = std::max(0, sel - visible + 1);
        break;
      case kKeyPgDn:
        // The outer max keeps sel at 0 for an empty list, where last is -1.
        sel = std::max(0, std::min(last, sel + visible));
        top = std::max(0, sel - visible + 1);
        break;
      case kKeyHome:
        sel = top = 0;
        break;
      case kKeyEnd:
        sel = std::max(0, last);
        top = std::max(0, sel - visible + 1);
        break;
      case kKeyEnter:
      case kKeyPadEnter:
        enter = true;
        break;
      default: {
        // A hotkey: the rows after the selection first, wrapping round to the selection itself.
        const int ch = std::toupper(key & 0xFF);
        if (ch == 0) break;
        // With count 0 the loop does not run, so the modulo is never taken by zero.
        for (int step = 1; step <= count; ++step) {
          const int i = (sel + step) % count;
          if (hotkeyOf(o.items[i]) == ch) {
            sel = i;
            top = std::max(0, sel - visible + 1);
            enter = true;
            break;
          }
        }
        break;
      }
    }
    keepVisible();
    if (!enter || count == 0) continue;

    const MenuItem& item = o.items[sel];
    // Puts the cursor at the value column of the selected row on screen, relative to the menu
    // window.
    con.gotoXY(o.labelCol + item.labelCells + 1, o.firstRow + 1 + sel - top);
    con.setCursorShape(NormalCursorShape());
    bool done = false;
    switch (item.type) {
      case 'c':
      case 'd':
      case 'h':
      case 'l':
      case 's': {
        ShowItemHelp(o.editHelp, helpRow(), sel, o.helpFg, o.helpBg);
        con.textAttr(MakeAttr(o.barFg, o.barBg));
        std::string text = MenuValueText(item);
        std::string refused;
        if (item.type == 'd' || item.type == 'l') refused = RefuseAllBut("0123456789\b");
        if (item.type == 'h') refused = RefuseAllBut("0123456789ABCDEFabcdef\b");
        int maxLength = item.maxLength;
        // A text buffer bounds what may be typed into it.
        if (item.value.kind == MenuValue::Kind::Text && item.type == 's')
          maxLength = std::min<int>(maxLength, static_cast<int>(item.value.size) - 1);
        EditLine(text, maxLength, item.valueCells, refused, {28, 224, 1}, {13, 27}, 0);
        switch (item.type) {
          case 'c':
            // An empty edit stores a NUL character.
            storeChar(item.value, text.empty() ? '\0' : text[0]);
            break;
          case 'd':
            // The text is cut to 16 bits before storing; typing 40000 in a 'd' row stores 40000 -
            // 65536 = -25536.
            item.value.setNumber(static_cast<std::int16_t>(parseDecimal(text)));
            break;
          case 'h':
            item.value.setNumber(static_cast<std::uint16_t>(parseHex(text)));
            break;
          case 'l':
            item.value.setNumber(static_cast<std::int32_t>(parseDecimal(text)));
            break;
          default:
            item.value.setText(text);
            break;
        }
        break;
      }
      case 'y':
      case 'o':
        // The toggle always stores 0 or 1.
        item.value.setNumber(item.value.number() ? 0 : 1);
        break;
      case 'f':
      case 'g':
        ShowItemHelp(o.editHelp, helpRow(), sel, o.helpFg, o.helpBg);
        con.setWrapScroll(true);
        // The action gets the raw value pointer and runs with wrap scrolling on. The menu window
        // is set again afterwards because the action may have changed it.
        if (item.action) item.action(item.value.ptr);
        con.setWrapScroll(false);
        con.window(menuWin.left, menuWin.top, menuWin.right, menuWin.bottom);
        if (item.type == 'g') {
          // A 'g' row ends the menu after its action and returns its 1-based row number.
          result = sel + 1;
          done = true;
        }
        break;
      case 'r':
        // An 'r' row ends the menu with no action and returns the 0-based index.
        result = sel;
        done = true;
        break;
      default:
        break;
    }
    con.setCursorShape(CursorShape::Hidden);
    if (done) break;
  }

  con.setCursorShape(NormalCursorShape());
  // The frame is closed before the saved window and cursor are restored.
  if (framed) CloseFrame();
  restore();
  return result;
}

// --- Forms ----------------------------------------------------------------------------------

Form& Form::add(MenuItem item, std::string moveLine, std::string editLine) {
  // Rows added after sameHelp() keep their lines beside their own row.
  moveHelp.resize(items.size());
  editHelp.resize(items.size());
  items.push_back(std::move(item));
  moveHelp.push_back(std::move(moveLine));
  editHelp.push_back(std::move(editLine));
  return *this;
}

Form& Form::add(MenuItem item, std::string line) {
  std::string edit = line;
  return add(std::move(item), std::move(line), std::move(edit));
}

Form& Form::sameHelp(std::string moveLine, std::string editLine) {
  // The rows added so far all get this one pair of lines.
  moveHelp.assign(items.size(), moveLine);
  editHelp.assign(items.size(), editLine);
  return *this;
}

MenuOptions Form::options() const {
  MenuOptions o = MenuOptions::FromConfig();
  o.left = left;
  o.top = top;
  o.right = right;
  o.bottom = bottom ? bottom : top + MenuRowCount(items) + 1;
  o.items = items;
  o.moveHelp = moveHelp;
  o.editHelp = editHelp;
  o.exitKey = exitKey;
  o.labelCol = labelCol;
  // A rowCells of 0 uses the inner width less labelCol; with left 10, right 50 and labelCol 1 that
  // gives 38.
  o.rowCells = rowCells ? rowCells : right - left - 1 - labelCol;
  o.title = title;
  o.initial = initial;
  o.arrowsLeave = arrowsLeave;
  return o;
}

int RunForm(const Form& form) {
  return RunMenu(form.options());
}

int RunMenu(int left, int top, int right, int bottom, const config::i16* helpRow, MenuList items,
            HelpLines moveHelp, HelpLines editHelp, KeyCode exitKey, int firstRow, int labelCol,
            int rowCells, int helpFg, int helpBg, int fg, int bg, int hotFg, int borderFg,
            int borderBg, int barFg, int barBg, std::string_view title, int initial,
            bool arrowsLeave) {
  // This overload does not call FromConfig: every colour, firstRow and helpRow comes from the
  // arguments.
  MenuOptions o;
  o.left = left;
  o.top = top;
  o.right = right;
  o.bottom = bottom;
  o.helpRow = helpRow;
  o.items = items;
  o.moveHelp = moveHelp;
  o.editHelp = editHelp;
  o.exitKey = exitKey;
  o.firstRow = firstRow;
  o.labelCol = labelCol;
  o.rowCells = rowCells;
  o.helpFg = helpFg;
  o.helpBg = helpBg;
  o.fg = fg;
  o.bg = bg;
  o.hotFg = hotFg;
  o.borderFg = borderFg;
  o.borderBg = borderBg;
  o.barFg = barFg;
  o.barBg = barBg;
  o.title = std::string(title);
  o.initial = initial;
  o.arrowsLeave = arrowsLeave;
  return RunMenu(o);
}

}  // namespace ui
