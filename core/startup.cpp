/*
 * Carries one run from its arguments to its end. parseCommandLine turns the arguments into a
 * CommandLine, which setCommandLine stores for StartTerminalMode and later readers.
 * StartTerminalMode clears the terminal window, then shows the banner and every start-up notice.
 * It then opens the port and flow control, asks the online question and sends the initialisation
 * strings. Shutdown saves the macros, the added steps and the settings in that order and ends
 * through ExitProcess, which flushes files and restores the user's terminal before _exit. gEnding
 * lets this happen once per run, and FatalFileError joins the same path when a data file fails.
 */
#include "core/startup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "comm/modem_strings.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/opening.h"
#include "core/seamless.h"
#include "core/session.h"
#include "core/status_line.h"
#include "core/usage_log.h"
#include "emul/driver.h"
#include "keys/key_table.h"
#include "keys/macro_file.h"
#include "keys/xlate_file.h"
#include "platform/console.h"
#include "platform/netmodem.h"
#include "platform/open_files.h"
#include "record/scrollback.h"
#include "ui/keyboard.h"
#include "ui/terminal_screen.h"
#include "ui/toolkit.h"

namespace core {

namespace {

CommandLine gCommandLine;
std::atomic<bool> gEnding{false};
std::vector<std::function<void()>> gShutdownSteps;

// A function-local static is built on first use, so notices can be added from any translation unit
// whether or not this file's globals exist yet.
std::vector<std::string>& startupNotices() {
  static std::vector<std::string> notices;
  return notices;
}

// Both sides are upper-cased and the lengths must match. prefixNoCase compares only the first
// strlen(p) characters, so "/fSTATE" has the prefix "/F".
bool equalsNoCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool prefixNoCase(const std::string& a, const char* p) {
  std::size_t n = std::strlen(p);
  return a.size() >= n && equalsNoCase(a.substr(0, n), p);
}

// Opens the port the settings name; true when it took the FIFO setting.
bool openConfiguredPort() {
  auto& cfg = config::cfg;
  auto& port = comm::commPort();
  port.Open(cfg.port.port, cfg.port.speed, cfg.port.parity, cfg.port.dataBits, cfg.port.stopBits);
  // The && stops at a port that did not open, so FIFO is tried only on an open port.
  return port.OpenPort() != 0 && port.EnableFifo() != 0;
}

// XON/XOFF as set; false when RTS/CTS is wanted and CTS does not come up.
bool applyFlowControl() {
  auto& port = comm::commPort();
  port.SetXonXoff(config::cfg.files.xonXoff);
  // CTS is checked only when RTS/CTS is set and the port is open and not a pipe; every other case
  // passes.
  if (config::cfg.port.rtsCts && port.OpenPort() != 0 && !port.IsPipe())
    return port.CheckCts() != 0;
  return true;
}

bool carrierPresent() {
  return (comm::commPort().ModemStatus() & 0x80) != 0;
}

// The one-time permanent initialisation: CRs to wake the modem, the string, a CR.
void sendPermanentInit(const char* text) {
  // The sleeps alone add 2650 ms: 50, 50 and 500 after the three CRs, 50 after the string and 2000
  // after the last CR.
  auto& port = comm::commPort();
  port.SendCR();
  ui::Sleep(50);
  port.SendCR();
  ui::Sleep(50);
  port.SendCR();
  ui::Sleep(500);
  comm::SendModemString(text, 10, 1000);
  ui::Sleep(50);
  port.SendCR();
  ui::Sleep(2000);
}

}  // namespace

namespace {

std::string lowerCase(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An emulation by name, any case, with or without its punctuation: its number, or -1.
int emulationByName(const std::string& name) {
  // Keeps only letters and digits, lower-cased, on both sides: "VT-102", "vt102" and "Vt 102" all
  // become "vt102". The index kAvatar also takes plain "avatar".
  auto squeeze = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (std::isalnum(static_cast<unsigned char>(c))) out += lowerCase(std::string(1, c));
    return out;
  };
  const std::string want = squeeze(name);
  for (int i = 0; i < emul::kEmulationCount; ++i) {
    std::string known = squeeze(emul::emulationNames[i]);
    if (want == known || (i == emul::kAvatar && want == "avatar")) return i;
  }
  return -1;
}

// One Linux option and its value into cl; false (with cl.error) when it is wrong.
bool takeOption(CommandLine& cl, const std::string& option, const std::string& value) {
  config::RunOptions& o = cl.run;
  if (option == "--connect") {
    platform::NetAddress address;
    if (!platform::parseNetAddress(value, &address)) {
      cl.error = "not a connection address: " + value;
      return false;
    }
    // The address must fit pipeName with its terminating null, so the limit is one character less
    // than its size.
    if (value.size() >= sizeof config::cfg.port.pipeName) {
      cl.error = "connection address too long (at most " +
                 std::to_string(sizeof config::cfg.port.pipeName - 1) + " characters)";
      return false;
    }
    o.connect = value;
  } else if (option == "--device") {
    if (value.empty()) {
      cl.error = "--device needs a device path";
      return false;
    }
    o.device = value;
  } else if (option == "--speed") {
    char* end = nullptr;
    long speed = std::strtol(value.c_str(), &end, 10);
    // end must land on the terminator: "9600" passes, while "9600x", "" and "40" fail, as does
    // anything above 4000000.
    if (value.empty() || *end != 0 || speed < 50 || speed > 4000000) {
      cl.error = "not a line speed: " + value;
      return false;
    }
    o.speed = speed;
  } else if (option == "--emulation") {
    o.emulation = emulationByName(value);
    if (o.emulation < 0) {
      cl.error = "unknown emulation: " + value + " (TTY, ANSI, OS2You, VT-102, Avatar)";
      return false;
    }
  } else if (option == "--charset") {
    std::string v = lowerCase(value);
    if (v == "cp437" || v == "437") {
      o.charset = config::RemoteCharset::kCp437;
    } else if (v == "utf-8" || v == "utf8") {
      o.charset = config::RemoteCharset::kUtf8;
    } else {
      cl.error = "unknown character set: " + value + " (cp437 or utf-8)";
      return false;
    }
  }
  return true;
}

// Parses the Linux options out of args; what is left goes to the system's own arguments.
std::vector<std::string> takeLinuxOptions(CommandLine& cl, const std::vector<std::string>& args) {
  static const char* const kWithValue[] = {"--connect", "--device", "--speed", "--emulation",
                                           "--charset"};
  std::vector<std::string> rest;
  // The loop ends at the first error, including one that takeOption sets, so its false result
  // needs no separate check.
  for (std::size_t i = 0; i < args.size() && cl.error.empty(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      cl.help = true;
      continue;
    }
    if (a == "--version") {
      cl.version = true;
      continue;
    }
    // A bare "-" or any word not starting with a dash goes, in order, to the system's own
    // arguments.
    if (a.size() < 2 || a[0] != '-') {
      rest.push_back(a);
      continue;
    }
    // "--speed=9600" splits at the "="; "--speed 9600" takes the next argument as its value. A
    // value-taking option at the very end is an error.
    std::string option = a.substr(0, a.find('='));
    bool known = false;
    for (const char* k : kWithValue) known = known || option == k;
    if (!known) {
      cl.error = "unknown option: " + a;
      break;
    }
    std::string value;
    if (option.size() < a.size()) {
      value = a.substr(option.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      cl.error = option + " needs a value";
      break;
    }
    takeOption(cl, option, value);
  }
  if (cl.error.empty() && !cl.run.connect.empty() && !cl.run.device.empty())
    cl.error = "--connect and --device cannot be used together";
  return rest;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& all) {
  CommandLine cl;
  const std::vector<std::string> args = takeLinuxOptions(cl, all);
  if (args.size() == 1 && equalsNoCase(args[0], "NOFIFO")) cl.noFifo = true;
  bool scriptAttached = false;
  if (!args.empty()) {
    const std::string& first = args[0];
    // "/F" takes whatever follows, even nothing, as the state file; "/S" needs at least one
    // character after it.
    if (prefixNoCase(first, "/F")) {
      cl.seamless = true;
      cl.stateFile = first.substr(2);
    } else if (prefixNoCase(first, "/S") && first.size() > 2) {
      cl.script = first.substr(2);
      scriptAttached = true;
    }
  }
  // "/Sdial" or any two arguments suppress the online question; "/F" alone or "NOFIFO" alone do
  // not.
  cl.suppressOnline = scriptAttached || args.size() >= 2;
  return cl;
}

const CommandLine& commandLine() {
  return gCommandLine;
}

void setCommandLine(const CommandLine& cl) {
  gCommandLine = cl;
}

void addStartupNotice(const std::string& text) {
  startupNotices().push_back(text);
}

void clearStartupNotices() {
  startupNotices().clear();
}

void localMessage(const std::string& text) {
  auto& ts = ui::terminalScreen();
  ts.SetForeground(config::cfg.colours.termMsgFg);
  ts.SetBackground(config::cfg.colours.termBg);
  ts.Write(text);
  ts.SetForeground(config::cfg.colours.termFg);
  // Shown at once: during start-up no screen thread runs yet, and a question must be seen.
  ts.Flush();
}

bool askYesNo() {
  for (;;) {
    // Any key other than y or n, in either case, is ignored and read again; the loop has no other
    // exit.
    int c = std::toupper(platform::console().getCh());
    if (c == 'Y' || c == 'N') {
      localMessage(c == 'Y' ? "Yes\n\r" : "No\n\r");
      return c == 'Y';
    }
  }
}

namespace {

// Erases the two lines of a question just answered and puts the cursor where it began.
void eraseQuestion(int row) {
  auto& ts = ui::terminalScreen();
  // The pause leaves the echoed answer visible before the rows are blanked. row + 1 is skipped
  // when it lies past the last row.
  ui::Sleep(250);
  for (int r = row; r <= row + 1 && r <= ts.rows(); ++r) {
    ts.GotoXY(1, r);
    ts.Write(std::string(80, ' '));
  }
  ts.GotoXY(1, row);
}

}  // namespace

void StartTerminalMode() {
  auto& cfg = config::cfg;
  auto& ts = ui::terminalScreen();
  auto& con = platform::console();
  const CommandLine& cl = gCommandLine;

  // Line feeds are off while the start-up messages, which carry their own \n\r, are written; they
  // are set back at the end.
  int savedLineFeeds = cfg.files.lineFeeds;
  cfg.files.lineFeeds = 0;
  if (cfg.files.scrollBack) record::scrollBack().Enable();

  // The window leaves the status rows out: 25 terminal rows with a one-row status line give rows 1
  // to 24.
  con.window(1, 1, 80, cfg.screen.terminalRows - cfg.screen.statusLine);
  con.textAttr(ui::MakeAttr(cfg.colours.termFg, cfg.colours.termBg));
  con.clearWindow();
  ts.SetForeground(cfg.colours.termFg);
  ts.SetBackground(cfg.colours.termBg);
  ts.Clear();

  if (cl.seamless) {
    RestoreSeamlessState(cl.stateFile);
    // When the restore leaves seamless mode unset, the saved line-feed setting comes back;
    // otherwise it stays as the restored state left it. Nothing below runs on this path.
    if (!config::seamlessMode) cfg.files.lineFeeds = savedLineFeeds;
    return;
  }

  // The banner at the right half of the first row.
  ts.SetForeground(cfg.colours.menuBarFg);
  ts.SetBackground(cfg.colours.menuBarBg);
  int row = ts.WhereY();
  ts.GotoXY(43, row);
  // 37 spaces blank columns 43 to 79 before the banner is written over them.
  ts.Write(std::string(37, ' '));
  ts.GotoXY(43, row);
  ts.Write(std::string("\xDD Quixmere Communications ") + kVersion + "\r\n");
  ts.SetForeground(cfg.colours.termFg);
  ts.SetBackground(cfg.colours.termBg);
  ts.GotoXY(1, 1);

  localMessage("TERMINAL MODE\n\r\n\r");
  // What was wrong with the settings files, and a status socket the run goes without: said
  // once, here, before anything else happens.
  std::vector<std::string> notices = config::loadNotices();
  for (const std::string& n : keys::loadNotices()) notices.push_back(n);
  for (const std::string& n : keys::xlateNotices()) notices.push_back(n);
  for (const std::string& n : startupNotices()) notices.push_back(n);
  if (!transferStatusNotice().empty()) notices.push_back(transferStatusNotice());
  // The notices come in a fixed order: settings, key table, translation, added notices, then the
  // status socket. A blank line follows only when there was at least one.
  for (const std::string& n : notices) localMessage(n + "\n\r");
  if (!notices.empty()) localMessage("\n\r");
  localMessage("Initializing communications port\n\r");
  ui::Sleep(250);
  bool fifo = openConfiguredPort();
  // A port that cannot be opened is named once, with the system's reason; the status line
  // goes on showing that it is not ready.
  if (std::string why = comm::commPort().OpenError(); !why.empty()) localMessage(why + "\n\r");
  ui::Sleep(250);
  if (fifo) localMessage("Enabling 16550A FIFO buffering\n\r");
  if (!applyFlowControl()) localMessage("CTS not raised: disabling RTS/CTS flow control\n\r");

  bool answer = true;
  // Port 9 is the pipe, which the status line also shows as PIPE. A pipe gets neither the question
  // nor any initialisation string.
  bool isPipe = cfg.port.port == 9;
  // answer stays true when no question is asked, so the strings go out by default; only an N while
  // carrier is up skips them.
  if (!cl.suppressOnline && !isPipe && carrierPresent()) {
    int qrow = ts.WhereY();
    localMessage("You are now ONLINE\n\rSend initialization string? ");
    answer = askYesNo();
    eraseQuestion(qrow);
  }
  if (answer && !isPipe) {
    if (permanentInit[0]) {
      // The buffer is changed in place, each line feed becoming a carriage return, before it is
      // sent.
      for (char* p = permanentInit; *p; ++p)
        if (*p == '\n') *p = '\r';
      int qrow = ts.WhereY();
      localMessage(
          "For your modem to work properly its permanent memory may need to be changed.\n\r");
      localMessage("Send permanent initialization string? ");
      bool yes = askYesNo();
      eraseQuestion(qrow);
      if (yes) {
        localMessage("Sending one-time initialization string...");
        sendPermanentInit(permanentInit);
        localMessage("\n\r");
      }
    }
    if (cfg.modem.modemInit[0]) {
      localMessage("Initializing the modem");
      comm::InitModem();
      localMessage("\n\r");
    }
  }
  if (cfg.files.usageLog) openUsageLog();
  localMessage("Press " + keys::helpKeyLabel("HELPSCREEN") + " for menu command screen\n\r");
  localMessage("\n\r");
  con.textColor(cfg.colours.termFg);
  cfg.files.lineFeeds = static_cast<std::int16_t>(savedLineFeeds);
  emul::selectEmulation(cfg.files.emulation);
}

void LeaveTerminalMode() {
  auto& con = platform::console();
  // Always resets to a full 80 x 25 window, clears row 25 and leaves the cursor on row 24,
  // whatever the terminal rows were.
  con.window(1, 1, 80, 25);
  con.gotoXY(1, 25);
  con.clearEol();
  con.gotoXY(1, 24);
  comm::commPort().Close();
  if (config::cfg.files.scrollBack) record::scrollBack().Disable();
}

[[noreturn]] void ExitProcess(int code) {
  // A transfer cut short keeps what it has received.
  platform::flushOpenFiles();
  closeTransferStatusSocket();
  platform::console().shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  // _exit runs no atexit handlers and flushes no stdio buffers, so everything above must be done
  // first. The console is shut down before the flush so buffered output lands on the user's
  // terminal.
  _exit(code);
}

[[noreturn]] void Shutdown() {
  // One shutdown per run: a second caller (a signal during Alt-X) waits for the first.
  if (gEnding.exchange(true)) {
    for (;;) pause();
  }
  auto& con = platform::console();
  keys::saveMacroTable();
  for (const auto& step : gShutdownSteps) step();
  closeUsageLog();
  con.setMode(25);
  if (emul::EmulationDriver* d = emul::currentEmulation()) d->stop();
  if (config::saveConfig() < 0) {
    // The settings could not be kept: the user is told where and why.
    con.shutdown();
    // The console is already shut down, so this line reaches the user's own terminal rather than
    // our screen; the exit code is 1.
    std::fprintf(stderr, "qx: %s\n", config::lastSaveError.c_str());
    ExitProcess(1);
  }
  con.setCursorShape(platform::CursorShape::Block);
  // In seamless mode the state is written to SEAMLESS.CFG and the launcher is signalled; the
  // screen is neither cleared nor given the farewell.
  if (config::seamlessMode) {
    SaveSeamlessState("SEAMLESS.CFG");
    SignalLauncher();
    ExitProcess(0);
  }
  con.textAttr(7);
  con.clearWindow();
  con.shutdown();
  // Printed after the console shutdown, so the farewell appears on the user's restored terminal.
  std::printf("\n\rThank you for using Quixmere Communications\n\r\n\r");
  ExitProcess(0);
}

void addShutdownStep(std::function<void()> step) {
  gShutdownSteps.push_back(std::move(step));
}

int FatalFileError(std::FILE* stream, const char* what) {
  if (stream && !std::ferror(stream)) return 0;
  // Calling Shutdown here would find gEnding already set and pause forever, so the process ends
  // directly.
  if (gEnding) ExitProcess(0);  // a file error while shutting down: nothing more to save
  platform::console().putText(std::string("Sorry: ERROR while using ") + what + " file\n\r");
  platform::console().putText("Aborting...\n\r");
  ui::SleepSeconds(2);
  LeaveTerminalMode();
  Shutdown();
}

}  // namespace core
