/*
 * Shows half of a translation table at a time as a grid in a frame. The user can swap halves,
 * switch between the number and character views, and change one entry at a time. xlateEditor loads
 * its own working copy of the chosen table through loadXlateTable and redraws the whole grid after
 * every key. It writes the copy back through saveXlateTable only when Esc ends the loop, and
 * closes the frame after that save.
 */
#include "keys/xlate_editor.h"

#include <cctype>
#include <cstdio>

#include "config/config.h"
#include "config/config_record.h"
#include "keys/xlate_file.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace keys {

namespace {

constexpr char kArrow = 26;

// One number field of up to three digits at the cursor; -1 on Esc or when left empty.
int editNumber(const std::string& help, std::string text) {
  ui::ShowHelpLine(help, config::cfg.screen.screenRows);
  // The field takes at most three digits, and only digits and backspace pass the filter, so any
  // number given is 0 to 999, the same top the file check accepts.
  int r = ui::EditLine(text, 3, 3, ui::RefuseAllBut("0123456789\b"), {28, 224, 1}, {13, 27}, 0);
  // An empty field also gives -1, so Enter on nothing changes no entry.
  if (r == ui::kEditEsc || text.empty()) return -1;
  return std::atoi(text.c_str());
}

// The grid of the half shown and the key line below it, in the frame's window.
void drawGrid(const XlateTable& table, bool high, bool chars) {
  auto& con = platform::console();
  const auto& c = config::cfg.colours;
  const std::uint8_t normal = ui::MakeAttr(c.menuFg, c.menuBg);
  const std::uint8_t bright = ui::MakeAttr(c.menuHiFg, c.menuBg);
  con.textAttr(normal);
  con.clearWindow();
  const int base = high ? 128 : 0;
  for (int n = 0; n < 128; ++n) {
    // Cells fill each column top to bottom, sixteen to a column and nine cells apart: n = 37 goes
    // to column 2 * 9 + 5 = 23, row 5 + 2 = 7.
    con.gotoXY((n / 16) * 9 + 5, (n % 16) + 2);
    con.putText(xlateCellText(base + n, table[static_cast<std::size_t>(base + n)], chars));
  }
  con.putText("\n\r\n\r                   ");
  const char* pieces[] = {"[S]", "wap  ", "[C]", "hange  ", "[V]", "iew   ", "[ESC]", " to exit "};
  // Even pieces (the bracketed letters) take the bright colour and odd pieces the normal one, so
  // the key letters stand out.
  for (int i = 0; i < 8; ++i) {
    con.textAttr(i % 2 == 0 ? bright : normal);
    con.putText(pieces[i]);
  }
  con.textAttr(normal);
  ui::ShowHelpLine(xlateHelpLine(chars), config::cfg.screen.screenRows);
}

}  // namespace

std::string xlateCellText(int index, std::uint16_t value, bool chars) {
  if (!chars) {
    char text[32];
    // Index 65 with value 97 gives " 65", the arrow, then " 97".
    std::snprintf(text, sizeof text, "%3d%c%3hd", index, kArrow, static_cast<short>(value));
    return text;
  }
  // "%3c%c%-3c" built by hand, so that a NUL byte is a cell like any other.
  const char indexChar = static_cast<char>(index & 0xFF);
  const char valueChar = static_cast<char>(value & 0xFF);
  // Code 7 is written as the word BEL, not as the raw byte.
  std::string s = indexChar == 7 ? std::string("BEL") : std::string("  ") + indexChar;
  s += kArrow;
  s += valueChar == 7 ? std::string("BEL") : valueChar + std::string("  ");
  return s;
}

std::string xlateHelpLine(bool chars) {
  return std::string(
             "\xB1 ESC=last menu \xB1 [S]wap high/low table \xB1 [C]hange a value \xB1 "
             "[V]iew ") +
         (chars ? "numbers    " : "characters ");
}

int xlateEditor(int which) {
  XlateTable table;
  if (loadXlateTable(table, which) != 0) return -1;
  const auto& c = config::cfg.colours;
  if (!ui::OpenFrame(1, 3, 80, 24, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg,
                     which == kInputTable ? "Input translate table" : "Output translate table",
                     false))
    return -1;
  auto& con = platform::console();
  bool high = false, chars = false;
  for (;;) {
    drawGrid(table, high, chars);
    const ui::KeyCode key = ui::ReadKey();
    if (key == ui::kKeyEsc) break;
    // Only the low byte is looked at, in upper case, so s and S both swap halves; any other key
    // just redraws the grid.
    switch (std::toupper(key & 0xFF)) {
      case 'S':
        high = !high;
        break;
      case 'V':
        chars = !chars;
        break;
      case 'C': {
        con.gotoXY(1, 20);
        con.putText(" Enter number to change : ");
        int entry = editNumber("\xB1 ESC \xB1 Enter number to change", "");
        // The field takes three digits; numbers past the table are refused.
        if (entry < 0 || entry > 255) break;
        char text[64];
        std::snprintf(text, sizeof text, "   Old value : %3d   New Value : ",
                      static_cast<std::int16_t>(table[static_cast<std::size_t>(entry)]));
        con.putText(text);
        int value = editNumber(
            "\xB1 ESC \xB1 Enter new numeric value",
            std::to_string(static_cast<std::int16_t>(table[static_cast<std::size_t>(entry)])));
        // Esc or an empty field leaves the entry as it was. A change lives only in the working
        // copy until Esc leaves the editor.
        if (value >= 0) table[static_cast<std::size_t>(entry)] = static_cast<std::uint16_t>(value);
        break;
      }
      default:
        break;
    }
  }
  // The save runs even when nothing changed. It rewrites the whole file and keeps the other half.
  int result = saveXlateTable(table, which);
  ui::CloseFrame();
  return result;
}

}  // namespace keys
