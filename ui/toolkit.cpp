/*
 * Builds the dialog pieces on the platform console. Each open frame pushes a copy of the cells it
 * covers, plus the window, text attribute and cursor, onto a static stack, and CloseFrame pops the
 * newest, so frames must close in reverse order of opening. Message windows do the same with
 * whole-screen records taken by SaveScreen. EditLine is the shared field editor: PromptLine runs
 * it inside a frame, and ColourPicker uses its own frame; both close their frame before returning.
 * insertMode and the file-picker hook stay set across calls, and all colours pass through
 * MakeAttr.
 */
#include "ui/toolkit.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "config/config_record.h"

namespace ui {

using platform::Cell;
using platform::CursorShape;
using platform::Rect;

namespace {

// The screen width is fixed at 80 columns, while the row count is asked of the console on each
// call.
constexpr int kCols = 80;

// What one open frame keeps: the cells it covers and what was in force before it opened.
struct FrameSave {
  // The saved rectangle includes whatever part of the shadow is on screen, so CloseFrame puts back
  // the shadowed cells too.
  Rect rect;
  std::vector<Cell> cells;
  Rect window;
  std::uint8_t attr = 7;
  // Absolute 0-based position, as setCursorAbs takes it back, so restoring it does not depend on
  // which window is in force.
  int cursorRow = 0, cursorCol = 0;
};

// Function-local static, so the stack exists on first use whatever the order of static
// initialisation.
std::vector<FrameSave>& frames() {
  static std::vector<FrameSave> stack;
  return stack;
}

// Holds one screen record per open message window; CloseMessageWindow restores and pops the
// newest.
std::vector<ScreenRecord>& messageSaves() {
  static std::vector<ScreenRecord> stack;
  return stack;
}

// Starts empty; PromptLine then treats the picker keys as doing nothing.
FilePickerHook& filePicker() {
  static FilePickerHook hook;
  return hook;
}

// Shadow rule: a normal-grey cell goes dark grey, anything else goes normal grey.
std::uint8_t shadowAttr(std::uint8_t attr) {
  return attr == 7 ? 8 : 7;
}

// Off-screen positions are skipped, which clips a shadow at the right or bottom edge. The
// character is rewritten unchanged and only its attribute changes.
void darken(int x, int y) {
  auto& con = platform::console();
  if (x < 1 || x > kCols || y < 1 || y > con.rows()) return;
  Cell c = con.cellAt(x, y);
  con.writeAt(x, y, std::string(1, static_cast<char>(c.ch)), shadowAttr(c.attr));
}

}  // namespace

std::uint8_t MakeAttr(int fg, int bg) {
  // Background goes to bits 4-6, the foreground's low nibble to bits 0-3, and fg bit 4 moves to
  // bit 7. Example: fg 0x1E on bg 1 gives 0x10 | 0x0E | 0x80 = 0x9E; bg 9 is masked to 1.
  return static_cast<std::uint8_t>(((bg & 0x07) << 4) | (fg & 0x0F) | ((fg & 0x10) ? 0x80 : 0));
}

CursorShape NormalCursorShape() {
  // Any configured value other than 1 gives the block shape.
  return config::cfg.files.underlineCursor == 1 ? CursorShape::Underline : CursorShape::Block;
}

// --- Frames ---------------------------------------------------------------------------------

bool OpenFrame(int left, int top, int right, int bottom, int fg, int bg, int frameFg, int frameBg,
               std::string_view title, bool shadow) {
  auto& con = platform::console();
  auto& stack = frames();
  const int rows = con.rows();
  // Every refusal comes before anything is saved or drawn, so a false result leaves the stack, the
  // screen and the console state as they were.
  if (static_cast<int>(stack.size()) >= kMaxFrames) return false;
  if (left < 1 || top < 1 || right > kCols || bottom > rows) return false;
  // A gap of at least 2 leaves at least one inside cell each way: right - left = 2 gives one
  // inside column.
  if (right - left < 2 || bottom - top < 2) return false;

  // The shadow reaches two columns right and one row down; what falls off the screen is not
  // there to save.
  Rect saved{left, top, std::min(kCols, right + (shadow ? 2 : 0)),
             std::min(rows, bottom + (shadow ? 1 : 0))};
  // At two bytes per cell, at most 2048 cells may be saved. The full 80 by 25 screen (2000 cells)
  // fits; 80 by 26 (2080 cells) would be refused.
  if (static_cast<std::size_t>(saved.width()) * saved.height() * 2 > kFrameSaveBytes) return false;

  // Everything is captured before drawing, so CloseFrame can put back both the screen and the
  // console state exactly.
  FrameSave f;
  f.rect = saved;
  con.readRect(saved, f.cells);
  f.window = con.getWindow();
  f.attr = con.getTextAttr();
  f.cursorRow = con.cursorRowAbs();
  f.cursorCol = con.cursorColAbs();
  stack.push_back(std::move(f));

  const std::uint8_t frameAttr = MakeAttr(frameFg, frameBg);
  const int inner = right - left;  // cells of the top row before its corner
  std::string head = "\xD5\xCD\xCD\xCD\xCD ";
  // The title is cut to inner - 8 so that the six leading and two trailing bar characters still
  // fit. With left 5 and right 75, inner is 70 and up to 62 title characters show.
  head += title.substr(0, static_cast<std::size_t>(std::max(0, inner - 8)));
  head += " \xCD";
  // The bar is padded to inner cells and the corner makes inner + 1, which spans left through
  // right.
  if (static_cast<int>(head.size()) < inner) head.append(inner - head.size(), '\xCD');
  // A frame too narrow for even the bare title bar keeps its corner.
  head.resize(inner);
  head += '\xB8';
  con.writeAt(left, top, head, frameAttr);
  // Side borders go only on rows strictly between the top and bottom lines, which draw their own
  // corners.
  for (int y = top + 1; y < bottom; ++y) {
    con.writeAt(left, y, "\xB3", frameAttr);
    con.writeAt(right, y, "\xB3", frameAttr);
  }
  // One corner, inner - 1 fill characters and the other corner: inner + 1 cells, the same width as
  // the top bar.
  con.writeAt(left, bottom, "\xD4" + std::string(inner - 1, '\xCD') + "\xBE", frameAttr);

  // The darkened cells are exactly those added to the saved rectangle: two columns beside rows
  // top+1 to bottom, and the row below from left+2 to right+2.
  if (shadow) {
    for (int y = top + 1; y <= bottom; ++y) {
      darken(right + 1, y);
      darken(right + 2, y);
    }
    for (int x = left + 2; x <= right + 2; ++x) darken(x, bottom + 1);
  }

  // The attribute is set before clearing, so the inside is filled in fg on bg; later text output
  // lands only inside the frame.
  con.window(left + 1, top + 1, right - 1, bottom - 1);
  con.textAttr(MakeAttr(fg, bg));
  con.clearWindow();
  return true;
}

void CloseFrame() {
  auto& stack = frames();
  if (stack.empty()) return;
  auto& con = platform::console();
  // The entry is moved out before pop_back, so its cells outlive the stack slot.
  FrameSave f = std::move(stack.back());
  stack.pop_back();
  con.writeRect(f.rect, f.cells);
  con.window(f.window.left, f.window.top, f.window.right, f.window.bottom);
  con.textAttr(f.attr);
  con.setCursorAbs(f.cursorRow, f.cursorCol);
}

int FrameDepth() {
  return static_cast<int>(frames().size());
}

// --- Whole screen ---------------------------------------------------------------------------

void SaveScreen(ScreenRecord& record) {
  auto& con = platform::console();
  record.rows = con.rows();
  // Always the full 80 columns by the row count at save time. rows is stored so RestoreScreen
  // writes back the same rectangle.
  con.readRect(Rect{1, 1, kCols, record.rows}, record.cells);
  record.window = con.getWindow();
  record.attr = con.getTextAttr();
  record.cursorRow = con.cursorRowAbs();
  record.cursorCol = con.cursorColAbs();
}

void RestoreScreen(const ScreenRecord& record) {
  // A record with no cells, such as one never saved, is ignored.
  if (record.cells.empty()) return;
  auto& con = platform::console();
  con.writeRect(Rect{1, 1, kCols, record.rows}, record.cells);
  con.window(record.window.left, record.window.top, record.window.right, record.window.bottom);
  con.textAttr(record.attr);
  con.setCursorAbs(record.cursorRow, record.cursorCol);
}

// --- Message windows ------------------------------------------------------------------------

void OpenMessageWindow(std::string_view title, int lines, int width) {
  auto& con = platform::console();
  const auto& c = config::cfg.colours;
  // The whole screen is saved before any drawing, and CloseMessageWindow puts it back.
  messageSaves().emplace_back();
  SaveScreen(messageSaves().back());

  width = std::clamp(width, 1, kCols - 16);
  lines = std::clamp(lines, 1, con.rows() - 11);
  // The box runs from column 15 to width + 16. Row 6 is the top edge, row 7 the title, row 8 a
  // divider, rows 9 to lines+8 the text and row lines+9 the bottom edge.
  const int left = 15, cells = width + 2;
  const std::string blank(cells, ' ');

  con.window(left, 6, width + 16, lines + 11);
  con.textBackground(c.termBg);
  con.writeAt(left, 6, std::string(cells, '\xDC'), MakeAttr(c.menuBorderFg, c.termBg));
  con.writeAt(left, 7, blank, MakeAttr(c.menuHiFg, c.menuBarBg));
  // Centres the title over the box: width 40 with a 10-character title gives pad 15, so the title
  // starts at column 30. It is cut so it never passes the box's last column.
  const int pad = std::max(0, width / 2 - static_cast<int>(title.size()) / 2);
  con.writeAt(left + pad, 7, title.substr(0, std::max(0, cells - pad)),
              MakeAttr(c.menuHiFg, c.menuBarBg));
  con.writeAt(left, 8, std::string(cells, '\xDF'), MakeAttr(c.menuBorderFg, c.menuBg));
  for (int y = 9; y <= lines + 8; ++y) con.writeAt(left, y, blank, MakeAttr(c.menuFg, c.menuBg));
  con.writeAt(left, lines + 9, std::string(cells, '\xDC'), MakeAttr(c.menuBorderFg, c.menuBg));

  // The caller's window is narrowed to the text rows, one column in from the box's left edge.
  con.window(left + 1, 9, width + 16, lines + 8);
  con.textAttr(MakeAttr(c.menuFg, c.menuBg));
}

void CloseMessageWindow() {
  auto& saves = messageSaves();
  if (saves.empty()) return;
  RestoreScreen(saves.back());
  saves.pop_back();
}

KeyCode WaitKeyOrTimeout(int n) {
  // The wait is computed in long. n = 4 waits up to 2000 ms, and n of zero or below returns at
  // once unless a key is already waiting.
  const auto deadline = platform::clock().now() + platform::Millis(std::max(0, n) * 500L);
  for (;;) {
    if (PeekKey() != 0) return ReadKey();
    if (platform::clock().now() >= deadline) return 0;
    // Polls every 20 ms; a key that arrives is taken out with ReadKey, not merely peeked.
    Sleep(20);
  }
}

// --- Lines ----------------------------------------------------------------------------------

void ShowHelpLine(std::string_view text, int row) {
  const auto& c = config::cfg.colours;
  // Cut to 80 characters. Cells past the text's end are left as they were.
  platform::console().writeAt(1, row, text.substr(0, std::min<std::size_t>(text.size(), kCols)),
                              MakeAttr(c.statusFg, c.statusBg));
}

void ClearToEol() {
  platform::console().clearEol();
}

std::string FormatThousands(long long n) {
  // Work on the magnitude as unsigned so that the most negative value has one too.
  unsigned long long m =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string digits = std::to_string(m);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before index i when the digits left from i are a multiple of three. For 1234567
    // (7 digits) that is before index 1 and index 4, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// --- Line editor ----------------------------------------------------------------------------

std::string RefuseAllBut(std::string_view allowed) {
  std::string refused;
  // Characters 0 and 255 are never added, so extended keys and the 255 abort still reach the
  // editor. Allowed characters outside 1..254 change nothing.
  for (int c = 1; c <= 254; ++c)
    if (allowed.find(static_cast<char>(c)) == std::string_view::npos)
      refused += static_cast<char>(c);
  return refused;
}

int EditLine(std::string& text, int maxLength, int width, std::string_view refused,
             const std::vector<int>& exitScans, const std::vector<int>& exitChars, int start) {
  auto& con = platform::console();
  maxLength = std::max(0, maxLength);
  // A non-positive width falls back to maxLength (at least 1), which also makes the view
  // non-scrolling.
  if (width < 1) width = std::max(1, maxLength);
  // The field starts at the current cursor, converted from 0-based to 1-based screen coordinates.
  const int fieldX = con.cursorColAbs() + 1;
  const int fieldY = con.cursorRowAbs() + 1;
  // The field never writes past the window's right edge.
  const int shown = std::max(0, std::min(width, con.getWindow().right - fieldX + 1));
  const bool scrolls = width != maxLength;

  // start is clamped to the text, so a start past the end puts the cursor just after the last
  // character.
  int pos = std::clamp(start, 0, static_cast<int>(text.size()));
  int scroll = 0;
  // Keeps pos within the width cells after scroll. Example: width 10, scroll 0, pos 12 gives
  // scroll 3, so the cursor sits in the last cell.
  auto keepInView = [&] {
    if (!scrolls) {
      scroll = 0;
    } else if (pos < scroll) {
      scroll = pos;
    } else if (pos - scroll >= width) {
      scroll = pos - width + 1;
    }
  };
  auto contains = [](const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  };
  keepInView();
  con.setCursorShape(insertMode ? CursorShape::Block : NormalCursorShape());

  for (;;) {
    std::string view = scroll < static_cast<int>(text.size()) ? text.substr(scroll) : "";
    // One trailing blank erases the character left behind after a Del or backspace shortens the
    // text by one.
    view += ' ';
    if (static_cast<int>(view.size()) > shown) view.resize(shown);
    con.writeAt(fieldX, fieldY, view, con.getTextAttr());
    // The cursor column is held to 80 even when the field would reach past it.
    con.setCursorAbs(fieldY - 1, std::min(kCols, fieldX + pos - scroll) - 1);

    const KeyCode key = ReadKey();
    // The high byte is the scan code and the low byte the character; extended keys have character
    // 0.
    const int scan = key >> 8, ch = key & 0xFF;
    // Both must match. Enter is scan 28 with character 13, and F3 is scan 61 with character 0.
    if (contains(exitScans, scan) && contains(exitChars, ch)) {
      // find_last_not_of gives npos on an all-blank text, and npos + 1 wraps to 0, so such a text
      // becomes empty.
      text.erase(text.find_last_not_of(' ') + 1);
      return EditResult(key);
    }
    // Refused characters are checked only after the exit test, so an exit key still ends the edit
    // even if its character is refused.
    if (refused.find(static_cast<char>(ch)) != std::string_view::npos) continue;

    const int len = static_cast<int>(text.size());
    if (ch == 0) {
      switch (scan) {
        case 0x4D:  // Right
          if (pos < len) ++pos;
          break;
        case 0x4B:  // Left
          if (pos > 0) --pos;
          break;
        case 0x52:  // Ins
          insertMode = !insertMode;
          con.setCursorShape(insertMode ? CursorShape::Block : NormalCursorShape());
          break;
        case 0x53:  // Del
          if (pos < len) text.erase(pos, 1);
          break;
        case 0x47:  // Home
          pos = 0;
          scroll = 0;
          break;
        case 0x4F:  // End
          pos = len;
          scroll = len > width ? len - width : 0;
          break;
        default:
          break;
      }
    } else if (ch == 8) {
      if (pos > 0) text.erase(--pos, 1);
    } else if (ch == 255) {
      return 0;
    } else if (pos < maxLength) {
      // A full field is overwritten even in insert mode.
      if (insertMode && pos < len && len < maxLength) text.insert(pos, 1, ' ');
      if (pos < static_cast<int>(text.size()))
        text[pos] = static_cast<char>(ch);
      else
        text += static_cast<char>(ch);
      ++pos;
    }
    // Runs after every key, so Home, End and edits still leave the cursor in view, and a
    // non-scrolling field keeps scroll 0.
    keepInView();
  }
}

int EditLine(char* buffer, std::size_t size, int maxLength, int width, std::string_view refused,
             const std::vector<int>& exitScans, const std::vector<int>& exitChars, int start) {
  // A null buffer or zero size returns 0 without editing or touching the screen.
  if (buffer == nullptr || size == 0) return 0;
  // strnlen stops at size - 1 bytes, so a buffer with no terminator is not read past its end.
  std::string text(buffer, strnlen(buffer, size - 1));
  maxLength = std::min(maxLength, static_cast<int>(size - 1));
  const int result = EditLine(text, maxLength, width, refused, exitScans, exitChars, start);
  // The copy back is cut to size - 1 bytes and always terminated.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return result;
}

// --- Prompt box -----------------------------------------------------------------------------

void SetPromptFilePicker(FilePickerHook hook) {
  filePicker() = std::move(hook);
}

int PromptLine(std::string& text, std::string_view title, int row) {
  constexpr int kField = 65;
  // Kept so that ESC can put the caller's text back.
  const std::string before = text;
  const auto& c = config::cfg.colours;
  // On refusal the text is untouched and nothing is drawn.
  if (!OpenFrame(5, row, 75, row + 4, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg, title,
                 true))
    return -1;
  auto& con = platform::console();
  const std::string emptyField(kField, '\xB1');
  // Draws the prompt marker and the empty placeholder field on the frame's second inside row.
  con.putText("\n >" + emptyField + "\r");

  int result = 0;
  for (;;) {
    // Places the editor just after the marker, inside the frame's window.
    con.gotoXY(3, 2);
    // The exit pairs are Enter (28/13), keypad Enter (224/13), ESC (1/27), Alt-N (49/0) and F3
    // (61/0). Editing resumes at the end of the text.
    const int key = EditLine(text, kField, kField, "", {28, 49, 61, 224, 1}, {13, 27, 0},
                             static_cast<int>(text.size()));
    if (key == kEditEsc) {
      text = before;
      result = -1;
      break;
    }
    if (key == EditResult(0x3100) || key == EditResult(0x3D00)) {  // Alt-N, F3
      if (auto& pick = filePicker()) {
        // A name wrapped in double quotes loses them. It is then cut to the field width, and the
        // placeholder is redrawn so the editor repaints the new text over a clean field.
        if (auto name = pick()) {
          std::string chosen = *name;
          if (chosen.size() >= 2 && chosen.front() == '"' && chosen.back() == '"')
            chosen = chosen.substr(1, chosen.size() - 2);
          text = chosen.substr(0, kField);
          con.writeAt(con.getWindow().left + 2, con.getWindow().top + 1, emptyField,
                      con.getTextAttr());
        }
      }
      // Whether or not a name was chosen, or any picker is set, the edit resumes.
      continue;
    }
    break;  // Enter, keypad Enter, or character 255
  }
  CloseFrame();
  return result;
}

int PromptLine(char* buffer, std::size_t size, std::string_view title, int row) {
  // A null buffer or zero size gives -1 without opening the box.
  if (buffer == nullptr || size == 0) return -1;
  std::string text(buffer, strnlen(buffer, size - 1));
  const int result = PromptLine(text, title, row);
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return result;
}

// --- Colour picker --------------------------------------------------------------------------

std::string_view ColourName(int colour) {
  static constexpr std::array<std::string_view, 16> kNames = {
      "Black",     "Blue",          "Green",  "Cyan",        "Red",         "Magenta",
      "Brown",     "White",         "Gray",   "Light Blue",  "Light Green", "Light Cyan",
      "Light Red", "Light Magenta", "Yellow", "Bright White"};
  // Only the low four bits are used, so any int picks a name: 17 gives "Blue".
  return kNames[static_cast<std::size_t>(colour & 0x0F)];
}

void ColourPicker(std::int16_t* fgVar, std::int16_t* bgVar, int left, int top, int textFg,
                  int textBg, int frameFg, int frameBg, std::string_view title) {
  // When the frame is refused, the function returns with both variables untouched.
  if (!OpenFrame(left, top, left + 35, top + 10, textFg, textBg, frameFg, frameBg, title, true))
    return;
  auto& con = platform::console();
  // The window's corners are used as absolute positions for writeAt, placing the swatches relative
  // to the frame's inside.
  const Rect win = con.getWindow();
  const std::uint8_t plain = MakeAttr(textFg, textBg);
  auto pad20 = [](std::string s) {
    s.resize(std::max<std::size_t>(s.size(), 20), ' ');
    return s;
  };

  // Swatches: the foregrounds as pairs of blocks along the first row, the backgrounds down
  // column 33 of rows 2 to 9.
  for (int i = 0; i < 16; ++i)
    con.writeAt(win.left + 2 * i, win.top, "\xDB\xDB", MakeAttr(i, textBg));
  for (int i = 0; i < 8; ++i)
    con.writeAt(win.left + 32, win.top + 1 + i, "\xDB", MakeAttr(i, textBg));

  std::int16_t fg = 0, bg = 0;
  // memcpy reads through pointers that may be misaligned. A null pointer leaves its value at 0 and
  // is never written.
  if (fgVar) std::memcpy(&fg, fgVar, sizeof fg);
  if (bgVar) std::memcpy(&bg, bgVar, sizeof bg);
  // Blink is dropped from the foreground, and the background is held to 0..7.
  int f = fg & 0x0F, b = bg & 0x07;
  for (;;) {
    // Markers: an up arrow under the chosen foreground, a right arrow beside the background.
    con.writeAt(win.left, win.top + 1, std::string(32, ' '), plain);
    for (int i = 0; i < 8; ++i) con.writeAt(win.left + 31, win.top + 1 + i, " ", plain);
    con.writeAt(win.left + 2 * f, win.top + 1, "\x18", plain);
    con.writeAt(win.left + 31, win.top + 1 + b, "\x1A", plain);

    con.textAttr(MakeAttr(f, b));
    con.gotoXY(1, 3);
    con.putText("Use the arrow keys for color\n\r");
    con.putText("Press ENTER when finished   \n\r");
    con.putText("Color : " + pad20(std::string(ColourName(f))) + "\n\r");
    con.putText("        " + pad20("on " + std::string(ColourName(b))));

    const KeyCode key = ReadKey();
    // ESC does not undo anything, because the variables already hold the last choice.
    if (key == kKeyEsc || key == kKeyEnter || key == kKeyPadEnter) break;
    switch (key) {
      case kKeyRight:
        // Both axes wrap: Left from 0 gives 15, and Up from 0 gives 7.
        f = (f + 1) % 16;
        break;
      case kKeyLeft:
        f = (f + 15) % 16;
        break;
      case kKeyDown:
        b = (b + 1) % 8;
        break;
      case kKeyUp:
        b = (b + 7) % 8;
        break;
      // Other keys redraw nothing new and write nothing back.
      default:
        continue;
    }
    fg = static_cast<std::int16_t>(f);
    bg = static_cast<std::int16_t>(b);
    if (fgVar) std::memcpy(fgVar, &fg, sizeof fg);
    if (bgVar) std::memcpy(bgVar, &bg, sizeof bg);
  }
  CloseFrame();
}

}  // namespace ui

namespace ui {

void ColourPicker(config::i16* fg, config::i16* bg, int left, int top, int textFg, int textBg,
                  int frameFg, int frameBg, std::string_view title) {
  // Both pointers are dereferenced, so neither may be null.
  std::int16_t f = *fg, b = *bg;
  ColourPicker(&f, &b, left, top, textFg, textBg, frameFg, frameBg, title);
  *fg = f;
  *bg = b;
}

}  // namespace ui
