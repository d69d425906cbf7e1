// The pieces every dialog is built from: framed pop-up windows that put back what they covered,
// whole-screen save and restore, message windows, the help line, the one-line field editor, the
// prompt box, the colour picker and two small text helpers. They draw on the console (its window,
// text attribute and cursor), never on the terminal screen.
//
// Limits. A frame keeps at most 4096 bytes (2048 cells) of what it covers, and at most six frames
// are open at once. Whatever a caller passes, these are never overrun: OpenFrame refuses a frame
// that would break them (it draws nothing, changes nothing and returns false), and so do the
// dialogs built on a frame (RunMenu, PromptLine, ColourPicker give up at once when their frame
// is refused). Message windows clip their size to the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "config/config_record.h"

#include "platform/console.h"
#include "ui/keyboard.h"

namespace ui {

// Bytes of screen cells one frame may keep, and frames open at once.
inline constexpr std::size_t kFrameSaveBytes = 4096;
inline constexpr int kMaxFrames = 6;

// The line editor's insert mode; it carries over from one edit to the next.
inline bool insertMode = false;

// A PC attribute from a foreground 0..15 (bit 4 = blink) and a background 0..7.
std::uint8_t MakeAttr(int fg, int bg);
// The cursor shape of the user's choice (underline or solid block, from the configuration).
platform::CursorShape NormalCursorShape();

// --- Frames ---------------------------------------------------------------------------------

// Opens a framed window: saves what the rectangle (and its shadow) covers, draws the frame with
// its title, darkens the shadow, and makes the inside the console window, cleared in fg on bg.
// False (and nothing touched) for a seventh frame, a frame off the screen or too small to have
// an inside, or one whose saved cells would exceed kFrameSaveBytes.
bool OpenFrame(int left, int top, int right, int bottom, int fg, int bg, int frameFg, int frameBg,
               std::string_view title, bool shadow);
// Closes the newest frame: its cells, window, attribute and cursor come back. Nothing happens
// when no frame is open.
void CloseFrame();
// Frames open at the moment.
int FrameDepth();

// --- Whole screen ---------------------------------------------------------------------------

// Everything SaveScreen keeps of the console.
struct ScreenRecord {
  int rows = 0;
  std::vector<platform::Cell> cells;
  platform::Rect window;
  std::uint8_t attr = 7;
  int cursorRow = 0, cursorCol = 0;  // 0-based screen position
};

void SaveScreen(ScreenRecord& record);
void RestoreScreen(const ScreenRecord& record);

// --- Message windows ------------------------------------------------------------------------

// Saves the screen and draws a message box of width columns and lines text rows, whose inside
// becomes the console window for the caller's text. width is clipped to 64 and lines to what
// the screen holds.
void OpenMessageWindow(std::string_view title, int lines, int width);
// Puts back the screen the newest message window covered.
void CloseMessageWindow();
// Waits up to n x 500 ms for a key; gives the key that ended the wait (taken out) or 0.
KeyCode WaitKeyOrTimeout(int n);

// --- Lines ----------------------------------------------------------------------------------

// The text on screen row row from column 1, in the status colours, as many cells as it has.
void ShowHelpLine(std::string_view text, int row);
// Clears the console line from the cursor to the window's right edge; no scroll, cursor stays.
void ClearToEol();
// n in decimal with a comma between groups of three digits ("1,234,567", "-12,345", "0").
std::string FormatThousands(long long n);

// --- Line editor ----------------------------------------------------------------------------

// Edits text in a field that starts at the cursor: maxLength is the longest text, width the
// cells shown (the view scrolls when they differ), refused the characters that are ignored,
// start the cursor's first position. The edit ends on a key whose scan code is in exitScans and
// whose character is in exitChars (trailing spaces are then removed), or at once on character
// 255. Result: character x 1000 + scan code of the key that ended it (EditResult; 0 for
// character 255), so Enter gives 13028 and F3 gives 61.
int EditLine(std::string& text, int maxLength, int width, std::string_view refused,
             const std::vector<int>& exitScans, const std::vector<int>& exitChars, int start);
// The same on a NUL-terminated buffer of size bytes; maxLength is cut to size - 1.
int EditLine(char* buffer, std::size_t size, int maxLength, int width, std::string_view refused,
             const std::vector<int>& exitScans, const std::vector<int>& exitChars, int start);

// The result EditLine gives for a key that ends an edit.
constexpr int EditResult(KeyCode key) {
  return (key & 0xFF) * 1000 + (key >> 8);
}
inline constexpr int kEditEnter = EditResult(kKeyEnter);        // 13028
inline constexpr int kEditPadEnter = EditResult(kKeyPadEnter);  // 13224
inline constexpr int kEditEsc = EditResult(kKeyEsc);            // 27001

// Every character from 1 to 254 except those in allowed (0, the keys without a character, and
// 255 keep their meaning): the refused set of a field that takes only some characters.
std::string RefuseAllBut(std::string_view allowed);

// --- Prompt box -----------------------------------------------------------------------------

// What Alt-N and F3 in a prompt open: a file picker giving the chosen name (quotes allowed), or
// nothing when the user left it. While unset those keys do nothing and the edit goes on.
using FilePickerHook = std::function<std::optional<std::string>()>;
void SetPromptFilePicker(FilePickerHook hook);

// A framed one-line prompt at screen row row. 0 when accepted with Enter; -1 on ESC (the text is
// then what it was) or when the box cannot be opened.
int PromptLine(std::string& text, std::string_view title, int row);
int PromptLine(char* buffer, std::size_t size, std::string_view title, int row);
template <std::size_t N>
int PromptLine(char (&buffer)[N], std::string_view title, int row) {
  return PromptLine(buffer, N, title, row);
}

// --- Colour picker --------------------------------------------------------------------------

// The name of PC colour 0..15 ("Black" ... "Bright White").
std::string_view ColourName(int colour);
// Lets the user choose a foreground 0..15 and a background 0..7 with the arrow keys; the
// variables follow every step. Ends on ESC, Enter or keypad Enter. The variables are taken by
// address so that packed record fields (which may sit at odd addresses) can be passed.
void ColourPicker(std::int16_t* fg, std::int16_t* bg, int left, int top, int textFg, int textBg,
                  int frameFg, int frameBg, std::string_view title);
// The same for two settings of the configuration record.
void ColourPicker(config::i16* fg, config::i16* bg, int left, int top, int textFg, int textBg,
                  int frameFg, int frameBg, std::string_view title);

}  // namespace ui
