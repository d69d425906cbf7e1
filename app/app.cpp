// The program: the start-up order, and the one place that knows every subsystem and plugs
// each into the session through its install().
#include "app/app.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/port.h"
#include "config/config.h"
#include "core/commands.h"
#include "core/opening.h"
#include "core/session.h"
#include "core/shell.h"
#include "core/startup.h"
#include "dialer/install.h"
#include "emul/driver.h"
#include "keys/macro_file.h"
#include "keys/xlate_file.h"
#include "nav/install.h"
#include "platform/console.h"
#include "platform/terminal_console.h"
#include "recording/install.h"
#include "script/install.h"
#include "setup/first_run.h"
#include "setup/install.h"
#include "ui/keyboard.h"
#include "ui/terminal_screen.h"
#include "ui/toolkit.h"
#include "xfer/install.h"

namespace app {

namespace {

std::unique_ptr<platform::Console> gConsole;

void printUsage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: qx [options] [/Fstatefile | /Sscript | NOFIFO] [name]\n"
      "Quixmere Communications %s: a full-screen communications terminal.\n\n"
      "Options for this run only (QX.CFG keeps its own settings):\n"
      "  --connect ADDRESS   connect through the network modem (port 9) to ADDRESS:\n"
      "                      host[:port] or telnet://host[:port] (telnet), raw://host:port,\n"
      "                      a Unix socket path, or exec:COMMAND (a local program)\n"
      "  --device PATH       use the serial device PATH\n"
      "  --speed N           line speed in bits per second\n"
      "  --emulation NAME    TTY, ANSI, OS2You, VT-102 or Avatar\n"
      "  --charset SET       the remote side's characters: cp437 or utf-8\n"
      "                      (default: utf-8 for exec:, cp437 otherwise)\n"
      "  --help              show this text and exit\n"
      "  --version           show the version and exit\n\n"
      "The system's own arguments:\n"
      "  /Ffile     start seamlessly from a launcher's state file (no opening screen,\n"
      "             no banner, no modem greeting); SEAMLESS.CFG is written at exit\n"
      "  /Sscript   run the REXX script once the session runs (no online question)\n"
      "  NOFIFO     ask the port driver to keep the UART FIFO off\n"
      "  name       a second argument only suppresses the online question\n\n"
      "Settings and data files live in the current directory (QX.CFG, QX.MAC, ...).\n"
      "Serial port COMn is $QX_COMn when set, else /dev/ttyS(n-1).\n"
      "Examples:\n"
      "  qx --connect exec:bash\n"
      "  qx --connect telnet://bbs.example.org:23 --emulation ANSI\n"
      "  qx --device /dev/ttyUSB0 --speed 115200\n",
      core::kVersion);
}

// SIGINT, SIGTERM and SIGHUP from outside end the run in order, on a thread of their own.
void blockEndSignals(sigset_t& set) {
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails (and the transfer reports a disk error) instead of the
  // signal ending the run with the file half written.
  signal(SIGXFSZ, SIG_IGN);
}

void startSignalThread(sigset_t set) {
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) == 0) {
      core::LeaveTerminalMode();
      core::Shutdown();
    }
  }).detach();
}

// The line mode of the console for a row count: 25, 43 or 50.
int consoleModeFor(int rows) {
  return rows > 43 ? 50 : rows > 25 ? 43 : 25;
}

}  // namespace

void installSubsystems() {
  core::installCommands();
  xfer::install();
  dialer::install();
  script::install();
  nav::install();
  recording::install();
  setup::install();
}

int runMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  core::CommandLine commandLine = core::parseCommandLine(args);
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "qx: %s\n\n", commandLine.error.c_str());
    printUsage(stderr);
    return 2;
  }
  if (commandLine.help) {
    printUsage(stdout);
    return 0;
  }
  if (commandLine.version) {
    std::printf("Quixmere Communications %s\n", core::kVersion);
    return 0;
  }
  config::runOptions() = commandLine.run;
  core::setCommandLine(commandLine);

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
  con.putText(std::string("Quixmere ") + core::kVersion);
  // 5..6. The configuration (first-run setup asks for it when there is none).
  if (!config::configFileExists()) setup::firstRunSetup();
  config::loadConfig();
  if (cfg.screen.terminalRows < 25 || cfg.screen.terminalRows > 50) cfg.screen.terminalRows = 25;
  if (cfg.screen.statusLine != 0) cfg.screen.statusLine = 1;
  // The command line's settings for this run (the file keeps its own).
  config::applyRunOptions();
  // A configuration that cannot be written is reported on the user's own terminal.
  config::saveFailureHook = [](const std::string&) { platform::console().shutdown(); };
  // 7..8. The line mode and the terminal window.
  if (cfg.screen.terminalRows > 25) con.setMode(consoleModeFor(cfg.screen.terminalRows));
  int termRows = cfg.screen.terminalRows - cfg.screen.statusLine;
  con.window(1, 1, 80, termRows);
  // A damaged modem database is named at start (its list is read again when it is offered).
  if (setup::loadModemDatabase() && !setup::modemDatabaseNotice().empty())
    core::addStartupNotice(setup::modemDatabaseNotice());
  // 9. The dialing directory. A user who gives up on its name goes on to the terminal without
  // one (the dialer asks again when it opens); ending the run there would leave no way to
  // reach the terminal past a damaged directory.
  if (dialer::loadPhoneBook() < 0)
    core::addStartupNotice(std::string(config::fieldText(cfg.files.phoneFile)) +
                           " is not loaded: the dialer asks for a dialing directory when it opens");
  core::addShutdownStep([] { dialer::unloadPhoneBook(); });
  // 10. The macros (created from a keyset on the first run); the window may scroll.
  keys::setFileFailureHooks({[](const char* what) { core::FatalFileError(nullptr, what); },
                             [](int code) { core::ExitProcess(code); }});
  keys::loadMacroTable();
  installSubsystems();
  // The dialing directory is released while the shell runs; the phone book screen's editor key
  // opens the editor. (The navigator gives the shell its working directory.)
  core::setPhoneBookHooks([] { dialer::unloadPhoneBook(); },
                          [] { return dialer::loadPhoneBook(); });
  dialer::setEditorRunner([](const std::string& file) { core::EditFile(file); });
  con.setWrapScroll(true);
  // 11. The terminal screen, the emulation and the translation tables.
  ui::terminalScreen().Create(termRows);
  emul::selectEmulation(cfg.files.emulation);
  keys::setXlateExitHook([](int code) { core::ExitProcess(code); });
  keys::loadXlateTables();
  // 12. The opening screen and the banner line.
  if (!core::commandLine().seamless) {
    con.setCursorShape(platform::CursorShape::Hidden);
    con.window(1, 1, 80, con.rows());
    con.textAttr(0);
    con.clearWindow();
    core::ShowOpeningScreen();
    std::string banner =
        "\xB1" + std::string(29, ' ') + "Quixmere Communications" + std::string(26, ' ') + "\xB1";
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
  core::openTransferStatusSocket();
  core::StartTerminalMode();
  if (!core::startSession()) {
    con.shutdown();
    std::printf("Error: Could not start semaphores\n");
    core::ExitProcess(1);
  }
  // 15. The main thread serves the transfer status socket for the rest of the run.
  core::ServeTransferStatusPipe();
}

}  // namespace app
