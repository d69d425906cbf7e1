#include "setup/first_run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/startup.h"
#include "keys/macro_file.h"
#include "keys/xlate_file.h"
#include "platform/console.h"
#include "setup/menus.h"
#include "ui/menu.h"
#include "ui/toolkit.h"
#include "xfer/protocols.h"

namespace setup {

namespace {

FirstRunHooks gHooks;

auto& cfg = config::cfg;

// The help row: the configured one, else the screen's last.
int helpRow() {
  auto& con = platform::console();
  int r = cfg.screen.screenRows;
  return r > 0 && r <= con.rows() ? r : con.rows();
}

// A help line of the first-run bars: the text filled with spaces to 79 characters.
std::string barHelp(const std::string& text) {
  std::string s = text.substr(0, 79);
  s.resize(79, ' ');
  return s;
}

struct BarColours {
  int fg = 7, bg = 0, selFg = 0, selBg = 7, helpFg = 0, helpBg = 7;
};

// A bar on the cursor's row, starting on selected, until Enter; gives the position chosen.
int runBar(std::vector<std::string> items, const std::vector<std::string>& helps, int selected,
           const BarColours& colours = {}) {
  auto& con = platform::console();
  items.emplace_back(ui::kMenuEnd);
  const int row = con.cursorRowAbs() + 1;
  for (;;) {
    ui::KeyCode key =
        ui::MenuBarKey(1, false, false, helpRow(), row, items, helps, selected, colours.helpFg,
                       colours.helpBg, colours.fg, colours.bg, colours.selFg, colours.selBg);
    if (key == ui::kKeyEnter || key == ui::kKeyPadEnter) break;
  }
  // The help row is cleared for what follows.
  con.writeAt(1, helpRow(), std::string(80, ' '), ui::MakeAttr(7, 0));
  return selected;
}

// The dialog's text runs in the rows above the help row, so that what it prints scrolls there
// and never over a help line; the cursor keeps its place on the screen.
void dialogWindow() {
  auto& con = platform::console();
  const int row = con.cursorRowAbs(), col = con.cursorColAbs();
  con.window(1, 1, 80, std::max(1, helpRow() - 1));
  con.setCursorAbs(std::min(row, helpRow() - 2), col);
}

void print(const std::string& text) {
  platform::console().putText(text);
}

// Ends the run: the message on the screen and, once the console is given back, on the terminal.
int fail(const std::string& message) {
  auto& con = platform::console();
  con.putText(message);
  con.shutdown();
  std::fputs(message.c_str(), stdout);
  std::fflush(stdout);
  if (gHooks.exitRun)
    gHooks.exitRun(1);
  else
    core::ExitProcess(1);
  return -1;
}

constexpr int kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600};

// The speed bar's first highlight: the speed itself, else the fastest listed one below it.
int speedIndex(int speed) {
  int best = 0;
  for (int i = 0; i < 8; ++i)
    if (kSpeeds[i] <= speed) best = i;
  return best;
}

// The console's geometry, as the record keeps it.
void captureScreenInfo() {
  auto& con = platform::console();
  const platform::Rect w = con.getWindow();
  auto& s = cfg.screenInfo;
  s.winLeft = static_cast<std::uint8_t>(w.left);
  s.winTop = static_cast<std::uint8_t>(w.top);
  s.winRight = static_cast<std::uint8_t>(w.right);
  s.winBottom = static_cast<std::uint8_t>(w.bottom);
  s.curAttr = con.getTextAttr();
  s.normAttr = 7;
  s.videoMode = 3;
  s.screenHeight = static_cast<std::uint8_t>(con.rows());
  s.screenWidth = static_cast<std::uint8_t>(con.cols());
  s.curX = static_cast<std::uint8_t>(con.whereX());
  s.curY = static_cast<std::uint8_t>(con.whereY());
}

}  // namespace

void tellModemDatabaseFault(int top, int bottom) {
  // Only a file that gave way to the built-in list is told here; one sound up to a damaged
  // record lists its modems, and start-up names the damage.
  if (!loadModemDatabase() || !usingBuiltInModems()) return;
  // The file and its fault, then what is done instead, each broken at spaces into lines no
  // longer than the screen.
  std::string notice = modemDatabaseNotice();
  std::size_t split = notice.rfind(": ");
  std::string text;
  for (std::string part : {notice.substr(0, split + 1), notice.substr(split + 2)}) {
    std::string line;
    for (std::size_t at = 0; at < part.size();) {
      std::size_t space = part.find(' ', at);
      std::string word =
          part.substr(at, space == std::string::npos ? std::string::npos : space - at);
      at = space == std::string::npos ? part.size() : space + 1;
      while (word.size() > 78) {
        if (!line.empty()) text += line + "\n";
        text += word.substr(0, 78) + "\n";
        word.erase(0, 78);
        line.clear();
      }
      if (!line.empty() && line.size() + 1 + word.size() > 78) {
        text += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    text += line + "\n";
  }
  text.pop_back();
  showModemInfo("THE MODEM DATABASE IS DAMAGED:", text, top, bottom);
}

void setFirstRunHooks(FirstRunHooks hooks) {
  gHooks = std::move(hooks);
}

int firstRunSetup() {
  auto& con = platform::console();
  // 1. The settings the questions start from; plain grey on black.
  cfg.port.networkType = 0;
  cfg.port.rtsCts = 0;
  cfg.files.lineFeeds = 0;
  cfg.files.echo = 0;
  cfg.files.dialPacing = 30;
  cfg.files.quotePacing = 1;
  cfg.files.macroPacing = 0;
  con.textAttr(ui::MakeAttr(7, 0));
  dialogWindow();

  // 2. The greeting.
  print(std::string("\n\r\n\r Welcome to ") + "3.0" + "\n\r");
  print(" Quixmere must know the speed and type of your modem before beginning\n\r\n\r");
  print("  Choose the device your modem is on:\n\r");

  // 3. The device.
  std::vector<std::string> devices, deviceHelp;
  for (int i = 1; i <= 8; ++i) {
    devices.push_back("COM" + std::to_string(i));
    deviceHelp.push_back(
        barHelp("ARROWS=move \xB1 ENTER=select communications port #" + std::to_string(i)));
  }
  devices.emplace_back("Named Pipe");
  deviceHelp.push_back(barHelp("ARROWS=move \xB1 ENTER=select a named pipe (network modem)"));
  const int device = runBar(devices, deviceHelp, 1);
  cfg.port.port = static_cast<std::int16_t>(device + 1);
  if (device == 8) config::setFieldText(cfg.port.pipeName, "");

  // 4. The modem.
  print("\n\r\n\r  Choose a modem from the list below: (Use PageUp and PageDn to scroll)\n\r");
  tellModemDatabaseFault(1, con.rows());
  int choice = chooseModem(1, 10, 17);
  if (choice == -1) choice = 1;
  auto database = loadModemDatabase();
  if (!database) return fail("Unable to find QX.MDM, exiting...\n\r");
  std::optional<ModemRecord> record;
  if (choice > 0) record = readModemRecord(*database, choice);

  // 5. What the user must know about the modem, then its settings.
  if (record && !record->info.empty())
    showModemInfo("IMPORTANT INFORMATION FOR YOUR MODEM:", record->info, 1, con.rows());
  dialogWindow();
  con.gotoXY(1, 13);
  con.textAttr(ui::MakeAttr(7, 0));
  applyModem(record);

  // 6. The speed.
  print("\r");
  con.clearEol();
  print("  The selected modem has the default speed highlighted below:\n\r");
  std::vector<std::string> speeds = {"300",  "1200",   "2400",   "4800",
                                     "9600", "19,200", "38,400", "57,600"};
  std::vector<std::string> speedHelp;
  for (const auto& s : speeds)
    speedHelp.push_back(barHelp("ARROWS=move \xB1 ENTER=Set modem speed to " + s + " bps"));
  const int speed = cfg.port.speed;
  if (speed == 19200 || speed == 38400 || speed == 57600) cfg.port.lockedPort = 1;
  cfg.port.speed = kSpeeds[runBar(speeds, speedHelp, speedIndex(speed))];

  // 7. The colour scheme.
  print("\n\r\n\r  Choose a color scheme:\n\r");
  const std::vector<std::string> schemes = {"Cool Cyan", "Moronic Monochrome", "Big Blue",
                                            "Neat-o Neon"};
  const std::vector<std::string> schemeHelp = {
      barHelp("ARROWS=move \xB1 ENTER=Cyan color scheme"),
      barHelp("ARROWS=move \xB1 ENTER=Monochrome or LCD color scheme"),
      barHelp("ARROWS=move \xB1 ENTER=Blue and grey color scheme"),
      barHelp("ARROWS=move \xB1 ENTER=Neon color scheme")};
  const int scheme = runBar(schemes, schemeHelp, 0) + 1;

  // 8. Every other setting at its default; what was chosen stays.
  const std::int16_t port = cfg.port.port;
  const std::int32_t chosenSpeed = cfg.port.speed;
  const std::int16_t locked = cfg.port.lockedPort;
  const std::string init(config::fieldText(cfg.modem.modemInit));
  const std::string pipe(config::fieldText(cfg.port.pipeName));
  config::setDefaults(cfg);
  cfg.port.port = port;
  cfg.port.speed = chosenSpeed;
  cfg.port.lockedPort = locked;
  config::setFieldText(cfg.modem.modemInit, init);
  config::setFieldText(cfg.port.pipeName, pipe);
  captureScreenInfo();
  cfg.screen.screenRows = static_cast<std::int16_t>(con.rows());
  config::applyColorScheme(scheme);

  // 9. The protocol table: every slot free, then the protocols that are there.
  for (auto& p : cfg.protocols) {
    p = config::ProtocolDef{};
    p.promptFilename = 1;
  }
  xfer::buildProtocolTable(cfg.protocols);

  // 10. QX.CFG.
  switch (config::writeConfigFile()) {
    case config::SaveStatus::kOk:
      break;
    case config::SaveStatus::kCannotCreate:
      return fail("Sorry: error while opening config file\n\r");
    case config::SaveStatus::kWriteError:
      return fail("Sorry: error while writing config file\n\r");
  }

  // 11. The macro and translation files, and their tables.
  keys::createMacroFile();
  keys::createXlateFile();
  keys::loadMacroTable();
  keys::loadXlateTables();

  // 12. Start at once, or edit the configuration first.
  dialogWindow();
  con.textAttr(ui::MakeAttr(7, 0));
  print("\n\r\n\r  The default configuration has been created\n\r");
  BarColours colours;
  if (scheme != 1) {
    colours.fg = cfg.colours.termFg;
    colours.bg = cfg.colours.termBg;
  }
  colours.selFg = cfg.colours.menuBarFg;
  colours.selBg = cfg.colours.menuBarBg;
  colours.helpFg = cfg.colours.statusFg;
  colours.helpBg = cfg.colours.statusBg;
  const int start =
      runBar({"Load Quixmere", "Edit Configuration"},
             {barHelp("ARROWS=move \xB1 ENTER=Load Quixmere, keeping the default configuration"),
              barHelp("ARROWS=move \xB1 ENTER=Edit configuration, then load Quixmere")},
             0, colours);
  if (start == 0) return 0;
  configMenus();
  return 1;
}

}  // namespace setup
