/*
 * Keeps a table of terminal commands, kept in the fixed order of kCommandOrder, and runs them by
 * name. RunCommand upper-cases the name and saves the status row. It then calls every entry whose
 * name matches, in table order. A handler may rewrite the name so that later entries match it
 * instead: LINES becomes EGA43 or CGA25, and CONFIGEMU may become XFLOW. Handlers change fields of
 * config::cfg directly and report through short message windows. Commands registered elsewhere
 * take their place in the same order by rank.
 */
#include "core/commands.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "comm/modem_strings.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/session.h"
#include "core/shell.h"
#include "core/startup.h"
#include "core/status_line.h"
#include "emul/driver.h"
#include "keys/command_menu.h"
#include "keys/key_table.h"
#include "keys/keylist.h"
#include "platform/console.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"
#include "ui/toolkit.h"

namespace core {

namespace {

// A one-line message window shown for half a second or until a key.
void statusWindow(std::string_view title, int width, const std::string& text) {
  ui::OpenMessageWindow(title, 1, width);
  platform::console().putText(text);
  ui::WaitKeyOrTimeout(1);
  ui::CloseMessageWindow();
}

// The key bound to a command, as its KEYLIST name ("" when none).
std::string keyNameFor(const char* command) {
  // Macro texts hold commands in braces, so a binding is found by looking for "{NAME}" in each
  // entry's text; the first entry that holds it wins.
  std::string want = std::string("{") + command + "}";
  for (const auto& r : keys::macroTable)
    if (keys::keyTextOf(r).find(want) != std::string::npos) return keys::keyNameText(r);
  return {};
}

// ECHO, LINEFEEDS and XFLOW: an optional ON/OFF argument, then a toggle.
void toggleWithArgument(const std::string& name, std::size_t argFrom, config::i16& flag,
                        std::string_view title, int width, const std::string& text, const char* on,
                        const char* off) {
  // ON or OFF first sets the flag to the opposite state, so the toggle below lands on the state
  // asked for. For example, "ECHO ON" sets 0, then the toggle gives 1. Any other argument is
  // ignored and the flag simply flips.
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
  // On port 9 the command works both ways: it disconnects when bit 0x80 of the modem status is
  // set, and otherwise connects again through reopenPort.
  if (cfg.port.port == 9) {
    ui::OpenMessageWindow("Pipe status", 1, 32);
    if (port.ModemStatus() & 0x80) {
      con.putText("Disconnecting pipe...");
      port.HangUp();
    } else {
      con.putText("Attempting to connect pipe...");
      reopenPort();
    }
  } else {
    ui::OpenMessageWindow("Hanging up...", 1, 32);
    con.putText("Disconnecting the session...");
    // The configured hang-up string is sent only when HangUp returns false and bit 0x80 is still
    // set, at macro pacing.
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
    // The rows the console actually gives after setMode(50) become both heights; screenRows
    // follows them only when it is non-zero.
    con.setMode(50);
    int rows = con.rows();
    cfg.screen.extendedRows = cfg.screen.terminalRows = static_cast<std::int16_t>(rows);
    if (cfg.screen.screenRows != 0) cfg.screen.screenRows = static_cast<std::int16_t>(rows);
  } else {
    con.setMode(25);
    con.setCursorShape(platform::CursorShape::Block);
    // extendedRows 0 marks the 25-row mode, which LINES reads to choose the next mode.
    cfg.screen.extendedRows = 0;
    cfg.screen.terminalRows = 25;
    cfg.screen.screenRows = 25;
  }
  platform::console().setCursorShape(ui::NormalCursorShape());
  // The terminal screen is rebuilt at the new height, and invalidate makes the status line draw
  // again.
  rebuildTerminalScreen();
  statusLine().invalidate();
}

void exitCommand() {
  auto& con = platform::console();
  ui::OpenMessageWindow("Exit Quixmere", 3, 40);
  con.putText("\n\r Are you sure you want to exit? ");
  // Y or Enter leaves terminal mode and calls Shutdown. N closes the window and returns. Any other
  // key is simply read again.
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
  // mallinfo2 gives totals rather than blocks. So two lines with a null address are printed, one
  // for bytes in use and one for free bytes, followed by their sum.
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
  std::string name;
  std::size_t prefix;  // 0: the whole name must match
  CommandHandler run;
};

bool matches(const Command& c, const std::string& name) {
  if (c.prefix == 0) return name == c.name;
  // A name shorter than the prefix never matches. Otherwise only the first prefix characters
  // count, so "ECHO OFF" matches ECHO with prefix 4.
  return name.size() >= c.prefix && name.compare(0, c.prefix, c.name, 0, c.prefix) == 0;
}

// The order in which the table tries the commands, whoever implements them. Two commands
// rewrite the name and so run a later one too (LINES, CONFIGEMU): the order is part of their
// meaning.
constexpr const char* kCommandOrder[] = {
    "HELPSCREEN",  "RUN SCRIPT", "LEARN SCRIPT", "PASSWORD",   "CHANGE DIR",    "CHANGE DRIVE",
    "VIEW FILE",   "SEND ANSI",  "LOG",          "SEND BREAK", "PRINTER",       "CAPTURE",
    "DUMP SCREEN", "HANG-UP",    "DOORWAY",      "STATUS",     "RECEIVE FILES", "SEND FILES",
    "DIALER",      "SCROLL-BAK", "SCROLL-BACK",  "LINES",      "BSISDEL",       "EGA43",
    "CGA25",       "EXIT",       "ECHO",         "LINEFEEDS",  "HEAPWALK",      "CONFIGEMU",
    "XFLOW",       "CONFIG",     "CLRSCR",       "PORTCONFIG", "KEYCONFIG",     "XLATETABLES",
    "MACROCONFIG", "DOS",        "WINDOWED",
};
constexpr std::size_t kKnownCommands = std::size(kCommandOrder);

// The table's rank of a name: its place in the order, or after every known name.
std::size_t rankOf(std::string_view name) {
  for (std::size_t i = 0; i < kKnownCommands; ++i)
    if (name == kCommandOrder[i]) return i;
  return kKnownCommands;
}

std::vector<Command>& commandTable() {
  // Built on first use, whichever registration reaches it first.
  static std::vector<Command> table;
  return table;
}

// Whether the saved status row is put back after the command (some commands return first).
thread_local bool restoreStatusRow = true;
// The name as asked for, before upper-casing.
thread_local std::string requestedName;

}  // namespace

void registerCommand(std::string_view name, std::size_t prefix, CommandHandler run) {
  auto& table = commandTable();
  // Registering a name again replaces its prefix and handler but keeps its place.
  for (auto& c : table)
    if (c.name == name) {
      c.prefix = prefix;
      c.run = std::move(run);
      return;
    }
  std::size_t rank = rankOf(name);
  // The new entry goes before the first entry of higher rank, so the table follows kCommandOrder
  // whatever the registration order. Unknown names share the last rank and keep the order in which
  // they were registered.
  auto at = std::find_if(table.begin(), table.end(),
                         [&](const Command& c) { return rankOf(c.name) > rank; });
  table.insert(at, Command{std::string(name), prefix, std::move(run)});
}

bool hasCommand(std::string_view name) {
  for (const auto& c : commandTable())
    if (c.name == name) return true;
  return false;
}

void clearCommands() {
  commandTable().clear();
}

const std::string& requestedCommand() {
  return requestedName;
}

void keepStatusRow() {
  restoreStatusRow = false;
}

// The terminal window and screen at the height the settings give, cleared in the terminal
// colours.
void rebuildTerminalScreen() {
  auto& cfg = config::cfg;
  auto& con = platform::console();
  // The status line, when on, takes the bottom row. For example, 25 rows with the status line on
  // give a window of 24.
  int rows = cfg.screen.terminalRows - cfg.screen.statusLine;
  con.window(1, 1, 80, rows);
  con.textAttr(ui::MakeAttr(cfg.colours.termFg, cfg.colours.termBg));
  con.clearWindow();
  auto& ts = ui::terminalScreen();
  // The screen buffer is created again at the new height, then cleared in the terminal colours.
  ts.Release();
  ts.Create(rows);
  ts.SetForeground(cfg.colours.termFg);
  ts.SetBackground(cfg.colours.termBg);
  ts.Clear();
  // The remote side's terminal is as high as ours.
  comm::commPort().SetWindowSize(80, rows);
}

void reopenPort() {
  auto& cfg = config::cfg;
  auto& port = comm::commPort();
  port.Open(cfg.port.port, cfg.port.speed, cfg.port.parity, cfg.port.dataBits, cfg.port.stopBits);
  // After an open error the port is still flushed and given the flow-control setting.
  if (std::string why = port.OpenError(); !why.empty()) {
    // Which port or address, and why, in a window of its own.
    const int lines = static_cast<int>(std::min<std::size_t>((why.size() + 61) / 62, 3));
    const int width = static_cast<int>(std::min<std::size_t>(why.size() + 2, 64));
    ui::OpenMessageWindow("Port error", lines, width);
    platform::console().putText(why.substr(0, 62 * 3));
    ui::WaitKeyOrTimeout(6);
    ui::CloseMessageWindow();
  }
  port.Flush();
  port.SetXonXoff(cfg.files.xonXoff);
}

void RunCommand(std::string_view requested) {
  // Matching uses at most 83 characters. requestedName holds the full text as asked, and the
  // caller's value is put back at the end, so a nested call (HELPSCREEN) leaves it unchanged for
  // its caller.
  std::string name(requested.substr(0, 83));
  std::string outer = std::exchange(requestedName, std::string(requested));
  for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto& con = platform::console();
  int statusRow = config::cfg.screen.terminalRows;
  std::vector<platform::Cell> saved;
  // The row is saved before any handler runs, and is written back afterwards unless a handler
  // called keepStatusRow or the status line is off.
  con.readRect(platform::Rect{1, statusRow, 80, statusRow}, saved);
  restoreStatusRow = true;
  // A command may register nothing while it runs, so the table is walked by index.
  auto& table = commandTable();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (matches(table[i], name)) table[i].run(name);
  if (restoreStatusRow && config::cfg.screen.statusLine)
    con.writeRect(platform::Rect{1, statusRow, 80, statusRow}, saved);
  requestedName = std::move(outer);
}

void installCommands() {
  registerCommand("HELPSCREEN", 0, [](std::string&) {
    // The menu's choice runs as a nested command; an empty choice runs nothing.
    std::string chosen = keys::commandMenu();
    if (!chosen.empty()) RunCommand(chosen);
  });
  // The prompts for a script and its parameters; the scripting subsystem runs it.
  registerCommand("RUN SCRIPT", 10, [](std::string& name) {
    auto& s = session();
    // The name is already upper-case here, so a script named after "RUN SCRIPT " is upper-case
    // too, and it keeps the last parameters. Otherwise both are prompted for, and a non-zero
    // PromptLine result stops without running anything and keeps the status row.
    if (name.size() > 11) {
      s.lastScript = name.substr(11);
    } else {
      ui::ShowHelpLine(
          "\xB1 Type the full script file name to run                 \xB1 ESC to abort "
          "script \xB1",
          config::cfg.screen.screenRows);
      if (ui::PromptLine(s.lastScript, "Script to run", 10) != 0) return keepStatusRow();
      ui::ShowHelpLine(
          "\xB1 Type a parameter string for this script, or ENTER     \xB1 ESC to abort "
          "script \xB1",
          config::cfg.screen.screenRows);
      if (ui::PromptLine(s.lastScriptParams, "Script parameter", 10) != 0) return keepStatusRow();
    }
    runScript(s.lastScript, s.lastScriptParams);
  });
  registerCommand("PASSWORD", 0, [](std::string&) {
    // The stored password goes out at macro pacing and is followed by a CR.
    comm::SendString(session().password, config::cfg.files.macroPacing);
    comm::commPort().SendCR();
  });
  registerCommand("SEND BREAK", 0, [](std::string&) {
    ui::OpenMessageWindow("BREAK", 1, 25);
    comm::commPort().SendBreak();
    ui::WaitKeyOrTimeout(1);
    ui::CloseMessageWindow();
  });
  registerCommand("HANG-UP", 0, [](std::string&) { hangUp(); });
  registerCommand("DOORWAY", 0, [](std::string&) {
    auto& d = config::cfg.files.doorway;
    d = d ? 0 : 1;
    statusWindow("Status", 25, std::string(" Doorway is now ") + (d ? "on" : "off"));
    // The doorway key's name is looked up again after each toggle.
    session().doorwayKeyName = keyNameFor("DOORWAY");
  });
  registerCommand("STATUS", 0, [](std::string&) {
    auto& sl = config::cfg.screen.statusLine;
    sl = sl ? 0 : 1;
    // The height changes with the status line, so the screen is rebuilt and the saved row must not
    // be written back over it.
    rebuildTerminalScreen();
    statusLine().invalidate();
    keepStatusRow();
  });
  registerCommand("SCROLL-BAK", 0, [](std::string&) {
    auto& sb = record::scrollBack();
    if (sb.enabled())
      sb.Disable();
    else
      sb.Enable();
    statusWindow("Status", 25, std::string(" Scroll-Back is now ") + (sb.enabled() ? "on" : "off"));
  });
  registerCommand("LINES", 0, [](std::string& name) {
    // LINES only rewrites the name. The EGA43 or CGA25 entry later in the order does the switch,
    // picking the mode opposite to the current one.
    name = config::cfg.screen.extendedRows ? "CGA25" : "EGA43";
  });
  registerCommand("BSISDEL", 0, [](std::string&) {
    auto& b = config::cfg.files.bsIsDel;
    // The text is built from the value before the flip and so names the state after it: 1 shows
    // "BS" and then becomes 0.
    statusWindow("Status", 23, std::string(" Backspace is now ") + (b ? "BS" : "DEL"));
    b = b ? 0 : 1;
  });
  registerCommand("EGA43", 0, [](std::string&) {
    // The line mode is left unchanged during a seamless restart.
    if (!config::seamlessMode) lineMode(true);
  });
  registerCommand("CGA25", 0, [](std::string&) {
    if (!config::seamlessMode) lineMode(false);
  });
  registerCommand("EXIT", 0, [](std::string&) { exitCommand(); });
  registerCommand("ECHO", 4, [](std::string& name) {
    // Prefix 4 lets "ECHO ON" match, and its argument starts at 5, after the space.
    toggleWithArgument(name, 5, config::cfg.files.echo, "Status", 32, " ECHO is now ",
                       "on [Half DupleX]", "off [Full DupleX]");
  });
  registerCommand("LINEFEEDS", 9, [](std::string& name) {
    toggleWithArgument(name, 10, config::cfg.files.lineFeeds, "Status", 25, " LINEFEEDS are now ",
                       "on", "off");
  });
  registerCommand("HEAPWALK", 0, [](std::string&) { heapWalk(); });
  // Until the configuration menus take it over: the emulation as set, a fresh screen.
  registerCommand("CONFIGEMU", 0, [](std::string& name) {
    auto& cfg = config::cfg;
    emul::selectEmulation(cfg.files.emulation);
    rebuildTerminalScreen();
    // With emulation 2 and xonXoff 1 the name becomes XFLOW. That later entry then toggles xonXoff
    // to 0 and tells the port.
    if (cfg.files.xonXoff == 1 && cfg.files.emulation == 2) name = "XFLOW";
  });
  registerCommand("XFLOW", 5, [](std::string& name) {
    toggleWithArgument(name, 6, config::cfg.files.xonXoff, "Status", 35,
                       " XON/XOFF flow contol is now ", "on", "off");
    // The port's flow control follows the flag just toggled.
    comm::commPort().SetXonXoff(config::cfg.files.xonXoff);
  });
  registerCommand("CLRSCR", 0, [](std::string&) {
    auto& ts = ui::terminalScreen();
    ts.SetForeground(config::cfg.colours.termFg);
    ts.SetBackground(config::cfg.colours.termBg);
    ts.Clear();
  });
  // Until the port menu takes it over: the port opened again with the settings.
  registerCommand("PORTCONFIG", 0, [](std::string&) { reopenPort(); });
  registerCommand("WINDOWED", 0, [](std::string&) {
    // WINDOWED does something only in seamless mode, where it leaves terminal mode and shuts down.
    if (!config::seamlessMode) return;
    LeaveTerminalMode();
    Shutdown();
  });
  // The shell commands take their places by rank, like the commands above.
  installShellCommands();
}

}  // namespace core
