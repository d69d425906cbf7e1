// The items of the Modem menu: the port settings, the modem commands and installing a modem from
// the database; and the modem list they share with first-run setup.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/startup.h"
#include "platform/console.h"
#include "setup/first_run.h"
#include "setup/menu_kit.h"
#include "setup/menus.h"
#include "ui/menu.h"
#include "ui/toolkit.h"

namespace setup {

using kit::help;
using kit::hotkeyIn;
using kit::lead;
using kit::MenuLayout;
using ui::MenuItem;

namespace {

// Every menu row and action below reads and writes this global configuration directly.
auto& cfg = config::cfg;

// The value texts of the port menu's stepping rows.
char gPortText[6], gDataText[2], gParityText[5], gStopText[2];

// Fills the text buffers that the stepping rows display. Each row action calls it again after
// changing a setting, so the row shows the new value. gPortText's 6 bytes hold "COM8:" and its
// NUL.
void showPortValues() {
  int port = cfg.port.port;
  if (port >= 1 && port <= 8)
    std::snprintf(gPortText, sizeof gPortText, "COM%d:", port);
  else
    std::snprintf(gPortText, sizeof gPortText, "%s", port == 9 ? "Pipe" : "");
  // One cell each: a value out of range shows as its last digit.
  std::snprintf(gDataText, sizeof gDataText, "%d",
                std::abs(static_cast<int>(cfg.port.dataBits) % 10));
  // 1 shows Even, 2 shows Odd, and every other value shows None.
  int parity = cfg.port.parity;
  std::snprintf(gParityText, sizeof gParityText, "%s",
                parity == 1   ? "Even"
                : parity == 2 ? "Odd"
                              : "None");
  std::snprintf(gStopText, sizeof gStopText, "%d",
                std::abs(static_cast<int>(cfg.port.stopBits) % 10));
}

// The modem list's rows: the first one for no record, then a row per name.
std::vector<MenuItem> modemRows(const std::vector<std::string>& names, const std::string& prefix) {
  // Row 0 is "Other modem not listed", so form choice n (1 or more) matches names[n-1] and
  // database record n. Names are cut to 40 characters to fit a row, and the kMenuEnd row closes
  // the list.
  std::vector<MenuItem> rows;
  rows.emplace_back(prefix + "Other modem not listed", 39, 0, 40, 0, 'r');
  for (const auto& n : names) rows.emplace_back(prefix + n.substr(0, 40), 39, 0, 40, 0, 'r');
  rows.emplace_back(std::string(ui::kMenuEnd));
  return rows;
}

}  // namespace

// Shows the information text of a modem in white on black on rows top to bottom until a key.
void showModemInfo(const std::string& heading, const std::string& info, int top, int bottom) {
  // The screen is saved first and restored after the key, so the caller's display comes back
  // unchanged.
  auto& con = platform::console();
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  con.window(1, top, 80, bottom);
  con.textAttr(ui::MakeAttr(15, 0));
  con.clearWindow();
  std::string text;
  // Each newline is preceded by a carriage return so the next line starts at column 1 of the
  // window.
  for (char ch : info) {
    if (ch == '\n') text += '\r';
    text += ch;
  }
  con.putText(heading + "\n\r" + text + "\n\rPress any key...");
  ui::ReadKey();
  ui::RestoreScreen(saved);
}

// Copies speed, locked-port flag and init string from a record, or sets 2400 bps, unlocked and
// "ATZ^M" when there is none. In both cases it turns RTS/CTS on and XON/XOFF off, resets the dial,
// hang-up and result strings, and sets or clears the permanent init.
void applyModem(const std::optional<ModemRecord>& record) {
  auto& p = cfg.port;
  auto& m = cfg.modem;
  if (record) {
    p.speed = record->speed;
    p.lockedPort = record->lockedPort;
    // 255 characters matches the 256-byte init field that modemCommandMenu edits with a limit of
    // 255.
    config::setFieldText(m.modemInit, std::string_view(record->init).substr(0, 255));
  } else {
    p.speed = 2400;
    p.lockedPort = 0;
    config::setFieldText(m.modemInit, "ATZ^M");
  }
  p.rtsCts = 1;
  cfg.files.xonXoff = 0;
  config::setFieldText(m.dialPrefix, "ATDT");
  config::setFieldText(m.dialSuffix, "^M");
  config::setFieldText(m.hangupCmd, "");
  config::setFieldText(m.connectMsg, "CONNECT");
  const char* fails[4] = {"BUSY", "NO DIAL TONE", "VOICE", "NO CARRIER"};
  for (int i = 0; i < 4; ++i) config::setFieldText(m.failMsg[i], fails[i]);
  config::setFieldText(m.errorMsg, "ERROR");
  // Cleared when there is no record, so a permanent init from an earlier modem does not stay
  // behind.
  config::setFieldText(core::permanentInit, record ? std::string_view(record->permanent) : "");
}

int chooseModem(int left, int top, int bottom) {
  // When no database can be found or read, -1 is returned before anything is drawn.
  auto bytes = loadModemDatabase();
  if (!bytes) return -1;
  auto& con = platform::console();
  const std::vector<std::string> names = modemNames(*bytes);
  // Uses the configured screen height when it is positive, otherwise the console's own.
  const int helpRow = cfg.screen.screenRows > 0 ? int{cfg.screen.screenRows} : con.rows();
  // The list ends above the help row and no more than `bottom` rows below `top`. For example, top
  // 5 and bottom 20 on a 25-row screen give min(25, 24) = 24; the form still gets at least 3 rows.
  int last = std::min(top + bottom, std::min(helpRow, con.rows()) - 1);
  ui::Form f{.left = left, .top = top, .right = 60, .bottom = std::max(last, top + 2)};
  f.items = modemRows(names, "");
  f.sameHelp(help("\xB1 ESC=exit \xB1 ARROWS=move \xB1 Press ENTER to select a modem"));
  int choice = ui::RunForm(f);
  // 1 selects the first database name; 0 would be the "Other" row.
  if (choice < 0) choice = 1;  // Esc takes the first modem of the list
  // Rows 11 to 18 cleared (and whatever else of the list was shown), the choice on row 11.
  const platform::Rect win = con.getWindow();
  const std::uint8_t attr = con.getTextAttr();
  con.window(1, 1, 80, con.rows());
  // Clears through row 18 or the list's last row, whichever is lower, but never past the screen's
  // last row.
  for (int y = 11; y <= std::max(18, f.bottom) && y <= con.rows(); ++y)
    con.writeAt(1, y, std::string(80, ' '), attr);
  con.gotoXY(1, 11);
  // Choice 0, or a number past the names, shows the "Other" text.
  std::string chosen = choice >= 1 && choice <= static_cast<int>(names.size())
                           ? names[choice - 1]
                           : "Other modem not listed";
  con.putText("   Modem : " + chosen + "\n\r");
  const int row = con.whereY(), col = con.whereX();
  con.window(win.left, win.top, win.right, win.bottom);
  // Converts the absolute cursor position back to the restored window: absolute row 12 in a window
  // starting at row 5 becomes row 8.
  con.gotoXY(col - win.left + 1, row - win.top + 1);
  return choice;
}

int portSettingsMenu() {
  showPortValues();
  auto* p = &cfg.port;
  MenuLayout m = kit::window(10, 4, 45, 13, false);
  m.edgeLeft = 11;
  m.edgeRight = 42;
  kit::addRow(m,
              MenuItem(
                  " Comm device", 19, 5, 0, 2, 'f',
                  [](void*) {
                    int port = cfg.port.port;
                    // Steps 1 through 9 and wraps back to 1; any value outside that range also
                    // restarts at 1. Port 9 is shown as "Pipe".
                    cfg.port.port = static_cast<std::int16_t>(port >= 1 && port < 9 ? port + 1 : 1);
                    showPortValues();
                  },
                  gPortText),
              lead(" ENTER=Change communications port"));
  kit::addRow(
      m, MenuItem(" Baud Rate", 19, 6, 6, 2, 'l', {}, &p->speed),
      lead(" ENTER=Change baud rate (speed)"),
      "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit baud rate(speed) COMMON RATES:300,1200,2400,9600");
  kit::addRow(m,
              MenuItem(
                  " Data Bits", 19, 1, 0, 2, 'f',
                  [](void*) {
                    // Reads the displayed digit rather than the setting: a shown 7 becomes 8, and
                    // anything else becomes 7.
                    cfg.port.dataBits = static_cast<std::int16_t>(gDataText[0] == '7' ? 8 : 7);
                    showPortValues();
                  },
                  gDataText),
              lead(" ENTER=Change data bits"));
  kit::addRow(m,
              MenuItem(
                  " Parity", 19, 4, 0, 2, 'f',
                  [](void*) {
                    int v = cfg.port.parity;
                    // Cycles 0, 1, 2 and back to 0; an out-of-range value goes to 0.
                    cfg.port.parity = static_cast<std::int16_t>(v == 0 ? 1 : v == 1 ? 2 : 0);
                    showPortValues();
                  },
                  gParityText),
              lead(" ENTER=Change parity - NONE, EVEN, or ODD"));
  kit::addRow(m,
              MenuItem(
                  " StopBits", 19, 1, 0, 2, 'f',
                  [](void*) {
                    // 1 becomes 2, and every other value becomes 1.
                    cfg.port.stopBits = static_cast<std::int16_t>(cfg.port.stopBits == 1 ? 2 : 1);
                    showPortValues();
                  },
                  gStopText),
              lead(" ENTER=Change number of stop bits (1 or 2)"));
  // An empty 'n' row separates the line settings from the locked-port and pipe rows.
  kit::addRow(m, MenuItem("", 0, 0, 0, 0, 'n'), lead(""));
  kit::addRow(m, MenuItem(" Locked Port", 19, 3, 0, 2, 'o', {}, &p->lockedPort),
              lead(" ENTER=Toggle locked baud rate on or off"));
  kit::addRow(m, MenuItem(" Named pipe", 19, 10, 60, 2, 's', {}, p->pipeName),
              lead(" ENTER=Change pipe name"), "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit pipe name");
  return kit::runMenu(m);
}

int modemCommandMenu() {
  auto* md = &cfg.modem;
  MenuLayout m = kit::window(10, 5, 68, 18, false);
  // Each row's hotkey position is found with hotkeyIn from its label, and each field buffer is
  // passed together with its size.
  auto row = [](const std::string& label, char hot, int max, char* field, std::size_t size) {
    return MenuItem(label, 24, 30, max, hotkeyIn(label, hot), 's', {}, ui::MenuValue(field, size));
  };
  const std::string edit = "ARROWS=move \xB1 INS \xB1 DEL \xB1 Edit ";
  kit::addRow(m, row(" Modem Initialization", 'I', 255, md->modemInit, 256),
              lead(" ENTER=Change modem initialization string"),
              edit + "modem initialization string");
  kit::addRow(m, row(" Modem Dial Prefix", 'D', 30, md->dialPrefix, 61),
              lead(" ENTER=Change modem dial prefix"), edit + "modem dial prefix string");
  kit::addRow(m, row(" Modem Dial Postfix", 'P', 30, md->dialSuffix, 61),
              lead(" ENTER=Change modem dial postfix"), edit + "modem dial postfix string");
  kit::addRow(m, row(" Modem Hangup Command", 'H', 30, md->hangupCmd, 61),
              lead(" ENTER=Change modem hangup string"), edit + "modem hangup string");
  kit::addRow(m, MenuItem("", 0, 0, 0, 0, 'n'), "\xB1 ESC=last menu \xB1 ARROWS=move");
  kit::addRow(m, row(" CONNECT message     ", 'C', 30, md->connectMsg, 61),
              lead(" ENTER=Change message modem returns upon connect"),
              edit + "modem returns upon connecting");
  // The four failure-message rows take the hotkeys '1' to '4', in the order of failMsg.
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    kit::addRow(m,
                row(" Unable to connect #" + n, static_cast<char>('1' + i), 30, md->failMsg[i], 61),
                lead(" ENTER=Change unable to connect message #" + n),
                edit + "unable to connect message #" + n);
  }
  kit::addRow(m, MenuItem("", 0, 0, 0, 0, 'n'), "\xB1 ESC=last menu \xB1 ARROWS=move");
  kit::addRow(m, row(" Modem error message ", 'E', 30, md->errorMsg, 61),
              lead(" ENTER=Change modem error message"), edit + "modem error message");
  int result = kit::runMenu(m);
  // The init string's area holds nothing after its end.
  config::setFieldText(md->modemInit, std::string(config::fieldText(md->modemInit)));
  return result;
}

// Loads the database, lets the user pick a row in a framed list, and applies the choice only when
// Enter is used; Esc changes no configuration.
void installModem() {
  auto bytes = loadModemDatabase();
  if (!bytes) return;
  tellModemDatabaseFault(2, 22);
  auto& con = platform::console();
  const std::vector<std::string> names = modemNames(*bytes);
  ui::Form f{.left = 10, .top = 7, .right = 68, .bottom = 20};
  f.items = modemRows(names, " ");
  f.sameHelp(help("\xB1 ESC=exit \xB1 ARROWS=move \xB1 Press ENTER to install a modem"));
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  const auto& c = cfg.colours;
  // The area inside the frame is cleared in menu colours before the edges are drawn. The window is
  // then reset so the form uses full-screen coordinates.
  con.window(11, 8, 67, 19);
  con.textAttr(ui::MakeAttr(c.menuFg, c.menuBg));
  con.clearWindow();
  con.window(1, 1, 80, con.rows());
  kit::drawEdges(12, 71, 7, 20);
  // The saved screen is restored before any message, so the list and its frame vanish whatever the
  // outcome.
  int choice = ui::RunForm(f);
  ui::RestoreScreen(saved);
  if (choice < 0) {
    ui::OpenMessageWindow("Modem", 1, 30);
    con.putText(" No modem installed");
  } else {
    ui::OpenMessageWindow("Modem", 1, 30);
    con.putText(" Installing modem...");
    std::optional<ModemRecord> record;
    // Record n is read again from the same bytes in the same order, so it matches the name shown
    // on row n. If it cannot be read, the defaults of applyModem apply.
    if (choice > 0) record = readModemRecord(*bytes, choice);
    // The information text is shown before the configuration changes.
    if (record && !record->info.empty())
      showModemInfo("IMPORTANT INSTALLATION INFORMATION FOR YOUR MODEM:", record->info, 2, 22);
    applyModem(record);
  }
  // Both branches wait for a key before closing the message window.
  ui::ReadKey();
  ui::CloseMessageWindow();
}

}  // namespace setup
