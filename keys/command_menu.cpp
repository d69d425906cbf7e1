/*
 * Runs a full-screen command menu and returns the command the user picks, or "" if none is picked.
 * Each entry is labelled with the key bound to its command; commandMenuLabels builds those labels
 * from the help file's text, and CommandMenuScreen draws them. commandMenuMove turns arrow keys
 * into grid moves. N moves the selected entry's key text to a newly pressed key, and K applies a
 * keyset; both rewrite the help file. commandMenu saves the screen and cursor shape before it
 * draws and restores both on every exit.
 */
#include "keys/command_menu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>

#include "config/config_record.h"
#include "keys/keylist.h"
#include "keys/keysets.h"
#include "keys/macro_file.h"
#include "platform/console.h"
#include "record/capture.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace keys {

// An entry's position sets its place on screen and the string Enter returns. Entries 24 to 33 are
// the switches whose states switchOn reads, so reordering must keep the two in step.
const CommandMenuEntry kCommandMenu[kCommandMenuEntries] = {
    {"Phone book", "DIALER"},
    {"Clear screen", "CLRSCR"},
    {"Scroll back", "SCROLL-BACK"},
    {"Capture", "CAPTURE"},
    {"Dump screen", "DUMP SCREEN"},
    {"ANSI color", "SEND ANSI"},
    {"Hang-up", "HANG-UP"},
    {"Exit", "EXIT"},
    {"Configuration", "CONFIG"},
    {"Port setup", "PORTCONFIG"},
    {"Macros", "MACROCONFIG"},
    {"X-late tables", "XLATETABLES"},
    {"Config keys", "KEYCONFIG"},
    {"Emulation", "CONFIGEMU"},
    {"Run script", "RUN SCRIPT"},
    {"Learn script", "LEARN SCRIPT"},
    {"Send files", "SEND FILES"},
    {"Receive files", "RECEIVE FILES"},
    {"OS/2 shell", "DOS"},
    {"Change drive", "CHANGE DRIVE"},
    {"Change dir", "CHANGE DIR"},
    {"", "NOTHING"},
    {"Directory", "DOS:DIR /P"},
    {"View file", "VIEW FILE"},
    {"Log", "LOG"},
    {"Printer", "PRINTER"},
    {"Echo", "ECHO"},
    {"Scroll-back", "SCROLL-BAK"},
    {"Xon/Xoff", "XFLOW"},
    {"Doorway", "DOORWAY"},
    {"Status Line", "STATUS"},
    {"Linefeeds", "LINEFEEDS"},
    {"50 lines", "LINES"},
    {"Backspace=DEL", "BSISDEL"},
};

namespace {

constexpr const char kHelpMenu[] =
    "\xB1 Commands \xB1 <N>ewkey \xB1 <K>eyset \xB1 <Arrows> move \xB1 <ENTER> select \xB1 "
    "<ESC> exit \xB1";
constexpr const char kHelpNewKey[] =
    "\xB1 Press new key combination for this function                     \xB1 <ESC> exit \xB1";
constexpr const char kHelpKeysetLead[] =
    "\xB1 Select keyset : Qui<X>mere  <P>rocomm  <Q>modem  <T>elix  <B>oyan";
constexpr const char kHelpKeysetTail[] = "\xB1 <ESC> exit \xB1";

// The keyset a selector key picks, or -1.
int keysetOfSelector(KeyCode key) {
  // Only the low byte is looked at, and it is upper-cased, so 'x' and 'X' pick the same keyset.
  switch (std::toupper(key & 0xFF)) {
    case 'X':
      return kKeysetQuixmere;
    case 'P':
      return kKeysetProcomm;
    case 'Q':
      return kKeysetQmodem;
    case 'T':
      return kKeysetTelix;
    case 'B':
      return kKeysetBoyan;
    default:
      return -1;
  }
}

// The state a switch entry shows.
bool switchOn(int index) {
  // Indexes match the switch rows of kCommandMenu (24 is Log, 33 is Backspace=DEL). Any other
  // index shows as off.
  const auto& f = config::cfg.files;
  const auto& s = config::cfg.screen;
  switch (index) {
    case 24:
      return f.usageLog != 0;
    case 25:
      // The printer switch reads the capture's live state, not a configuration field.
      return record::capture().printerOn();
    case 26:
      return f.echo != 0;
    case 27:
      return f.scrollBack != 0;
    case 28:
      return f.xonXoff != 0;
    case 29:
      return f.doorway != 0;
    case 30:
      return s.statusLine != 0;
    case 31:
      return f.lineFeeds != 0;
    case 32:
      return s.extendedRows != 0;
    case 33:
      return f.bsIsDel != 0;
    default:
      return false;
  }
}

std::string format(const char* fmt, std::string_view a) {
  char buffer[128];
  // fmt must take exactly one %s. Output longer than 127 characters is cut off.
  std::snprintf(buffer, sizeof buffer, fmt, std::string(a).c_str());
  return buffer;
}

std::uint8_t attr(int fg, int bg) {
  return ui::MakeAttr(fg, bg);
}

class CommandMenuScreen {
 public:
  explicit CommandMenuScreen(std::vector<std::string> labels) : labels_(std::move(labels)) {}

  int helpRow() const {
    auto& con = platform::console();
    int row = config::cfg.screen.screenRows;
    // Uses the configured row count only when it lies between 2 and the console's rows. For
    // example, 50 configured rows on a 25-row console put help on row 25.
    return row > 1 && row <= con.rows() ? row : con.rows();
  }

  void drawAll(int selected) {
    const auto& c = config::cfg.colours;
    auto& con = platform::console();
    // The window stops above the help row, so clearing it leaves the help line alone.
    con.window(1, 1, 80, helpRow() - 1);
    con.textAttr(attr(c.menuFg, c.menuBg));
    con.clearWindow();
    std::string title = "Command Menu";
    std::string band(80, ' ');
    // Centres the title: (80 - 12) / 2 = 34 spaces before "Command Menu".
    band.replace((80 - title.size()) / 2, title.size(), title);
    con.writeAt(1, 2, band, attr(c.menuBarFg, c.menuBarBg));
    // A bar across row 14 separates the command grid above from the switches below.
    con.writeAt(1, 14, std::string(80, ' '), attr(c.menuBarFg, c.menuBarBg));
    for (int i = 0; i < kCommandMenuEntries; ++i) drawEntry(i, i == selected);
    showHelp(kHelpMenu);
  }

  void drawEntry(int i, bool selected) {
    const auto& c = config::cfg.colours;
    auto& con = platform::console();
    std::uint8_t labelAttr = selected ? attr(c.menuBarFg, c.menuBarBg) : attr(c.menuHiFg, c.menuBg);
    std::uint8_t nameAttr = selected ? attr(c.menuBarFg, c.menuBarBg) : attr(c.menuFg, c.menuBg);
    std::string label, name;
    int x, y;
    if (i < kCommandMenuCommands) {
      // Commands fill three columns of eight, 27 columns apart, from row 5. For example, i = 10
      // gives x = 28, y = 7.
      x = (i / 8) * 27 + 1;
      y = i % 8 + 5;
      // An 11-character label plus a 15-character name is 26 wide, which fits the 27-column step.
      label = format(" %-10.10s", labels_[i]);
      name = format("%-14.14s ", kCommandMenu[i].shown);
    } else {
      int k = i - kCommandMenuCommands;
      // k counts switches from the first one. The first five go in the left column from row 16;
      // the rest go at column 42, so k = 6 lands at x = 42, y = 17.
      x = k < 5 ? 1 : 42;
      y = k % 5 + 16;
      label = format("    %-11.11s", labels_[i]);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%-15.15s%-3.3s      ",
                    std::string(kCommandMenu[i].shown).c_str(), switchOn(i) ? "ON" : "OFF");
      name = buffer;
    }
    con.writeAt(x, y, label, labelAttr);
    con.writeAt(x + static_cast<int>(label.size()), y, name, nameAttr);
  }

  void showHelp(std::string_view text) { ui::ShowHelpLine(text, helpRow()); }

  std::vector<std::string>& labels() { return labels_; }

 private:
  std::vector<std::string> labels_;
};

// The help file's text; "" when there is none. A file that is there but cannot be read is a
// file error.
std::optional<std::string> readHelpText() {
  std::FILE* f = std::fopen(helpFilePath().c_str(), "r");
  // A missing file counts as empty text, so every label stays "Undefined". Only a read error gives
  // nullopt.
  if (!f) return std::string();
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    fileError("help");
    return std::nullopt;
  }
  return text;
}

}  // namespace

// Up and Down step through the entries in order, clamped at both ends. They jump from the foot of
// the first column (7) to the first switch (24), and from 23 to the top of the right switch column
// (29). Left and Right step 8 between command columns and 5 between switch columns, and stay put
// at the edges. For example, 10 goes Right to 18, then stays at 18.
int commandMenuMove(int index, KeyCode key) {
  const int n = index;
  switch (key) {
    case ui::kKeyUp:
      if (n == 24) return 7;
      if (n == 29) return 23;
      return std::max(0, n - 1);
    case ui::kKeyDown:
      if (n == 7) return 24;
      if (n == 23) return 29;
      return std::min(kCommandMenuEntries - 1, n + 1);
    case ui::kKeyLeft:
      if (n < kCommandMenuCommands) return n >= 8 ? n - 8 : n;
      return n >= 29 ? n - 5 : n;
    case ui::kKeyRight:
      if (n < kCommandMenuCommands) return n < 16 ? n + 8 : n;
      return n < 29 ? n + 5 : n;
    default:
      return n;
  }
}

// Help entries are compared in upper case against each command string. A later entry for the same
// command overwrites an earlier one's label.
std::vector<std::string> commandMenuLabels(std::string_view helpText) {
  std::vector<std::string> labels(kCommandMenuEntries, "Undefined");
  for (const HelpEntry& e : parseHelpFile(helpText)) {
    std::string command = e.command;
    for (char& ch : command) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (int i = 0; i < kCommandMenuEntries; ++i)
      if (command == kCommandMenu[i].command) labels[i] = e.keyName;
  }
  return labels;
}

std::string commandMenu() {
  auto& con = platform::console();
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  const platform::CursorShape oldShape = con.cursorShape();
  con.setCursorShape(platform::CursorShape::Hidden);

  std::string result;
  int selected = 0;
  bool rebuild = true;
  bool done = false;
  // Starts with no labels; the first pass replaces this screen because rebuild starts true.
  CommandMenuScreen screen({});
  while (!done) {
    if (rebuild) {
      std::optional<std::string> text = readHelpText();
      // A help file read error leaves with an empty result, though the screen is still restored.
      if (!text) break;
      screen = CommandMenuScreen(commandMenuLabels(*text));
      screen.drawAll(selected);
      rebuild = false;
    }
    KeyCode key = ui::ReadKey();
    switch (key) {
      case ui::kKeyUp:
      case ui::kKeyDown:
      case ui::kKeyLeft:
      case ui::kKeyRight: {
        int next = commandMenuMove(selected, key);
        // Only the old and new entries are redrawn, not the whole menu.
        if (next != selected) {
          screen.drawEntry(selected, false);
          selected = next;
          screen.drawEntry(selected, true);
        }
        break;
      }
      case ui::kKeyEnter:
      case ui::kKeyPadEnter:
        result = std::string(kCommandMenu[selected].command);
        done = true;
        break;
      default:
        switch (std::toupper(key & 0xFF)) {
          case 'N': {
            screen.showHelp(kHelpNewKey);
            KeyCode code = ui::ReadKey();
            KeyRecord* from = macroTable.findName(screen.labels()[selected]);
            KeyRecord* to = macroTable.findCode(code);
            // The move happens only when the selected label names a key, the pressed key is known,
            // and that key has no text yet. Otherwise nothing changes, and the entry and help line
            // are just redrawn.
            if (from && to && to->keyText[0] == 0) {
              std::string text = keyTextOf(*from);
              setKeyText(*from, "");
              setKeyText(*to, text);
              screen.labels()[selected] = keyNameOf(code);
              writeHelpFile();
            }
            screen.drawEntry(selected, true);
            screen.showHelp(kHelpMenu);
            break;
          }
          case 'K': {
            std::string prompt = kHelpKeysetLead;
            // Pads the lead with spaces so the tail ends exactly at column 80.
            prompt.resize(80 - std::strlen(kHelpKeysetTail), ' ');
            screen.showHelp(prompt + kHelpKeysetTail);
            int keyset = keysetOfSelector(ui::ReadKey());
            if (keyset >= 0) {
              applyKeyset(macroTable, keyset);
              writeHelpFile();
              // The next pass rereads the help file, so every label shows the new keyset's keys.
              rebuild = true;
            } else {
              screen.showHelp(kHelpMenu);
            }
            break;
          }
          default:  // Esc and every other key leave the menu
            done = true;
            break;
        }
    }
  }

  // Runs on every way out of the loop, including a help file read error.
  ui::RestoreScreen(saved);
  con.setCursorShape(oldShape);
  return result;
}

// Returns the same result as the other overload, through the reference.
void commandMenu(std::string& result) {
  result = commandMenu();
}

}  // namespace keys
