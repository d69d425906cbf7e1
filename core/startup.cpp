#include "core/startup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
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
#include "record/scrollback.h"
#include "core/state.h"
#include "platform/console.h"
#include "platform/terminal_console.h"
#include "ui/keyboard.h"
#include "ui/terminal_screen.h"
#include "ui/toolkit.h"
#include "xfer/transfer_commands.h"

namespace core {

namespace {

constexpr const char kVersion[] = "3.0";

CommandLine gCommandLine;
std::unique_ptr<platform::Console> gConsole;
std::atomic<bool> gEnding{false};

bool equalsNoCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool prefixNoCase(const std::string& a, const char* p) {
  std::size_t n = std::strlen(p);
  return a.size() >= n && equalsNoCase(a.substr(0, n), p);
}

void printUsage() {
  std::printf(
      "Usage: qx [/Fstatefile | /Sscript | NOFIFO] [name]\n"
      "Quixmere Communications %s: a full-screen communications terminal.\n\n"
      "  /Ffile     start seamlessly from a launcher's state file (no opening screen,\n"
      "             no banner, no modem greeting); SEAMLESS.CFG is written at exit\n"
      "  /Sscript   run the REXX script once the session runs (no online question)\n"
      "  NOFIFO     ask the port driver to keep the UART FIFO off\n"
      "  name       a second argument only suppresses the online question\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n\n"
      "Settings and data files live in the current directory (QX.CFG, QX.MAC, ...).\n"
      "Serial port COMn is $QX_COMn when set, else /dev/ttyS(n-1).\n",
      kVersion);
}

// SIGINT, SIGTERM and SIGHUP from outside end the run in order, on a thread of their own.
void blockEndSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void startSignalThread(sigset_t set) {
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) == 0) {
      LeaveTerminalMode();
      Shutdown();
    }
  }).detach();
}

// The first-run defaults, written once, until the first-run dialog takes this place.
void createDefaultConfig() {
  config::setDefaults(config::cfg);
  if (config::writeConfigFile() != config::SaveStatus::kOk)
    std::printf("Sorry: error while opening config file\n");
}

// The line mode of the console for a row count: 25, 43 or 50.
int consoleModeFor(int rows) { return rows > 43 ? 50 : rows > 25 ? 43 : 25; }

// Opens the port the settings name; true when it took the FIFO setting.
bool openConfiguredPort() {
  auto& cfg = config::cfg;
  auto& port = comm::commPort();
  port.Open(cfg.port.port, cfg.port.speed, cfg.port.parity, cfg.port.dataBits, cfg.port.stopBits);
  return port.OpenPort() != 0 && port.EnableFifo() != 0;
}

// XON/XOFF as set; false when RTS/CTS is wanted and CTS does not come up.
bool applyFlowControl() {
  auto& port = comm::commPort();
  port.SetXonXoff(config::cfg.files.xonXoff);
  if (config::cfg.port.rtsCts && port.OpenPort() != 0 && !port.IsPipe()) return port.CheckCts() != 0;
  return true;
}

bool carrierPresent() { return (comm::commPort().ModemStatus() & 0x80) != 0; }

// The one-time permanent initialisation: CRs to wake the modem, the string, a CR.
void sendPermanentInit(const char* text) {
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

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (args.size() == 1 && equalsNoCase(args[0], "NOFIFO")) cl.noFifo = true;
  bool scriptAttached = false;
  if (!args.empty()) {
    const std::string& first = args[0];
    if (prefixNoCase(first, "/F")) {
      cl.seamless = true;
      cl.stateFile = first.substr(2);
    } else if (prefixNoCase(first, "/S") && first.size() > 2) {
      cl.script = first.substr(2);
      scriptAttached = true;
    }
  }
  cl.suppressOnline = scriptAttached || args.size() >= 2;
  return cl;
}

const CommandLine& commandLine() { return gCommandLine; }

void setCommandLine(const CommandLine& cl) { gCommandLine = cl; }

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

  int savedLineFeeds = cfg.files.lineFeeds;
  cfg.files.lineFeeds = 0;
  if (cfg.files.scrollBack) record::scrollBack().Enable();

  con.window(1, 1, 80, cfg.screen.terminalRows - cfg.screen.statusLine);
  con.textAttr(ui::MakeAttr(cfg.colours.termFg, cfg.colours.termBg));
  con.clearWindow();
  ts.SetForeground(cfg.colours.termFg);
  ts.SetBackground(cfg.colours.termBg);
  ts.Clear();

  if (cl.seamless) {
    RestoreSeamlessState(cl.stateFile);
    if (!seamlessMode) cfg.files.lineFeeds = savedLineFeeds;
    return;
  }

  // The banner at the right half of the first row.
  ts.SetForeground(cfg.colours.menuBarFg);
  ts.SetBackground(cfg.colours.menuBarBg);
  int row = ts.WhereY();
  ts.GotoXY(43, row);
  ts.Write(std::string(37, ' '));
  ts.GotoXY(43, row);
  ts.Write(std::string("\xDD Quixmere Communications ") + kVersion + "\r\n");
  ts.SetForeground(cfg.colours.termFg);
  ts.SetBackground(cfg.colours.termBg);
  ts.GotoXY(1, 1);

  localMessage("TERMINAL MODE\n\r\n\r");
  localMessage("Initializing communications port\n\r");
  ui::Sleep(250);
  bool fifo = openConfiguredPort();
  ui::Sleep(250);
  if (fifo) localMessage("Enabling 16550A FIFO buffering\n\r");
  if (!applyFlowControl()) localMessage("CTS not raised: disabling RTS/CTS flow control\n\r");

  bool answer = true;
  bool isPipe = cfg.port.port == 9;
  if (!cl.suppressOnline && !isPipe && carrierPresent()) {
    int qrow = ts.WhereY();
    localMessage("You are now ONLINE\n\rSend initialization string? ");
    answer = askYesNo();
    eraseQuestion(qrow);
  }
  if (answer && !isPipe) {
    if (permanentInit[0]) {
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
  con.window(1, 1, 80, 25);
  con.gotoXY(1, 25);
  con.clearEol();
  con.gotoXY(1, 24);
  comm::commPort().Close();
  if (config::cfg.files.scrollBack) record::scrollBack().Disable();
}

[[noreturn]] void ExitProcess(int code) {
  platform::console().shutdown();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

[[noreturn]] void Shutdown() {
  // One shutdown per run: a second caller (a signal during Alt-X) waits for the first.
  if (gEnding.exchange(true)) {
    for (;;) pause();
  }
  auto& con = platform::console();
  keys::saveMacroTable();
  closeUsageLog();
  con.setMode(25);
  if (emul::EmulationDriver* d = emul::currentEmulation()) d->stop();
  config::saveConfig();
  con.setCursorShape(platform::CursorShape::Block);
  if (seamlessMode) {
    SaveSeamlessState("SEAMLESS.CFG");
    SignalLauncher();
    ExitProcess(0);
  }
  con.textAttr(7);
  con.clearWindow();
  con.shutdown();
  std::printf("\n\rThank you for using Quixmere Communications\n\r\n\r");
  ExitProcess(0);
}

int FatalFileError(std::FILE* stream, const char* what) {
  if (stream && !std::ferror(stream)) return 0;
  if (gEnding) ExitProcess(0);  // a file error while shutting down: nothing more to save
  platform::console().putText(std::string("Sorry: ERROR while using ") + what + " file\n\r");
  platform::console().putText("Aborting...\n\r");
  ui::SleepSeconds(2);
  LeaveTerminalMode();
  Shutdown();
}

int runMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    printUsage();
    return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    std::printf("Quixmere Communications %s\n", kVersion);
    return 0;
  }
  gCommandLine = parseCommandLine(args);

  sigset_t endSignals;
  blockEndSignals(endSignals);
  std::string error;
  gConsole = platform::openTerminalConsole(&error);
  if (!gConsole) {
    std::fprintf(stderr, "qx: %s\n", error.c_str());
    return 1;
  }
  platform::setConsole(gConsole.get());
  startSignalThread(endSignals);

  auto& cfg = config::cfg;
  auto& con = platform::console();
  // 2. Keyboard in raw mode, Ctrl-C as a key.
  ui::InstallBreakHandler();
  ui::SetRawKeyboard();
  // 3. 80 x 25 colour text mode and the cursor shape.
  con.setMode(25);
  con.setCursorShape(ui::NormalCursorShape());
  // 4. The first line.
  con.textAttr(7);
  con.clearWindow();
  con.putText(std::string("Quixmere ") + kVersion);
  // 5..6. The configuration (the defaults are written when there is none).
  if (!config::configFileExists()) createDefaultConfig();
  config::loadConfig();
  if (cfg.screen.terminalRows < 25 || cfg.screen.terminalRows > 50) cfg.screen.terminalRows = 25;
  if (cfg.screen.statusLine != 0) cfg.screen.statusLine = 1;
  // 7..8. The line mode and the terminal window.
  if (cfg.screen.terminalRows > 25) con.setMode(consoleModeFor(cfg.screen.terminalRows));
  int termRows = cfg.screen.terminalRows - cfg.screen.statusLine;
  con.window(1, 1, 80, termRows);
  // 9..10. The macros (created from a keyset on the first run); the window may scroll.
  keys::setFileFailureHooks({[](const char* what) { FatalFileError(nullptr, what); },
                              [](int code) { ExitProcess(code); }});
  keys::loadMacroTable();
  xfer::installTransferCommands();
  con.setWrapScroll(true);
  // 11. The terminal screen and the emulation.
  ui::terminalScreen().Create(termRows);
  emul::selectEmulation(cfg.files.emulation);
  // 12. The opening screen and the banner line.
  if (!gCommandLine.seamless) {
    con.setCursorShape(platform::CursorShape::Hidden);
    con.window(1, 1, 80, con.rows());
    con.textAttr(0);
    con.clearWindow();
    ShowOpeningScreen();
    std::string banner = "\xB1" + std::string(29, ' ') + "Quixmere Communications" +
                         std::string(26, ' ') + "\xB1";
    int bannerRow = std::clamp<int>(cfg.screen.screenRows, 1, con.rows());
    con.writeAt(1, bannerRow, banner, ui::MakeAttr(cfg.colours.statusFg, cfg.colours.statusBg));
    // Let the user see the opening screen a moment; a key cuts it short and is used up.
    if (con.waitKeyFor(platform::Millis(1500))) con.readKey();
    con.window(1, 1, 80, termRows);
  }
  // 13. The terminal background and a clear console.
  con.textBackground(cfg.colours.termBg);
  con.clearWindow();
  con.setCursorShape(ui::NormalCursorShape());
  // 14. The port poll thread, terminal mode, the session threads.
  comm::StartPortPoll();
  StartTerminalMode();
  if (!startSession()) {
    con.shutdown();
    std::printf("Error: Could not start semaphores\n");
    ExitProcess(1);
  }
  // 15. The main thread serves the transfer status socket for the rest of the run.
  ServeTransferStatusPipe();
}

}  // namespace core
