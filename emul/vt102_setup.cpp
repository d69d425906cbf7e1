// The VT-102 setup screens: the main settings menu, the tab stop editor and the attribute
// colour menu. The menus are data tables of rows on the toolkit.
#include <algorithm>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "emul/vt102.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/toolkit.h"

namespace emul {

namespace {

constexpr const char* kKeypadNames[] = {"Numeric", "Application"};
constexpr const char* kCursorNames[] = {"Normal", "Application"};
constexpr const char* kPfNames[] = {"Off", "FKey", "Shift-FKey", "Ctrl-FKey", "Alt-FKey"};

constexpr ui::KeyCode kAltS = 0x1F00;
constexpr ui::KeyCode kAltC = 0x2E00;

// A help line: the text between shaded-block separators, with the way out after it.
std::string helpLine(std::string_view text, std::string_view exit = "ESC=Exit") {
  std::string line = "\xB1 ";
  line += text;
  line += " \xB1 ";
  line += exit;
  line += " \xB1";
  return line;
}

// Clamps value into 0 to count-1, so a stored setting out of range shows an end name instead of
// reading past the table: pfKeys 7 with count 5 shows "Alt-FKey", and -2 shows "Off".
const char* nameOf(const char* const* names, int count, int value) {
  return names[std::clamp(value, 0, count - 1)];
}

}  // namespace

int Vt102Emulation::setup() {
  Vt102Settings& s = settings_;
  // The form shows these strings through pointers, so each toggle below updates both the setting
  // and its text to keep the row in step.
  std::string keypadText = nameOf(kKeypadNames, 2, s.keypad ? 1 : 0);
  std::string cursorText = nameOf(kCursorNames, 2, s.cursorKeys ? 1 : 0);
  std::string pfText = nameOf(kPfNames, 5, s.pfKeys);

  // Captures by reference, which holds only because the lambdas run inside RunForm below while
  // setup's locals still exist.
  auto toggleKeypad = [&](void*) {
    s.keypad = s.keypad ? 0 : 1;
    // After the toggle keypad is 0 or 1, so indexing the two names directly stays in range.
    keypadText = kKeypadNames[s.keypad];
  };
  auto toggleCursor = [&](void*) {
    s.cursorKeys = s.cursorKeys ? 0 : 1;
    cursorText = kCursorNames[s.cursorKeys];
  };
  auto stepPf = [&](void*) {
    // Steps 0, 1, 2, 3, 4 and back to 0; any value outside 0 to 3, a negative one included, goes
    // to 0, so the next line's index is always within the five names.
    s.pfKeys = static_cast<std::int16_t>(s.pfKeys >= 0 && s.pfKeys < 4 ? s.pfKeys + 1 : 0);
    pfText = kPfNames[s.pfKeys];
  };

  // A row with no value, used as a spacer between groups.
  const ui::MenuItem gap{"", 22, 0, 0, 0, 'n'};
  ui::Form f{
      .left = 18, .top = 3, .right = 58, .title = " VT-102 Setup ", .labelCol = 1, .rowCells = 37};
  f.add({" Backspace=DEL", 22, 12, 0, 2, 'y', {}, &s.backspaceDel},
        helpLine("ENTER=Toggle Backspace=DEL (overrides Defaults)"));
  f.add({" Destructive BS", 22, 12, 0, 2, 'y', {}, &s.destructiveBs},
        helpLine("ENTER=Toggle whether backspace overwrites characters"));
  f.add({" Keypad", 22, 12, 0, 2, 'f', toggleKeypad, &keypadText},
        helpLine("ENTER=Toggle whether or not to transmit keypad codes"));
  f.add({" Cursor keys", 22, 12, 0, 2, 'f', toggleCursor, &cursorText},
        helpLine("ENTER=Toggle cursor keys normal / VT100 application "));
  f.add({" PFkeys", 22, 12, 0, 2, 'f', stepPf, &pfText}, helpLine("ENTER=Toggle PFkey emulation"));
  f.add(gap, helpLine(""));
  f.add({" Scroll end of line", 22, 12, 0, 2, 'y', {}, &s.scrollEndOfLine},
        helpLine("ENTER=Toggle whether or not to scroll at end of line"));
  f.add({" Command Pacing    ", 22, 4, 3, 11, 'd', {}, &s.commandPacing},
        helpLine("ENTER=Change the pacing between characters in VT100 "),
        helpLine("Edit the pacing, in miliseconds, between characters "));
  // Opens the tab editor from inside this form; this form resumes when tabSetup returns.
  f.add({" Tab setup...", 22, 0, 0, 2, 'f', [this](void*) { tabSetup(); }, {}},
        helpLine("ENTER=Tabs setup menu"));
  f.add({" Attr colors...", 22, 0, 0, 2, 'f', [this](void*) { colourSetup(); }, {}},
        helpLine("ENTER=VT100 color setup menu"));
  f.add(gap, helpLine(""));
  // The answerback row is given the array itself, so an edit lands directly in settings_.
  f.add({" Answerback Message", 22, 12, 80, 13, 's', {}, s.answerbackMessage},
        helpLine("ENTER=Modify the answerback message"));
  f.add({" Answerback", 22, 12, 0, 5, 'y', {}, &s.answerback},
        helpLine("ENTER=Toggle whether we answer inquiries"));
  ui::RunForm(f);

  // Pacing is kept to 0 through 999 whatever the editor accepted, so 1500 becomes 999 and -5
  // becomes 0.
  s.commandPacing = static_cast<std::int16_t>(std::clamp<int>(s.commandPacing, 0, 999));
  // A changed wrap setting takes effect at once.
  setWrap(s.scrollEndOfLine);
  return 0;
}

// The tab stop editor on screen rows 17 to 22: a ruler, a "T" under every stop, the cursor on
// the stop row.
void Vt102Emulation::tabSetup() {
  auto& con = platform::console();
  const auto& c = config::cfg.colours;
  // The saved screen is put back after the loop, removing the editor rows and help line drawn over
  // it.
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  const std::uint8_t attr = ui::MakeAttr(c.menuFg, c.menuBg);
  const int top = 17;
  std::string ruler;
  // An 80-column ruler whose digits repeat every ten columns, so column 10 shows 0 and column 80
  // shows 0.
  for (int i = 0; i < 8; ++i) ruler += "1234567890";
  int rowSetting = config::cfg.screen.screenRows;
  // The help goes on the configured row count, or on the console's own row count when that setting
  // is zero or less.
  int helpRow = rowSetting > 0 ? rowSetting : con.rows();
  ui::ShowItemHelp(std::vector<std::string>{"\xB1 ESC=Save \xB1 Left-Arrow \xB1 Right-Arrow \xB1 "
                                            "ENTER=Toggle tab position"},
                   helpRow, 0, c.statusFg, c.statusBg);
  // column runs 1 to 80; the cursor and the tabStops index both use column - 1.
  int column = 1;
  for (;;) {
    std::string stops;
    // Rebuilt on every key so the row shows each toggle at once: one character per entry, 80 wide.
    for (std::int16_t t : settings_.tabStops) stops += t ? 'T' : ' ';
    const std::string blank(80, ' ');
    con.writeAt(1, top, ruler, attr);
    con.writeAt(1, top + 1, stops, attr);
    con.writeAt(1, top + 2, blank, attr);
    std::string keys = "          ALT-S   Standard tabs                    ALT-C   Clear tabs";
    keys.resize(80, ' ');
    con.writeAt(1, top + 3, keys, attr);
    con.writeAt(1, top + 4, blank, attr);
    con.writeAt(1, top + 5, blank, attr);
    con.setCursorAbs(top, column - 1);
    ui::KeyCode key = ui::ReadKey();
    // Esc is the only way out, and every change has already been written into settings_, so
    // leaving keeps them.
    if (key == ui::kKeyEsc) break;
    switch (key) {
      case ui::kKeyLeft:
        // Left from column 1 wraps to 80, and right from 80 wraps to 1.
        column = column == 1 ? 80 : column - 1;
        break;
      case ui::kKeyRight:
        column = column == 80 ? 1 : column + 1;
        break;
      case ui::kKeyEnter:
      case ui::kKeyPadEnter: {
        std::int16_t& t = settings_.tabStops[static_cast<std::size_t>(column - 1)];
        t = t ? 0 : 1;
        break;
      }
      case kAltS:
        // Restores stops at 9, 17, ..., 73 and 80.
        settings_.tabStops = vt102TabStops(true);
        break;
      case kAltC:
        // Clears all 80 stops.
        settings_.tabStops.fill(0);
        break;
      default:
        break;
    }
  }
  ui::RestoreScreen(saved);
}

// The four attribute colour pairs, each chosen with the colour picker.
void Vt102Emulation::colourSetup() {
  Vt102Settings& s = settings_;
  // Gets pointers into settings_, so the picker changes the pair in place; the menu colours are
  // read at each call.
  auto pick = [](std::int16_t* fg, std::int16_t* bg) {
    const auto& c = config::cfg.colours;
    ui::ColourPicker(fg, bg, 30, 8, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg,
                     "Set Color");
  };
  ui::Form f{.left = 24, .top = 8, .right = 44, .title = " Attributes ", .labelCol = 1};
  f.add({" Normal", 16, 0, 0, 2, 'f', [&](void*) { pick(&s.normalFg, &s.normalBg); }, {}},
        helpLine("ENTER=Change normal text color"));
  f.add({" Bold", 16, 0, 0, 2, 'f', [&](void*) { pick(&s.boldFg, &s.boldBg); }, {}},
        helpLine("ENTER=Change bold text color"));
  f.add({" Reverse video", 16, 0, 0, 2, 'f', [&](void*) { pick(&s.reverseFg, &s.reverseBg); }, {}},
        helpLine("ENTER=Change reverse video text color"));
  f.add({" Underline", 16, 0, 0, 2, 'f', [&](void*) { pick(&s.underlineFg, &s.underlineBg); }, {}},
        helpLine("ENTER=Change underline text color"));
  // Returns when the menu closes, back into setup's form.
  ui::RunForm(f);
}

}  // namespace emul
