/*
 * Builds each configuration menu as a table of MenuItem rows that point at fields of the global
 * configuration record, then runs it through the kit. Edits therefore land in config::cfg while a
 * menu is open. configMenus draws the bar, reads a key with MenuBarKey and dispatches to a
 * pull-down by index. A pull-down that returns Left or Right makes the next bar pass open the
 * newly selected menu without Enter. Only a completed save or reload in the exit menu ends the
 * loop. The protocol list remembers the slot it last opened in gLastSlot and loops through the
 * per-slot editors. The colours menu loops through the scheme submenu.
 */
#include "setup/menus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "emul/driver.h"
#include "keys/macro_editor.h"
#include "platform/console.h"
#include "record/scrollback.h"
#include "setup/menu_kit.h"
#include "ui/menu.h"
#include "ui/toolkit.h"
#include "xfer/protocols.h"

namespace setup {

using kit::help;
using kit::hotkeyIn;
using kit::lead;
using kit::MenuLayout;
using ui::MenuItem;

namespace {

// Every row below stores pointers into this one global record, so those pointers stay valid from
// menu to menu.
auto& cfg = config::cfg;

// A separator row.
MenuItem separator() {
  return MenuItem("", 0, 0, 0, 0, 'n');
}

// An on/off row whose value starts at column valueCol.
MenuItem toggle(const std::string& label, char hot, int valueCol, config::i16* field) {
  // The label fills the columns before valueCol and the value takes three cells. hotkeyIn turns
  // the letter into its position in the label.
  return MenuItem(label, valueCol - 1, 3, 0, hotkeyIn(label, hot), 'o', {}, field);
}

// A number row of three digits.
MenuItem number(const std::string& label, char hot, int valueCol, config::i16* field) {
  // Same layout as toggle, but with three editable digits and type 'd'.
  return MenuItem(label, valueCol - 1, 3, 3, hotkeyIn(label, hot), 'd', {}, field);
}

// An action row; with text it shows that text as its value. A row without a value shows its
// whole label.
MenuItem action(const std::string& label, char hot, int valueCol, int valueCells,
                ui::MenuAction run, ui::MenuValue shown = {}, char type = 'f') {
  // With no value, the label may run past valueCol to its full length. For example, " Port
  // Configuration..." is 22 characters at valueCol 21, so it gets 22 cells rather than 20.
  const int labelCells =
      valueCells == 0 ? std::max(valueCol - 1, static_cast<int>(label.size())) : valueCol - 1;
  return MenuItem(label, labelCells, valueCells, 0, hotkeyIn(label, hot), type, std::move(run),
                  shown);
}

// The name of the configured emulation, for the row that steps through them.
void emulationText(char (&text)[10]) {
  int n = cfg.files.emulation;
  // An emulation number outside the table shows as an empty name. snprintf cuts longer names to
  // the 9 characters the buffer holds.
  std::snprintf(text, sizeof text, "%s",
                n >= 0 && n < emul::kEmulationCount ? emul::emulationNames[n] : "");
}

// The next emulation, wrapping after the last; it is selected at once.
void stepEmulation(char (&text)[10]) {
  int n = cfg.files.emulation;
  // For example, with a count of 3 the values step 0→1→2→0. A negative or out-of-range value also
  // restarts at 0.
  n = (n >= 0 && n + 1 < emul::kEmulationCount) ? n + 1 : 0;
  cfg.files.emulation = static_cast<std::int16_t>(n);
  emul::selectEmulation(n);
  // The text is refreshed in the same buffer that the row displays.
  emulationText(text);
}

void setupEmulation() {
  // Does nothing when currentEmulation gives null.
  if (auto* e = emul::currentEmulation()) e->setup();
}

// The items of the menu bar and their help lines.
const std::vector<std::string>& barItems() {
  // Nine items plus the toolkit's end marker. Their order matches runBarItem's indexes 0..8 and
  // the lines of barHelp.
  static const std::vector<std::string> items = {
      "Modem",       "Terminal", "Keys",  "Protocols", "Dialer",
      "Scroll-back", "Colors",   "Paths", "Exit",      std::string(ui::kMenuEnd)};
  return items;
}

const std::vector<std::string>& barHelp() {
  // Built once on first use. Each line has the bar's own lead, where ESC exits, followed by the
  // item's Enter action, and is padded by help.
  static const std::vector<std::string> lines = [] {
    const char* what[] = {"Change modem and port",
                          "Change terminal",
                          "Change macros and translate tables",
                          "Change file transfer protocols",
                          "Change dialer options",
                          "Change scroll-back options",
                          "Change color scheme",
                          "Change files and paths",
                          "Exit this configuration"};
    std::vector<std::string> out;
    for (const char* w : what)
      out.push_back(help(std::string("\xB1 ESC=Exit \xB1 ARROWS=move \xB1 ENTER=") + w));
    return out;
  }();
  return lines;
}

// Draws the bar's row and the line of "\xDF" under it.
void drawBar() {
  auto& con = platform::console();
  const auto& c = cfg.colours;
  // Blanks the whole 80-column first row in the menu colours before the bar items are drawn over
  // it.
  con.writeAt(1, 1, std::string(80, ' '), ui::MakeAttr(c.menuFg, c.menuBg));
  ui::DrawMenuBar(0, barItems(), 1, -1, c.menuFg, c.menuBg, c.menuBarFg, c.menuBarBg);
  // The underline uses the border colour on the terminal background, the same colours drawEdges
  // uses for pull-down edges.
  con.writeAt(1, 2, std::string(80, '\xDF'), ui::MakeAttr(c.menuBorderFg, c.termBg));
}

// The slot a protocol list opens on.
int gLastSlot = 1;

}  // namespace

// --- The pull-down menus ---------------------------------------------------------------------

int modemMenu() {
  // A top of row 2 puts each pull-down's top edge on the bar's underline row.
  MenuLayout m = kit::window(1, 2, 25, 7);
  kit::addRow(m, action(" Port Configuration...", 'P', 21, 0, [](void*) { portSettingsMenu(); }),
              lead(" ENTER=Port configuration menu"));
  kit::addRow(m, action(" Modem Commands...", 'M', 21, 0, [](void*) { modemCommandMenu(); }),
              lead(" ENTER=Modem commands menu"));
  kit::addRow(m, separator(), lead(""));
  kit::addRow(m, action(" Install new modem...", 'I', 21, 0, [](void*) { installModem(); }),
              lead(" ENTER=Install new modem setup"));
  return kit::runMenu(m);
}

int terminalMenu() {
  // Selecting the configured emulation first means the Setup row acts on it even if the user never
  // steps the emulation.
  emul::selectEmulation(cfg.files.emulation);
  // Static because the row keeps a pointer to this buffer, and the non-capturing lambda can reach
  // a static local.
  static char emuName[10];
  emulationText(emuName);
  static config::i16 vga50;
  // A 0/1 copy is edited instead of extendedRows, so the record itself does not change while the
  // menu is open.
  vga50 = cfg.screen.extendedRows != 0 ? 1 : 0;
  auto* f = &cfg.files;
  MenuLayout m = kit::window(8, 2, 36, 17);
  kit::addRow(
      m,
      action(
          " Terminal emulation", 'T', 20, 9, [](void*) { stepEmulation(emuName); }, emuName),
      lead(" ENTER=Select emulation"));
  kit::addRow(m, action(" Setup emulation...", 'S', 25, 0, [](void*) { setupEmulation(); }),
              lead(" ENTER=Setup selected emulation"));
  kit::addRow(m, separator(), lead(""));
  kit::addRow(m, toggle(" Echo Keystrokes", 'E', 25, &f->echo),
              lead(" ENTER=Toggle keystroke echo on/off"));
  kit::addRow(m, toggle(" Add linefeeds", 'A', 25, &f->lineFeeds),
              lead(" ENTER=Toggle add linefeeds on/off"));
  kit::addRow(m, toggle(" Backspace is DEL", 'B', 25, &f->bsIsDel),
              lead(" ENTER=Toggle backspace is DEL on/off"));
  kit::addRow(m, separator(), lead(""));
  kit::addRow(m, toggle(" status Line", 'L', 25, &cfg.screen.statusLine),
              lead(" ENTER=Toggle terminal status line on/off"));
  kit::addRow(m, toggle(" VGA 50 line mode", '5', 25, &vga50),
              lead(" ENTER=Toggle VGA 50 line mode on/off"));
  kit::addRow(m, separator(), lead(""));
  kit::addRow(m, toggle(" XON/XOFF flow control", 'X', 25, &f->xonXoff),
              lead(" ENTER=Toggle XON/XOFF flow control on/off"));
  kit::addRow(m, toggle(" RTS/CTS flow control", 'R', 25, &cfg.port.rtsCts),
              lead(" ENTER=Toggle RTS/CTS hardware flow control"));
  kit::addRow(m, separator(), lead(""));
  kit::addRow(m, toggle(" Ignore carrier signal", 'I', 25, &f->ignoreCarrier),
              lead(" ENTER=Toggle carrier ignore on/off"));
  int result = kit::runMenu(m);
  // A difference between the copy and the record raises the flag that configCommand reads. For
  // example, extendedRows 0 with the copy toggled to 1 raises it.
  if ((vga50 != 0) != (cfg.screen.extendedRows != 0)) lineModeRequested = true;
  return result;
}

int emulationMenu() {
  static char emuName[10];
  emulationText(emuName);
  MenuLayout m = kit::window(45, 2, 68, 5);
  kit::addRow(
      m,
      action(
          " Terminal emulation", 'T', 20, 9, [](void*) { stepEmulation(emuName); }, emuName),
      lead(" ENTER=Select emulation"));
  kit::addRow(m, action(" Setup emulation...", 'S', 20, 0, [](void*) { setupEmulation(); }),
              "ARROWS=move \xB1 ENTER=Setup selected emulation");
  // Opens with the cursor on the second row.
  m.initial = 2;  // on " Setup emulation..."
  return kit::runMenu(m);
}

int keysMenu() {
  // The Keys menu is run by the macro editor, not built here.
  return keys::macroSettingsMenu(true);
}

int dialerMenu() {
  auto* f = &cfg.files;
  MenuLayout m = kit::window(35, 2, 63, 9);
  kit::addRow(m, toggle(" Dialer on startup", 'D', 25, &f->dialerOnStartup),
              lead(" ENTER=Toggle open dialer on Quixmere startup"));
  kit::addRow(m, toggle(" Music on connect", 'M', 25, &f->music),
              lead(" ENTER=Toggle music / sounds"));
  kit::addRow(m, toggle(" Popup on connect", 'P', 25, &f->connectPopup),
              lead(" ENTER=Toggle VIO popup when dialer connects"));
  kit::addRow(m, number(" Connect timeout", 'C', 25, &f->connectTimeout),
              lead(" ENTER=Change time to wait (seconds) for connect"),
              "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit time to wait (in seconds) for connect");
  kit::addRow(m, number(" Redial wait", 'R', 25, &f->redialWait),
              lead(" ENTER=Change time to wait for redial attempts"),
              "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit time to wait between redial attempts");
  kit::addRow(
      m, number(" inter-character Pacing", 'P', 25, &f->dialPacing),
      lead(" ENTER=Change inter-character pacing"),
      "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit inter-character pacing for init string & dialer");
  return kit::runMenu(m);
}

int scrollBackMenu() {
  auto* f = &cfg.files;
  // The state before the menu is kept so that the scroll-back buffer is enabled or disabled only
  // on a real change.
  const bool wasOn = f->scrollBack != 0;
  MenuLayout m = kit::window(42, 2, 70, 6);
  kit::addRow(m, toggle(" Scroll-back", 'S', 25, &f->scrollBack),
              lead(" ENTER=Toggle Scroll-back on/off"));
  kit::addRow(m,
              MenuItem(" scroll-back Quote", 24, 3, 10, hotkeyIn(" scroll-back Quote", 'Q'), 's',
                       {}, f->quoteString),
              lead(" ENTER=Change string placed before quoted lines"));
  kit::addRow(m, number(" quote character Pacing", 'P', 25, &f->quotePacing),
              lead(" ENTER=Change inter-character pacing for quote"),
              "\xB1 ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit inter-character pacing (in ms)");
  int result = kit::runMenu(m);
  const bool isOn = f->scrollBack != 0;
  // Disable and Enable run only on a transition, never when the setting is unchanged.
  if (wasOn && !isOn) record::scrollBack().Disable();
  if (!wasOn && isOn) record::scrollBack().Enable();
  return result;
}

int schemeMenu() {
  MenuLayout m = kit::window(53, 4, 81, 9);
  // Rows map to scheme numbers 1..4, the loop index plus one.
  const char* labels[] = {" Cool cyan", " Moronic monochrome", " Big blue", " Neat-o Neon"};
  const char* helps[] = {"cyan", "monochrome", "blue", "neon"};
  for (int i = 0; i < 4; ++i) {
    const int scheme = i + 1;
    kit::addRow(m,
                MenuItem(labels[i], 24, 0, 0, 0, 'g',
                         [scheme](void*) { config::applyColorScheme(scheme); }),
                lead(std::string(" ENTER=Change to ") + helps[i] + " color scheme"));
  }
  return kit::runMenu(m);
}

int colorsMenu() {
  // One colour row: the foreground and background it edits and the words for its help lines. A
  // null label stands for a separator.
  struct Pick {
    const char* label;
    char hot;
    config::i16* fg;
    config::i16* bg;
    const char* what;
  };
  auto& c = cfg.colours;
  // Both Terminal rows edit termBg, and the menu text and secondary text rows both edit menuBg, so
  // changing a background on one row changes it for the other.
  const Pick picks[] = {
      {" Terminal", 'T', &c.termFg, &c.termBg, "terminal text"},
      {" Terminal Message", 'M', &c.termMsgFg, &c.termBg, "terminal message"},
      {nullptr, 0, nullptr, nullptr, nullptr},
      {" Menu text", 'T', &c.menuFg, &c.menuBg, "menu text"},
      {" Menu Secondary text", 'S', &c.menuHiFg, &c.menuBg, "menu highlighted text"},
      {" Menu window Border", 'B', &c.menuBorderFg, &c.menuBorderBg, "menu window text"},
      {" Menu Highlights", 'H', &c.menuBarFg, &c.menuBarBg, "menu scroll bar"},
      {nullptr, 0, nullptr, nullptr, nullptr},
      {" Status liNe", 'N', &c.statusFg, &c.statusBg, "status line"},
  };
  // Loops so that Esc in the schemes submenu comes back to this menu rather than to the bar.
  for (;;) {
    MenuLayout m = kit::window(49, 2, 77, 14);
    // This row has no action. Choosing it makes runMenu return 1, which the code below turns into
    // the schemes submenu.
    kit::addRow(m, action(" Color schemes...", 'C', 25, 0, {}, {}, 'g'),
                lead(" ENTER=Change color schemes"));
    kit::addRow(m, separator(), lead(""));
    // Counts separators too, so each picker can open just below its own row.
    int row = 3;  // 1-based row of the item in the menu
    for (const Pick& p : picks) {
      if (!p.label) {
        kit::addRow(m, separator(), lead(""));
      } else {
        // Five rows below the item, as far as the picker (and its shadow) fits above the
        // help row.
        const int helpRow = cfg.screen.screenRows > 0 ? int{cfg.screen.screenRows} : 25;
        // For example, with 25 screen rows the top is capped at 13, so the status line row (row
        // 11) opens the picker at 13 rather than 16. The top is never above row 1.
        const int top = std::max(1, std::min(row + 5, helpRow - 12));
        // Copied so the lambda captures two pointers and the computed top rather than the loop's
        // Pick.
        config::i16* fg = p.fg;
        config::i16* bg = p.bg;
        kit::addRow(
            m,
            action(p.label, p.hot, 25, 0,
                   [fg, bg, top](void*) {
                     const auto& k = cfg.colours;
                     ui::ColourPicker(fg, bg, 34, top, k.menuFg, k.menuBg, k.menuBorderFg,
                                      k.menuBorderBg, "Set Color");
                   }),
            lead(std::string(" ENTER=Change ") + p.what + " color"),
            std::string("ARROWS=color \xB1 Change ") + p.what + " color, press ENTER when done");
      }
      ++row;
    }
    int result = kit::runMenu(m);
    // Any result other than the schemes row, including -1 and Left or Right, leaves the menu.
    if (result != 1) return result;
    int scheme = schemeMenu();
    // Esc (-1) in the schemes menu rebuilds this menu; any other result is passed on.
    if (scheme == -1) continue;
    return scheme;
  }
}

int pathsMenu() {
  auto* f = &cfg.files;
  MenuLayout m = kit::window(2, 2, 77, 13);
  // Each path row edits a 61-byte field, showing and accepting 50 characters after a 21-cell
  // label.
  auto path = [](const std::string& label, char hot, char(&field)[61]) {
    return MenuItem(label, 21, 50, 50, hotkeyIn(label, hot), 's', {}, field);
  };
  const std::string edit = "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit ";
  kit::addRow(m, path(" Editor", 'E', f->editor), lead(" ENTER=Change editor path and filename"),
              edit + "editor path and filename");
  kit::addRow(m, separator(), lead(""));
  kit::addRow(m, path(" Script path", 'S', f->scriptPath),
              lead(" ENTER=Change REXX script directory"),
              edit + "REXX script directory      \xB1 blank=current dir");
  kit::addRow(m, path(" Upload path", 'U', f->uploadDir),
              lead(" ENTER=Change default upload directory"),
              edit + "default upload directory   \xB1 blank=current dir");
  kit::addRow(m, path(" Download path", 'D', f->downloadDir),
              lead(" ENTER=Change default download directory"),
              edit + "default download directory \xB1 blank=current dir");
  kit::addRow(m, separator(), lead(""));
  kit::addRow(m, path(" usage Log file", 'L', f->logFile),
              lead(" ENTER=Change usage log path and filename"),
              edit + "usage log path and filename");
  kit::addRow(m, path(" Capture file", 'C', f->captureFile),
              lead(" ENTER=Change capture path and filename"), edit + "capture path and filename");
  kit::addRow(m, path(" Scroll back save", 'R', f->scrollSaveFile),
              lead(" ENTER=Change scroll back save path and filename"),
              edit + "scroll back save path and filename");
  kit::addRow(m, path(" screen Dump", 'D', f->dumpFile),
              lead(" ENTER=Change screen dump path and filename"),
              edit + "screen dump path and filename");
  return kit::runMenu(m);
}

int exitMenu() {
  // Set by the save or the load once it is complete: only then do the menus close.
  static int done;
  // Reset on each run so that a save finished in an earlier run does not count.
  done = 0;
  MenuLayout m = kit::window(57, 2, 81, 5);
  kit::addRow(
      m,
      MenuItem(" Save configuration ", 19, 0, 0, 0, 'g', [](void*) { config::saveConfig(&done); }),
      lead(" ENTER=Save configuration and exit"), "\xB1 Saving...");
  kit::addRow(
      m,
      MenuItem(" Exit without saving", 19, 0, 0, 0, 'g', [](void*) { config::loadConfig(&done); }),
      lead(" ENTER=Leave configuration unchanged and exit"));
  int result = kit::runMenu(m);
  // Results 1 and 2 are the two rows; anything else goes straight back to the bar.
  if (result != 1 && result != 2) return result;  // Esc, Left or Right
  // done is still 0 if the save or load did not complete, and that case falls through to the
  // message.
  if (done == 1) return 1;
  // The file could not be written or read: say so and stay in the menus.
  ui::OpenMessageWindow("Configuration", 1, 40);
  platform::console().putText(" Sorry: QX.CFG could not be written");
  ui::ReadKey();
  ui::CloseMessageWindow();
  // 0 keeps the bar running, because configMenus leaves only on 1.
  return 0;
}

// --- The protocol list and its editors -------------------------------------------------------

int zmodemOptions(int slot) {
  auto* f = &cfg.files;
  MenuLayout m = kit::window(35, 5, 63, 13);
  kit::addRow(m, toggle(" Auto-download", 'A', 25, &f->zAutoDownload),
              lead(" ENTER=Toggle Zmodem auto-download option"));
  kit::addRow(m, toggle(" 32-bit CRC", '3', 25, &f->zCrc32),
              lead(" ENTER=Toggle 32-bit CRC error checking"));
  kit::addRow(m, toggle(" Rename files if FAT", 'R', 25, &f->zRenameFat),
              lead(" ENTER=Toggle if long files are renamed for FAT"));
  kit::addRow(m, toggle(" rename Duplicate files", 'D', 25, &f->zRenameDup),
              lead(" ENTER=Toggle if dup. incoming file is renamed"));
  kit::addRow(
      m,
      MenuItem(" rename Format", 18, 10, 25, hotkeyIn(" rename Format", 'F'), 's', {},
               f->zRenameFormat),
      lead(" ENTER=Change renaming convention format"),
      "\xB1 ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit the renamed file format, see manual for info");
  kit::addRow(m, toggle(" resume Uploads", 'U', 25, &f->zResumeUploads),
              lead(" ENTER=Toggle resume on uploads"));
  // Static so the captured showResume and the row share one buffer that outlives this call.
  static char resume[4];
  auto showResume = [] {
    int v = cfg.files.zResumeDownloads;
    // 1 shows "On ", 2 shows "Ask", and any other value shows "Off". Each text is 3 characters,
    // matching the row's 3 value cells.
    std::snprintf(resume, sizeof resume, "%s", v == 1 ? "On " : v == 2 ? "Ask" : "Off");
  };
  showResume();
  kit::addRow(
      m,
      action(
          " resume Downloads", 'D', 25, 3,
          [showResume](void*) {
            int v = cfg.files.zResumeDownloads;
            // Cycles 0→1→2→0; any other value goes to 0.
            cfg.files.zResumeDownloads = static_cast<std::int16_t>(v == 0 ? 1 : v == 1 ? 2 : 0);
            showResume();
          },
          resume),
      lead(" ENTER=Toggle resume on downloads"));
  int result = kit::runMenu(m);
  // After the menu, the slot's auto-receive string is set to the Zmodem one or cleared, to match
  // the auto-download toggle.
  if (slot >= 1 && slot <= 20) {
    auto& p = cfg.protocols[slot - 1];
    config::setFieldText(p.autoReceive,
                         cfg.files.zAutoDownload ? std::string_view(xfer::kZmodemAutoReceive) : "");
  }
  return result;
}

int asciiOptions(int) {
  auto* f = &cfg.files;
  MenuLayout m = kit::window(35, 5, 63, 13);
  const std::string edit = "\xB1 ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit the ";
  kit::addRow(m, number(" Character pacing", 'C', 25, &f->asciiCharPacing),
              lead(" ENTER=Edit character pacing (in ms)"),
              edit + "character pacing, in milliseconds");
  kit::addRow(m, number(" Line pacing", 'L', 25, &f->asciiLinePacing),
              lead(" ENTER=Edit line pacing (in ms)"),
              edit + "line pacing (on CR or LF), in milliseconds");
  kit::addRow(m, toggle(" Strip LF", 0, 25, &f->asciiStripLf),
              lead(" ENTER=Toggle if linefeeds are stripped"));
  kit::addRow(m, toggle(" Strip CR", 0, 25, &f->asciiStripCr),
              lead(" ENTER=Toggle if carriage returns are stripped"));
  kit::addRow(m, toggle(" CR -> CR/LF", 0, 25, &f->asciiCrToCrLf),
              lead(" ENTER=Toggle if CR -> CR/LF"));
  kit::addRow(m, toggle(" LF -> CR/LF", 0, 25, &f->asciiLfToCrLf),
              lead(" ENTER=Toggle if LF -> CR/LF"));
  kit::addRow(m, toggle(" Expand blank lines", 'E', 25, &f->asciiExpandBlank),
              lead(" ENTER=Toggle blank line expansion"));
  return kit::runMenu(m);
}

int externalProtocolEditor(int slot) {
  // A slot outside 1..20 gives -1, the same result as Esc.
  if (slot < 1 || slot > 20) return -1;
  auto& p = cfg.protocols[slot - 1];
  // With false, Left and Right do not leave this editor.
  MenuLayout m = kit::window(1, 4, 76, 13, false);
  auto text = [](const std::string& label, char hot, int cells, char(&field)[61]) {
    return MenuItem(label, 21, cells, cells, hotkeyIn(label, hot), 's', {}, field);
  };
  const std::string ed = "\xB1 INS \xB1 DEL \xB1 ARROWS \xB1";
  kit::addRow(m, MenuItem("Name", 21, 20, 20, 1, 's', {}, p.name),
              lead(" ENTER=Change protocol name"), ed + " Edit protocol name");
  // The hotkey is a single character of type 'c', edited in place.
  kit::addRow(m, MenuItem("Hotkey", 21, 1, 1, 1, 'c', {}, &p.hotkey),
              lead(" ENTER=Change protocol hotkey"), ed + " Edit protocol hotkey");
  kit::addRow(m, MenuItem("Prompt filename", 21, 3, 0, 1, 'y', {}, &p.promptFilename),
              lead(" ENTER=Change ask for filename prompt"), ed);
  kit::addRow(m, text("Auto-receive string", 'A', 50, p.autoReceive),
              lead(" ENTER=Change auto-download string"), ed + " Edit auto-download string");
  kit::addRow(m, text("Receive command 1", 'R', 50, p.receiveCmd1),
              lead(" ENTER=Change receive command #1"), ed + " Edit receive DOS command #1");
  kit::addRow(m, text("Receive command 2", 0, 50, p.receiveCmd2),
              lead(" ENTER=Change receive command #2"), ed + " Edit receive DOS command #2");
  kit::addRow(m, text("Send command 1", 'S', 50, p.sendCmd1), lead(" ENTER=Change send command #1"),
              ed + " Edit send DOS command #1");
  kit::addRow(m, text("Send command 2", 0, 50, p.sendCmd2), lead(" ENTER=Change send command #2"),
              ed + " Edit send DOS command #2");
  // This editor has a title frame of its own, drawn by the toolkit.
  m.title = "External Protocol";
  // Runs the form directly, so unlike runMenu nothing saves the screen or draws the edges.
  return ui::RunForm(m);
}

namespace {

// Whether two texts are equal without regard to case.
bool sameText(std::string_view a, std::string_view b) {
  // Texts of different lengths are unequal at once; otherwise each byte is compared in upper case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

void editProtocol(int slot) {
  if (slot < 1 || slot > 20) return;
  // The first receive command chooses the editor, ignoring case, so "@zmodem" opens the Zmodem
  // options. The whole text must match, so "@ZMODEM -x" goes to the external editor.
  std::string_view cmd = config::fieldText(cfg.protocols[slot - 1].receiveCmd1);
  if (sameText(cmd, "@ZMODEM")) {
    zmodemOptions(slot);
  } else if (sameText(cmd, "@ASCII %2")) {
    asciiOptions(slot);
  } else if (sameText(cmd, "@XMODEM CSUM") || sameText(cmd, "@XMODEM CRC") ||
             sameText(cmd, "@XMODEM-1K") || sameText(cmd, "@YMODEM")) {
    // These built-in protocols have nothing to set, so a message is shown until a key is pressed.
    ui::OpenMessageWindow("Protocol", 1, 20);
    platform::console().putText(" No protocol setup");
    ui::ReadKey();
    ui::CloseMessageWindow();
  } else {
    externalProtocolEditor(slot);
  }
}

int protocolList() {
  for (;;) {
    MenuLayout m = kit::window(18, 2, 46, 23);
    for (int i = 0; i < 20; ++i) {
      const auto& p = cfg.protocols[i];
      // For example, slot 3 named "Zmodem" gives " 3   Zmodem". snprintf cuts longer labels at 63
      // characters.
      char label[64];
      std::snprintf(label, sizeof label, " %2d   %s", i + 1,
                    std::string(config::fieldText(p.name)).c_str());
      const int slot = i + 1;
      kit::addRow(m,
                  MenuItem(label, 0, 0, 0, hotkeyIn(label, static_cast<char>(p.hotkey)), 'g',
                           [slot](void*) { gLastSlot = slot; }),
                  "\xB1 ESC=last menu \xB1 ARROWS=move \xB1 ENTER=Edit protocol");
    }
    // The list reopens on the slot chosen last.
    m.initial = gLastSlot;
    int result = kit::runMenu(m);
    // Esc, Left and Right leave the list, and gLastSlot goes back to 1 for the next opening.
    if (result < 1 || result > 20) {
      gLastSlot = 1;
      return result;
    }
    // The loop then rebuilds the list, so an edited name appears at once.
    editProtocol(result);
  }
}

// --- The bar ---------------------------------------------------------------------------------

namespace {

int runBarItem(int index) {
  switch (index) {
    case 0:
      return modemMenu();
    case 1:
      return terminalMenu();
    case 2:
      return keysMenu();
    case 3:
      // Opening from the bar always starts the list at slot 1.
      gLastSlot = 1;
      return protocolList();
    case 4:
      return dialerMenu();
    case 5:
      return scrollBackMenu();
    case 6:
      return colorsMenu();
    case 7:
      return pathsMenu();
    // Index 8 and any other value open the exit menu.
    default:
      return exitMenu();
  }
}

}  // namespace

int configMenus() {
  // Cleared so that only this run's Terminal menu can set it.
  lineModeRequested = false;
  config::saveConfig();
  auto& con = platform::console();
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  const int exitIndex = 8;
  int selected = 0;
  int last = 0;
  for (;;) {
    drawBar();
    const auto& c = cfg.colours;
    // The help row is the configured screen row count, or the console's when that is 0 or less.
    int helpRow = cfg.screen.screenRows > 0 ? int{cfg.screen.screenRows} : con.rows();
    ui::KeyCode key =
        ui::MenuBarKey(0, false, false, helpRow, 1, barItems(), barHelp(), selected, c.statusFg,
                       c.statusBg, c.menuFg, c.menuBg, c.menuBarFg, c.menuBarBg);
    bool open = false;
    bool viaExitKey = false;
    // The pull-down left the Left or Right key unread, so MenuBarKey has just moved the selection
    // with it. The newly selected menu opens without Enter.
    if (last == ui::kKeyLeft || last == ui::kKeyRight) {
      open = true;
    } else if (key == ui::kKeyEsc) {
      // Esc on the bar goes to the exit menu instead of leaving.
      viaExitKey = true;
    } else if (key == ui::kKeyEnter || key == ui::kKeyPadEnter || key == ui::kKeyDown) {
      open = true;
    }
    if (viaExitKey) {
      last = exitMenu();
      // Only a completed save or reload (1) ends the loop; Esc or a failure returns to the bar.
      if (last == 1) break;
      continue;
    }
    if (!open) {
      // Other keys reset last so that an old Left or Right result cannot reopen a menu.
      last = 0;
      continue;
    }
    last = runBarItem(selected);
    // Through the Exit item, 1 also ends the loop. A 1 from any other pull-down keeps the bar
    // running.
    if (selected == exitIndex && last == 1) break;
  }
  ui::RestoreScreen(saved);
  return last;
}

}  // namespace setup
