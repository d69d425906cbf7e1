/*
 * Runs other programs on the user's terminal for the DOS command, the editor and any caller of
 * RunCommandLine, and brings our screen back afterwards. A Handover gives the console back for its
 * lifetime. Only the outermost one acts, so a RunCommandLine inside EditFile or dosCommand
 * suspends and resumes the console once; handedOver is the state they share. EditFile and
 * dosCommand take a SavedConsole before the run and write it back after their Handover has ended.
 * The directory source and the phone book hooks are set from outside under hooksMutex and copied
 * out before they are called.
 */
#include "core/shell.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/commands.h"
#include "core/startup.h"
#include "core/usage_log.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace core {

namespace {

// Guards the three hooks below. Readers copy a hook under the lock and call the copy after
// releasing it, so a hook that sets hooks itself cannot deadlock on this non-recursive mutex.
std::mutex hooksMutex;
std::function<std::string()> directorySource;
std::function<void()> releasePhoneBook;
std::function<int()> reloadPhoneBook;

// Whether the console is given back to another program at the moment.
std::atomic<bool> handedOver{false};

// The console given back to the user's terminal for the life of the object (unless it already
// was), and taken again at its end.
class Handover {
 public:
  // exchange returns the previous value, so only a Handover made while none is active owns the
  // hand-over. An inner one gets mine_ false and neither suspends nor resumes.
  Handover() : mine_(!handedOver.exchange(true)) {
    if (mine_) platform::console().suspend();
  }
  ~Handover() { end(); }
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;
  // May run before the destructor: mine_ is cleared first, so the destructor's call then does
  // nothing. The flag is released last, so a Handover made while the console is resuming still
  // counts as inner.
  void end() {
    if (!mine_) return;
    mine_ = false;
    platform::console().resume();
    ui::SetRawKeyboard();
    handedOver = false;
  }

 private:
  bool mine_;
};

// What another program may change of the console: its line mode, cells, text window,
// attribute, cursor and cursor shape.
struct SavedConsole {
  int rows = 25;
  std::vector<platform::Cell> cells;
  platform::Rect window;
  std::uint8_t attr = 7;
  int cursorRow = 0, cursorCol = 0;
  platform::CursorShape shape = platform::CursorShape::Underline;
};

SavedConsole saveConsole() {
  auto& con = platform::console();
  SavedConsole s;
  s.rows = con.rows();
  // Keeps columns 1 to 80 of every row of the current mode, e.g. 80 x 50 cells in a 50-row mode.
  con.readRect(platform::Rect{1, 1, 80, s.rows}, s.cells);
  s.window = con.getWindow();
  s.attr = con.getTextAttr();
  s.cursorRow = con.cursorRowAbs();
  s.cursorCol = con.cursorColAbs();
  s.shape = con.cursorShape();
  return s;
}

void restoreConsole(const SavedConsole& s) {
  auto& con = platform::console();
  // The mode is set back first so the saved cells are written into a screen of the saved height.
  if (con.rows() != s.rows) con.setMode(s.rows);
  con.writeRect(platform::Rect{1, 1, 80, s.rows}, s.cells);
  con.window(s.window.left, s.window.top, s.window.right, s.window.bottom);
  con.textAttr(s.attr);
  con.setCursorAbs(s.cursorRow, s.cursorCol);
  con.setCursorShape(s.shape);
  con.redrawAll();
}

// Only a is upper-cased, so b must be given in upper case, and both must end together: "dir /p"
// matches "DIR /P", but "dir /pp" and "dir" do not.
bool equalsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && b[i] == 0;
}

std::string trimmed(const std::string& s) {
  auto from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  auto to = s.find_last_not_of(" \t");
  return s.substr(from, to - from + 1);
}

// A message of ours on the user's terminal in the terminal message colours.
void terminalMessage(const std::string& text) {
  const auto& c = config::cfg.colours;
  platform::writeTerminal(text, c.termMsgFg, c.termBg);
}

// After "DOS:cmd": the key that brings the terminal back. Read on the user's terminal while it
// is still given back; without one (a test's console) from the console's keys.
void waitForReturnKey() {
  terminalMessage("Press any key to return to Quixmere...");
  if (!platform::waitTerminalKey()) ui::ReadKey();
}

}  // namespace

// A set source wins unless it yields an empty string. Otherwise getcwd is used, and "." when
// getcwd fails, as for a path longer than the buffer.
std::string currentDirectory() {
  std::function<std::string()> source;
  {
    std::lock_guard g(hooksMutex);
    source = directorySource;
  }
  if (source) {
    std::string dir = source();
    if (!dir.empty()) return dir;
  }
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string(".");
}

void setCurrentDirectorySource(std::function<std::string()> source) {
  std::lock_guard g(hooksMutex);
  directorySource = std::move(source);
}

void setPhoneBookHooks(std::function<void()> release, std::function<int()> reload) {
  std::lock_guard g(hooksMutex);
  releasePhoneBook = std::move(release);
  reloadPhoneBook = std::move(reload);
}

// Matching is on the trimmed line, so "  dir  " becomes "ls -l", but "DIR  /P" with two inner
// spaces is not matched. Any other line goes on untrimmed. An empty or unset PAGER gives more.
std::string commandProcessorLine(const std::string& commandLine) {
  std::string line = trimmed(commandLine);
  if (equalsNoCase(line, "DIR")) return "ls -l";
  if (equalsNoCase(line, "DIR /P")) {
    const char* pager = std::getenv("PAGER");
    return std::string("ls -l | ") + (pager && *pager ? pager : "more");
  }
  return commandLine;
}

int RunCommandLine(const std::string& commandLine, const platform::RunOptions& options,
                   std::string* error) {
  // Only a run that is given neither descriptor takes the user's terminal and the hand-over; with
  // either one set, the console stays ours.
  const bool onTerminal = options.stdinFd < 0 && options.stdoutFd < 0;
  std::optional<Handover> handover;
  if (onTerminal) handover.emplace();
  platform::RunResult r =
      platform::runProgram(platform::shellCommand(commandProcessorLine(commandLine)), options);
  if (!r.started) {
    if (error) *error = r.error;
    return -1;
  }
  return r.exitStatus;
}

void ShellError() {
  const auto& c = config::cfg.colours;
  auto& con = platform::console();
  if (!ui::OpenFrame(1, 6, 65, 15, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg,
                     "Shell Error", true))
    return;
  con.textAttr(ui::MakeAttr(c.menuFg, c.menuBg));
  con.clearWindow();
  long avail = ::sysconf(_SC_AVPHYS_PAGES);
  long page = ::sysconf(_SC_PAGESIZE);
  // Available pages divided by 1024, then times the page size, gives kilobytes: 500000 pages of
  // 4096 bytes gives 488 * 4096 = 1998848K. It is zero when sysconf fails.
  unsigned long kb = avail > 0 && page > 0 ? static_cast<unsigned long>(avail / 1024 * page) : 0;
  char memory[96];
  std::snprintf(memory, sizeof memory,
                " You currently have %luK RAM available to load DOS or an\n\r", kb);
  con.putText(" An error has occurred while shelling to DOS!\n\r");
  con.putText(" Make sure COMMAND.COM is in the path or Quixmere directory\n\r");
  con.putText(" and that you have enough memory to load DOS. (At least 80k)\n\r\n\r");
  con.putText(memory);
  con.putText(" an external protocol.\n\r\n\r");
  con.putText(" Press any key...");
  ui::ReadKey();
  ui::CloseFrame();
}

int EditFile(const std::string& fileName) {
  std::string file = fileName;
  if (file.empty() && ui::PromptLine(file, "What file do you want to edit?", 5) != 0) return -1;
  if (trimmed(file).empty()) return -1;
  const std::string editor =
      platform::editorCommand(std::string(config::fieldText(config::cfg.files.editor)));
  SavedConsole saved = saveConsole();
  platform::RunOptions options;
  options.directory = currentDirectory();
  int rc;
  {
    // This is the outer Handover, so the one inside RunCommandLine does nothing. The console
    // resumes when this block ends, before restoreConsole repaints.
    Handover handover;
    rc = RunCommandLine(editor + " " + platform::shellQuote(file), options);
  }
  restoreConsole(saved);
  if (rc < 0) ShellError();
  return 0;
}

void dosCommand(const std::string& name) {
  std::function<void()> release;
  std::function<int()> reload;
  {
    std::lock_guard g(hooksMutex);
    release = releasePhoneBook;
    reload = reloadPhoneBook;
  }
  // release runs before anything else, and reload runs only after the screen is back. A negative
  // reload ends the process with -1.
  if (release) release();
  // "DOS" and "DOS:" are the interactive command processor; the fourth character separates.
  const std::string line = name.size() > 4 ? name.substr(4) : std::string();
  platform::RunOptions options;
  options.directory = currentDirectory();
  SavedConsole saved = saveConsole();
  bool started = true;
  {
    Handover handover;
    if (trimmed(line).empty()) {
      terminalMessage("\r\nType EXIT then press <ENTER> to return to Quixmere\r\n");
      LogUsage("Drop to OS/2 executed");
      // Started directly rather than through RunCommandLine, so no DIR mapping applies and no key
      // is waited for.
      started = platform::runProgram({platform::shellProgram()}, options).started;
    } else {
      terminalMessage(">" + line + "\r\n");
      started = RunCommandLine(line, options) >= 0;
      if (started) waitForReturnKey();
    }
  }
  restoreConsole(saved);
  if (!started) ShellError();
  if (reload && reload() < 0) ExitProcess(-1);
}

void installShellCommands() {
  registerCommand("VIEW FILE", 0, [](std::string&) {
    if (EditFile("") < 0) keepStatusRow();
  });
  // The command line after "DOS:" keeps the case it was written in.
  registerCommand("DOS", 3, [](std::string& name) {
    // The name as typed is used when it is at least as long as the registered name, so the case of
    // the text after "DOS:" survives.
    const std::string& asked = requestedCommand();
    dosCommand(asked.size() >= name.size() ? asked : name);
  });
}

}  // namespace core
