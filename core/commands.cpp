// The command table: every command the keys, macros, the Command Menu and scripts can name.
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "comm/modem_strings.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/hooks.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/state.h"
#include "core/status_line.h"
#include "emul/driver.h"
#include "keys/command_menu.h"
#include "keys/keylist.h"
#include "keys/key_table.h"
#include "platform/console.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"
#include "ui/toolkit.h"

namespace core {

namespace {

void call(const std::function<void()>& f) {
  if (f) f();
}

// A one-line message window shown for half a second or until a key.
void statusWindow(std::string_view title, int width, const std::string& text) {
  ui::OpenMessageWindow(title, 1, width);
  platform::console().putText(text);
  ui::WaitKeyOrTimeout(1);
  ui::CloseMessageWindow();
}

// The key bound to a command, as its KEYLIST name ("" when none).
std::string keyNameFor(const char* command) {
  std::string want = std::string("{") + command + "}";
  for (const auto& r : keys::macroTable)
    if (keys::keyTextOf(r).find(want) != std::string::npos) return keys::keyNameText(r);
  return {};
}

// The terminal window and screen at the height the settings give, cleared in the terminal
// colours.
void rebuildTerminalScreen() {
  auto& cfg = config::cfg;
  auto& con = platform::console();
  int rows = cfg.screen.terminalRows - cfg.screen.statusLine;
  con.window(1, 1, 80, rows);
  con.textAttr(ui::MakeAttr(cfg.colours.termFg, cfg.colours.termBg));
  con.clearWindow();
  auto& ts = ui::terminalScreen();
  ts.Release();
  ts.Create(rows);
  ts.SetForeground(cfg.colours.termFg);
  ts.SetBackground(cfg.colours.termBg);
  ts.Clear();
}

// ECHO, LINEFEEDS and XFLOW: an optional ON/OFF argument, then a toggle.
void toggleWithArgument(const std::string& name, std::size_t argFrom, config::i16& flag,
                        std::string_view title, int width, const std::string& text,
                        const char* on, const char* off) {
  if (name.size() > argFrom) {
    std::string arg = name.substr(argFrom);
    if (arg == "ON") flag = 0;
    if (arg == "OFF") flag = 1;
  }
  flag = flag ? 0 : 1;
  statusWindow(title, width, text + (flag ? on : off));
}

void hangUp() {
  auto& port = comm::commPort();
  auto& cfg = config::cfg;
  auto& con = platform::console();
  if (cfg.port.port == 9) {
    ui::OpenMessageWindow("Pipe status", 1, 32);
    if (port.ModemStatus() & 0x80) {
      con.putText("Disconnecting pipe...");
      port.HangUp();
    } else {
      con.putText("Attempting to connect pipe...");
      port.Open(cfg.port.port, cfg.port.speed, cfg.port.parity, cfg.port.dataBits,
                cfg.port.stopBits);
      port.Flush();
      port.SetXonXoff(cfg.files.xonXoff);
    }
  } else {
    ui::OpenMessageWindow("Hanging up...", 1, 32);
    con.putText("Disconnecting the session...");
    if (!port.HangUp() && (port.ModemStatus() & 0x80))
      comm::SendString(config::fieldText(cfg.modem.hangupCmd), cfg.files.macroPacing);
  }
  ui::WaitKeyOrTimeout(1);
  ui::CloseMessageWindow();
}

void lineMode(bool extended) {
  auto& cfg = config::cfg;
  auto& con = platform::console();
  if (extended) {
    con.setMode(50);
    int rows = con.rows();
    cfg.screen.extendedRows = cfg.screen.terminalRows = static_cast<std::int16_t>(rows);
    if (cfg.screen.screenRows != 0) cfg.screen.screenRows = static_cast<std::int16_t>(rows);
  } else {
    con.setMode(25);
    con.setCursorShape(platform::CursorShape::Block);
    cfg.screen.extendedRows = 0;
    cfg.screen.terminalRows = 25;
    cfg.screen.screenRows = 25;
  }
  platform::console().setCursorShape(ui::NormalCursorShape());
  rebuildTerminalScreen();
  statusLine().invalidate();
}

void exitCommand() {
  auto& con = platform::console();
  ui::OpenMessageWindow("Exit Quixmere", 3, 40);
  con.putText("\n\r Are you sure you want to exit? ");
  for (;;) {
    ui::KeyCode k = ui::ReadKey();
    int c = std::toupper(k & 0xFF);
    if (c == 'Y' || k == ui::kKeyEnter || k == ui::kKeyPadEnter) {
      con.putText("Yes\n\r");
      ui::Sleep(300);
      ui::CloseMessageWindow();
      LeaveTerminalMode();
      Shutdown();
    }
    if (c == 'N') {
      con.putText("No\n\r");
      ui::Sleep(300);
      ui::CloseMessageWindow();
      return;
    }
  }
}

void heapWalk() {
  auto& con = platform::console();
  con.putText("Addr        Size   Status\n\r");
  con.putText("----        ----   ------\n\r");
  struct mallinfo2 mi = mallinfo2();
  char line[96];
  std::snprintf(line, sizeof line, "%p %7zu    %s\n\r", static_cast<void*>(nullptr), mi.uordblks,
                "used");
  con.putText(line);
  std::snprintf(line, sizeof line, "%p %7zu    %s\n\r", static_cast<void*>(nullptr), mi.fordblks,
                "free");
  con.putText(line);
  std::snprintf(line, sizeof line, "TOTAL BYTES: %ld\n\r\n\r",
                static_cast<long>(mi.uordblks + mi.fordblks));
  con.putText(line);
}

struct Command {
  const char* name;
  std::size_t prefix;  // 0: the whole name must match
  std::function<void(std::string& name)> run;
};

bool matches(const Command& c, const std::string& name) {
  if (c.prefix == 0) return name == c.name;
  return name.compare(0, c.prefix, c.name, c.prefix) == 0 && name.size() >= c.prefix;
}

// Whether the saved status row is put back after the command (some commands return first).
bool restoreStatusRow = true;

const std::vector<Command>& commandTable() {
  static const std::vector<Command> table = {
      {"HELPSCREEN", 0,
       [](std::string&) {
         std::string chosen = keys::commandMenu();
         if (!chosen.empty()) RunCommand(chosen);
       }},
      {"RUN SCRIPT", 10,
       [](std::string& name) {
         auto& s = session();
         if (name.size() > 11) {
           s.lastScript = name.substr(11);
         } else {
           ui::ShowHelpLine(
               "\xB1 Type the full script file name to run                 \xB1 ESC to abort "
               "script \xB1",
               config::cfg.screen.screenRows);
           if (ui::PromptLine(s.lastScript, "Script to run", 10) != 0) {
             restoreStatusRow = false;
             return;
           }
           ui::ShowHelpLine(
               "\xB1 Type a parameter string for this script, or ENTER     \xB1 ESC to abort "
               "script \xB1",
               config::cfg.screen.screenRows);
           if (ui::PromptLine(s.lastScriptParams, "Script parameter", 10) != 0) {
             restoreStatusRow = false;
             return;
           }
         }
         if (hooks().runScript) hooks().runScript(s.lastScript, s.lastScriptParams);
       }},
      {"LEARN SCRIPT", 0, [](std::string&) { call(hooks().learnCommand); }},
      {"PASSWORD", 0,
       [](std::string&) {
         comm::SendString(session().password, config::cfg.files.macroPacing);
         comm::commPort().SendCR();
       }},
      {"CHANGE DIR", 0, [](std::string&) { call(hooks().changeDir); }},
      {"CHANGE DRIVE", 0, [](std::string&) { call(hooks().changeDrive); }},
      {"VIEW FILE", 0, [](std::string&) { call(hooks().viewFile); }},
      {"SEND ANSI", 0, [](std::string&) { call(hooks().sendAnsi); }},
      {"LOG", 0, [](std::string&) { call(hooks().logToggle); }},
      {"SEND BREAK", 0,
       [](std::string&) {
         ui::OpenMessageWindow("BREAK", 1, 25);
         comm::commPort().SendBreak();
         ui::WaitKeyOrTimeout(1);
         ui::CloseMessageWindow();
       }},
      {"PRINTER", 0, [](std::string&) { call(hooks().printerToggle); }},
      {"CAPTURE", 0, [](std::string&) { call(hooks().captureToggle); }},
      {"DUMP SCREEN", 0, [](std::string&) { call(hooks().dumpScreen); }},
      {"HANG-UP", 0, [](std::string&) { hangUp(); }},
      {"DOORWAY", 0,
       [](std::string&) {
         auto& d = config::cfg.files.doorway;
         d = d ? 0 : 1;
         statusWindow("Status", 25, std::string(" Doorway is now ") + (d ? "on" : "off"));
         session().doorwayKeyName = keyNameFor("DOORWAY");
       }},
      {"STATUS", 0,
       [](std::string&) {
         auto& sl = config::cfg.screen.statusLine;
         sl = sl ? 0 : 1;
         rebuildTerminalScreen();
         statusLine().invalidate();
         restoreStatusRow = false;
       }},
      {"RECEIVE FILES", 0, [](std::string&) { call(hooks().receiveFiles); }},
      {"SEND FILES", 0, [](std::string&) { call(hooks().sendFiles); }},
      {"DIALER", 0,
       [](std::string&) {
         call(hooks().dialer);
         auto& s = session();
         if (!s.connectScript.empty() && hooks().runScript) hooks().runScript(s.connectScript, "");
         s.connectScript.clear();
       }},
      {"SCROLL-BAK", 0,
       [](std::string&) {
         auto& sb = record::scrollBack();
         if (sb.enabled())
           sb.Disable();
         else
           sb.Enable();
         statusWindow("Status", 25,
                      std::string(" Scroll-Back is now ") + (sb.enabled() ? "on" : "off"));
       }},
      {"SCROLL-BACK", 0, [](std::string&) { call(hooks().scrollBackViewer); }},
      {"LINES", 0,
       [](std::string& name) { name = config::cfg.screen.extendedRows ? "CGA25" : "EGA43"; }},
      {"BSISDEL", 0,
       [](std::string&) {
         auto& b = config::cfg.files.bsIsDel;
         statusWindow("Status", 23, std::string(" Backspace is now ") + (b ? "BS" : "DEL"));
         b = b ? 0 : 1;
       }},
      {"EGA43", 0,
       [](std::string&) {
         if (!seamlessMode) lineMode(true);
       }},
      {"CGA25", 0,
       [](std::string&) {
         if (!seamlessMode) lineMode(false);
       }},
      {"EXIT", 0, [](std::string&) { exitCommand(); }},
      {"ECHO", 4,
       [](std::string& name) {
         toggleWithArgument(name, 5, config::cfg.files.echo, "Status", 32, " ECHO is now ",
                            "on [Half DupleX]", "off [Full DupleX]");
       }},
      {"LINEFEEDS", 9,
       [](std::string& name) {
         toggleWithArgument(name, 10, config::cfg.files.lineFeeds, "Status", 25,
                            " LINEFEEDS are now ", "on", "off");
       }},
      {"HEAPWALK", 0, [](std::string&) { heapWalk(); }},
      {"CONFIGEMU", 0,
       [](std::string& name) {
         auto& cfg = config::cfg;
         call(hooks().emulationMenu);
         emul::selectEmulation(cfg.files.emulation);
         rebuildTerminalScreen();
         if (cfg.files.xonXoff == 1 && cfg.files.emulation == 2) name = "XFLOW";
       }},
      {"XFLOW", 5,
       [](std::string& name) {
         toggleWithArgument(name, 6, config::cfg.files.xonXoff, "Status", 35,
                            " XON/XOFF flow contol is now ", "on", "off");
         comm::commPort().SetXonXoff(config::cfg.files.xonXoff);
       }},
      {"CONFIG", 0, [](std::string&) { call(hooks().configMenu); }},
      {"CLRSCR", 0,
       [](std::string&) {
         auto& ts = ui::terminalScreen();
         ts.SetForeground(config::cfg.colours.termFg);
         ts.SetBackground(config::cfg.colours.termBg);
         ts.Clear();
       }},
      {"PORTCONFIG", 0,
       [](std::string&) {
         call(hooks().portMenu);
         auto& cfg = config::cfg;
         auto& port = comm::commPort();
         port.Open(cfg.port.port, cfg.port.speed, cfg.port.parity, cfg.port.dataBits,
                   cfg.port.stopBits);
         port.Flush();
         port.SetXonXoff(cfg.files.xonXoff);
       }},
      {"KEYCONFIG", 0,
       [](std::string&) {
         call(hooks().keyConfig);
         call(hooks().reloadTranslationTables);
       }},
      {"XLATETABLES", 0,
       [](std::string&) {
         call(hooks().keyConfig);
         call(hooks().reloadTranslationTables);
       }},
      {"MACROCONFIG", 0, [](std::string&) { call(hooks().macroConfig); }},
      {"DOS", 3,
       [](std::string& name) {
         if (hooks().dos) hooks().dos(name.size() > 4 ? name.substr(4) : std::string());
       }},
      {"WINDOWED", 0,
       [](std::string&) {
         if (!seamlessMode) return;
         LeaveTerminalMode();
         Shutdown();
       }},
  };
  return table;
}

}  // namespace

void RunCommand(std::string_view requested) {
  std::string name(requested.substr(0, 83));
  for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto& con = platform::console();
  int statusRow = config::cfg.screen.terminalRows;
  std::vector<platform::Cell> saved;
  con.readRect(platform::Rect{1, statusRow, 80, statusRow}, saved);
  restoreStatusRow = true;
  for (const auto& c : commandTable())
    if (matches(c, name)) c.run(name);
  if (restoreStatusRow && config::cfg.screen.statusLine)
    con.writeRect(platform::Rect{1, statusRow, 80, statusRow}, saved);
}

}  // namespace core
