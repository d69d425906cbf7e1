/*
 * Serves the REXX interpreter during one script run. runScript fills a platform::RexxHost with the
 * function names, a call hook into callFunction, the SubCmdQX command hook and a SAY hook, then
 * blocks in runRexxFile until the script ends. callFunction upper-cases the name and dispatches it
 * to helpers that send through the comm port, feed text to the emulation, or poll the console and
 * receive buffer for keys. The shared HostState is a function-local static of atomics: timeout,
 * pacing, localOnly and echoBack shape those helpers, haltRequested makes every waiting loop
 * return within one poll step, and chainRequested carries a DialQX connect script over to a run
 * that starts after this one ends.
 */
#include "script/host.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "comm/modem_strings.h"
#include "comm/port.h"
#include "comm/receive_buffer.h"
#include "config/config.h"
#include "core/commands.h"
#include "core/session.h"
#include "core/shell.h"
#include "core/startup.h"
#include "core/status_line.h"
#include "dialer/install.h"
#include "emul/driver.h"
#include "keys/key_table.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/rexx.h"
#include "record/recording_commands.h"
#include "record/screen_dump.h"
#include "record/usage_log.h"
#include "ui/keyboard.h"
#include "ui/terminal_screen.h"
#include "ui/toolkit.h"
#include "xfer/protocols.h"
#include "xfer/transfer_commands.h"

namespace script {

// Written by showScriptLine at column 1 of the last screen row while a script runs.
const char* const kScriptRunningLine =
    "\xB1 QX \xB1 REXX script is currently running             \xB1 Press CTRL-BREAK to halt "
    "\xB1";

// Every member is atomic, so the key filter can set the halt while the script thread reads the
// other flags, with no lock.
HostState& host() {
  static HostState h;
  return h;
}

// The values match the member initialisers in HostState.
void resetHost() {
  auto& h = host();
  h.running = false;
  h.haltRequested = false;
  h.chainRequested = false;
  h.timeout = 60;
  h.pacing = 0;
  h.localOnly = false;
  h.echoBack = false;
  h.editing = false;
}

// callFunction compares upper-cased names, so only the interpreter sees the mixed case here; 27
// names, one per dispatch branch.
const std::vector<std::string>& functionNames() {
  static const std::vector<std::string> names = {
      "DispQX",        "SendQX",         "DiseQX",        "FindQX",         "GetKeyQX",
      "GetKeyLocalQX", "GetKeyRemoteQX", "GetStrQX",      "GetStrLocalQX",  "GetStrRemoteQX",
      "DialQX",        "ClrscrQX",       "SendFilesQX",   "ReceiveFilesQX", "ExitQX",
      "DelayQX",       "SleepQX",        "WaitTimeQX",    "SendBreakQX",    "AnsiColorQX",
      "DumpScreenQX",  "LogQX",          "FlushBufferQX", "HangUpQX",       "DoMacroQX",
      "GetQX",         "SetQX",
  };
  return names;
}

namespace {

// kTextLimit caps decoded texts and string results, kFindLimit caps each FindQX argument before
// decoding, and kPollMs is the wait step, so a halt is noticed within about 20 ms.
constexpr std::size_t kTextLimit = 255;
constexpr std::size_t kFindLimit = 80;
constexpr long kPollMs = 20;

bool halted() {
  return host().haltRequested.load();
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A number as the functions read it: a decimal integer, 0 when the text is not one.
long number(const std::string& s) {
  // strtol reads leading digits and skips leading spaces, so "12s" gives 12 and " 7" gives 7;
  // values out of range come back as LONG_MAX or LONG_MIN.
  return std::strtol(s.c_str(), nullptr, 10);
}

// Waits ms on the program's clock in short steps; false when a halt cut it short.
bool pause(long ms) {
  // The deadline is fixed once and each step sleeps at most 20 ms, so pause(50) sleeps 20, 20,
  // then 10 and returns true; zero or a negative count returns true at once unless a halt is
  // already pending.
  auto& clk = platform::clock();
  auto end = clk.now() + platform::Millis(ms);
  while (!halted()) {
    auto left = std::chrono::duration_cast<platform::Millis>(end - clk.now()).count();
    if (left <= 0) return true;
    platform::sleepMs(std::min<long>(left, kPollMs));
  }
  return false;
}

void sendByte(std::uint8_t b) {
  comm::commPort().SendByte(b);
}

// Raw bytes: no pacing and no caret handling, unlike scriptSend.
void sendText(std::string_view text) {
  for (char c : text) sendByte(static_cast<std::uint8_t>(c));
}

// The script send of a converted text: pacing before each unit, ^~ a half-second pause, ^c a
// control character, a caret at the end nothing; two carets send one caret, so a caret can be
// sent at all (its REXX text is four carets). Stops when the script is halted.
void scriptSend(std::string_view text) {
  // Pacing is read once per call and applies before each unit, so with 40 ms "a^Mb" sleeps three
  // times and sends 'a', 13 ('M' is 77, less 64) and 'b'; toupper makes "^m" send 13 as well.
  int pacing = host().pacing;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (halted()) return;
    if (pacing > 0) platform::sleepMs(pacing);
    if (text[i] != '^') {
      sendByte(static_cast<std::uint8_t>(text[i]));
      continue;
    }
    // A lone caret at the end is dropped without sending anything.
    if (i + 1 == text.size()) return;
    char c = text[++i];
    if (c == '~')
      pause(500);
    else if (c == '^')
      sendByte('^');
    else
      sendByte(static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c)) - 64));
  }
}

enum class Source { Both, Local, Remote };

// One key from the allowed sources: its character, 0 on timeout or halt.
std::uint8_t readKey(Source src) {
  // localOnly forces the local source, so remote bytes are neither read nor echoed.
  auto& h = host();
  if (h.localOnly) src = Source::Local;
  auto& clk = platform::clock();
  auto& con = platform::console();
  auto& rb = comm::receiveBuffer();
  const auto start = clk.now();
  for (;;) {
    int key = -1;
    // The console is tried first, so when both sides have input the local key wins.
    if (src != Source::Remote && con.peekKey() != 0) {
      ui::KeyCode k = con.readKey();
      if ((k & 0xFF) != 0) key = k & 0xFF;  // keys without a character are not script input
    }
    // Zero wait is enough because CountPolled has already reported a waiting byte.
    if (key < 0 && src != Source::Local && rb.CountPolled() > 0)
      key = rb.ReadByte(platform::Millis(0));
    // Under Source::Both a local key is echoed to the remote too; under Source::Local nothing is
    // echoed.
    if (key >= 0 && h.echoBack && src != Source::Local) sendByte(static_cast<std::uint8_t>(key));
    int limit = h.timeout;
    // Truncated whole seconds must exceed the limit, so a timeout of 60 returns 0 only after 61
    // full seconds.
    if (limit != 0 &&
        std::chrono::duration_cast<std::chrono::seconds>(clk.now() - start).count() > limit)
      return 0;
    if (halted()) return 0;
    // The key is shown through the emulation before it is returned, so script input appears on the
    // terminal.
    if (key >= 0) {
      emul::feedEmulation(std::string(1, static_cast<char>(key)));
      return static_cast<std::uint8_t>(key);
    }
    platform::sleepMs(kPollMs);
  }
}

// A timeout or halt gives a one-character string holding the zero byte.
std::string keyResult(std::uint8_t k) {
  return std::string(1, static_cast<char>(k));
}

// The string functions: args are [initial text [, maximum length]].
std::string readString(Source src, const std::vector<std::string>& args) {
  std::string result = args.empty() ? std::string() : args[0].substr(0, kTextLimit);
  // The maximum defaults to 78 and is clamped to 0..255, so "300" gives 255 and "-5" gives 0.
  long max = args.size() >= 2 ? number(args[1]) : 78;
  max = std::clamp<long>(max, 0, static_cast<long>(kTextLimit));
  if (src == Source::Local || host().localOnly) {
    // The line editor at the terminal's cursor; what it leaves is written into the terminal
    // screen too, so both agree.
    auto& ts = ui::terminalScreen();
    ts.Flush();
    auto& con = platform::console();
    // The console cursor is placed at the terminal screen's position less one on each axis.
    con.setCursorAbs(ts.WhereY() - 1, ts.WhereX() - 1);
    if (result.size() > static_cast<std::size_t>(max)) result.resize(static_cast<std::size_t>(max));
    // The visible field ends at column 80, so a cursor at column 61 gives a width of 20 even with
    // a maximum of 78; the width is never below 1.
    int width = std::max<int>(1, std::min<int>(static_cast<int>(max), 81 - ts.WhereX()));
    // While this is set, Ctrl-C pushes Esc through the key filter so the editor ends.
    host().editing = true;
    ui::EditLine(result, static_cast<int>(max), width, "", {28, 224, 1}, {13, 27},
                 static_cast<int>(result.size()));
    host().editing = false;
    emul::feedEmulation(result);
    return result;
  }
  // Remote or both sources: the initial text is sent and shown first, as if it had been typed.
  sendText(result);
  emul::feedEmulation(result);
  for (;;) {
    std::uint8_t k = readKey(src);
    if (halted()) return result;
    // A timeout gives the literal "TIMEOUT" instead of the partial text; a halt gives the partial
    // text.
    if (k == 0) return "TIMEOUT";
    if (k == 13) return result;
    // Backspace drops the last character and sends and shows a space and a backspace to blank that
    // cell; on an empty line only a space is shown and sent.
    if (k == 8) {
      if (!result.empty()) {
        result.pop_back();
        sendByte(' ');
        emul::feedEmulation(" \b");
        sendByte(8);
      } else {
        emul::feedEmulation(" ");
        sendByte(' ');
      }
      continue;
    }
    if (result.size() < static_cast<std::size_t>(max)) {
      result.push_back(static_cast<char>(k));
    } else {
      // Past the maximum the character is not kept, and "\b \b" rubs out its echo on both sides.
      emul::feedEmulation("\b \b");
      sendText("\b \b");
    }
  }
}

std::string findQX(const std::vector<std::string>& args) {
  std::vector<std::string> strings;
  // Each argument is cut to 80 characters before decoding, so the match text can differ from what
  // the script wrote.
  for (const auto& a : args) strings.push_back(decodeCarets(a.substr(0, kFindLimit)));
  core::setWatchStrings(strings);
  int found = core::WatchStrings(host().timeout, [] { return halted(); });
  // The decoded string that matched is returned, not the script's caret form.
  if (found < 0 || static_cast<std::size_t>(found) >= strings.size()) return "TIMEOUT";
  return strings[static_cast<std::size_t>(found)];
}

std::string transfer(const std::vector<std::string>& args, bool send) {
  // The first letter of the protocol argument, upper-cased, is matched against the slots' hotkeys;
  // a slot with hotkey 0 never matches, and an empty argument gives key 0, so it finds nothing and
  // returns "0".
  int key = std::toupper(args[0].empty() ? 0 : static_cast<unsigned char>(args[0][0]));
  int entry = -1;
  for (int i = 0; i < xfer::kProtocolSlots; ++i) {
    if (config::cfg.protocols[i].hotkey != 0 && config::cfg.protocols[i].hotkey == key) {
      entry = i;
      break;
    }
  }
  if (entry < 0) return "0";
  std::string arg = args[1];
  if (!send && arg.empty()) arg = std::string(config::fieldText(config::cfg.files.downloadDir));
  // The argument is set only for this call and cleared afterwards, so later interactive transfers
  // do not pick it up.
  xfer::transferArgument() = arg;
  int r = send ? xfer::sendCommand(entry) : xfer::receiveCommand(entry);
  xfer::transferArgument().clear();
  return r == 0 ? "1" : "0";
}

std::string dialQX(const std::string& markList) {
  dialer::phoneBookScreen(markList);
  // A connect script set by the dialer halts this script; chainRequested makes runScript start
  // that script once this run has returned.
  if (!core::session().connectScript.empty()) {
    host().chainRequested = true;
    haltScript();
  }
  return "";
}

// The gates are posted so the display and keyboard go on working while waiting, and local keys are
// processed as usual. The match is an exact hour and minute, so WaitTimeQX(7,30) called at 07:31
// waits until 07:30 the next day.
void waitTime(int hour, int minute) {
  core::displayGate().post();
  core::keyboardGate().post();
  auto& con = platform::console();
  while (!halted()) {
    std::time_t now = platform::clock().wallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    if (tm.tm_hour == hour && tm.tm_min == minute) break;
    if (con.peekKey() != 0)
      core::ProcessKey();
    else
      platform::sleepMs(15);
  }
  core::displayGate().reset();
}

std::string hangUpQX() {
  auto& port = comm::commPort();
  port.HangUp();
  // When status bit 0x80 is still set after HangUp, the configured hang-up string goes out with
  // pacing 10 and 900 ms are allowed.
  if (port.ModemStatus() & 0x80) {
    comm::SendString(config::fieldText(config::cfg.modem.hangupCmd), 10);
    pause(900);
  }
  pause(100);
  // "1" only when the bit is clear after a further 100 ms.
  return (port.ModemStatus() & 0x80) ? "0" : "1";
}

void clearScreen() {
  auto& ts = ui::terminalScreen();
  ts.SetForeground(config::cfg.colours.termFg);
  ts.SetBackground(config::cfg.colours.termBg);
  ts.Clear();
}

// The command environment: the screen brought up to date, the command run by the command
// processor in a cleared window, the screen put back.
void runCommand(std::string_view command) {
  // The flush comes first so the saved screen holds all terminal output; a blank or all-space
  // command stops right after it.
  ui::terminalScreen().Flush();
  std::string line(command);
  if (line.find_first_not_of(' ') == std::string::npos) return;
  auto& con = platform::console();
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  con.window(1, 1, 80, config::cfg.screen.terminalRows);
  con.clearWindow();
  int rc = core::RunCommandLine(line);
  ui::RestoreScreen(saved);
  // The error is reported only after the screen is restored, so it is not painted over.
  if (rc < 0) core::ShellError();
}

void showScriptLine() {
  int row = config::cfg.screen.screenRows;
  if (row <= 0) return;
  platform::console().writeAt(
      1, row, kScriptRunningLine,
      ui::MakeAttr(config::cfg.colours.statusFg, config::cfg.colours.statusBg));
}

}  // namespace

std::string decodeCarets(std::string_view text) {
  std::string out = comm::ScriptConvertString(text);
  // The cut falls after conversion, so the limit counts bytes as sent.
  if (out.size() > kTextLimit) out.resize(kTextLimit);
  return out;
}

std::optional<std::string> callFunction(const std::string& requested,
                                        const std::vector<std::string>& args) {
  // Unknown names and wrong argument counts give nullopt; most functions that do their work return
  // an empty string.
  const std::string name = upper(requested);
  const std::size_t n = args.size();
  auto& port = comm::commPort();
  auto& h = host();

  if (name == "DISPQX" || name == "SENDQX" || name == "DISEQX") {
    if (n == 0) return std::nullopt;
    std::string text = decodeCarets(args[0]);
    // DispQX only shows, SendQX only sends and DiseQX does both; localOnly suppresses all sending.
    if (name != "SENDQX") emul::feedEmulation(text);
    if (name != "DISPQX" && !h.localOnly) scriptSend(text);
    return "";
  }
  if (name == "FINDQX") {
    if (n < 1 || n > 10) return std::nullopt;
    return findQX(args);
  }
  if (name == "GETKEYQX") return keyResult(readKey(Source::Both));
  if (name == "GETKEYLOCALQX") return keyResult(readKey(Source::Local));
  if (name == "GETKEYREMOTEQX") return keyResult(readKey(Source::Remote));
  if (name == "GETSTRQX") return readString(Source::Both, args);
  if (name == "GETSTRLOCALQX") return readString(Source::Local, args);
  if (name == "GETSTRREMOTEQX") return readString(Source::Remote, args);
  if (name == "DIALQX") {
    if (n != 1) return std::nullopt;
    return dialQX(args[0]);
  }
  if (name == "CLRSCRQX") {
    clearScreen();
    return "";
  }
  if (name == "SENDFILESQX" || name == "RECEIVEFILESQX") {
    if (n != 2) return std::nullopt;
    return transfer(args, name == "SENDFILESQX");
  }
  if (name == "EXITQX") {
    // DTR is dropped only when there is exactly one argument and it is not DTRUP in any case; with
    // no argument DTR is left as it is.
    if (n == 1 && upper(args[0]) != "DTRUP") port.DropDtr();
    core::LeaveTerminalMode();
    core::Shutdown();
  }
  if (name == "DELAYQX") {
    if (n != 1) return std::nullopt;
    pause(number(args[0]));
    return "";
  }
  if (name == "SLEEPQX") {
    if (n != 1) return std::nullopt;
    // SleepQX counts seconds, so SleepQX(2) waits 2000 ms through the same halt-aware pause as
    // DelayQX.
    pause(number(args[0]) * 1000);
    return "";
  }
  if (name == "WAITTIMEQX") {
    if (n != 2) return std::nullopt;
    waitTime(static_cast<int>(number(args[0])), static_cast<int>(number(args[1])));
    return "";
  }
  if (name == "SENDBREAKQX") {
    port.SendBreak();
    return "";
  }
  if (name == "ANSICOLORQX") {
    if (n != 2) return std::nullopt;
    long fg = number(args[0]), bg = number(args[1]);
    sendText(record::ansiColourSequence(static_cast<int>(fg), static_cast<int>(bg)));
    return "";
  }
  if (name == "DUMPSCREENQX") {
    if (n != 1) return std::nullopt;
    // The name is stored in the configuration, so it remains the dump file for later dumps; the
    // flush lets the dump see all pending output.
    config::setFieldText(config::cfg.files.dumpFile, args[0]);
    ui::terminalScreen().Flush();
    record::DumpScreen(config::fieldText(config::cfg.files.dumpFile));
    return "";
  }
  if (name == "LOGQX") {
    if (n != 1) return std::nullopt;
    record::LogUsage(args[0]);
    return "";
  }
  if (name == "FLUSHBUFFERQX") {
    port.Flush();
    return "";
  }
  if (name == "HANGUPQX") return hangUpQX();
  if (name == "DOMACROQX") {
    if (n != 1) return std::nullopt;
    const keys::KeyRecord* r = keys::macroTable.findName(args[0]);
    // A name missing from the macro table gives "NOT FOUND" instead of running anything.
    if (r == nullptr) return "NOT FOUND";
    core::RunMacro(keys::keyTextOf(*r));
    return "";
  }
  if (name == "GETQX") {
    if (n < 1) return std::nullopt;
    return getSetting(args[0]);
  }
  if (name == "SETQX") {
    if (n < 2) return std::nullopt;
    // The third argument is passed only when the script supplied one.
    setSetting(args[0], args[1], n >= 3 ? std::optional<std::string>(args[2]) : std::nullopt);
    return "";
  }
  return std::nullopt;
}

std::string resolveScriptPath(const std::string& name) {
  std::string dir(config::fieldText(config::cfg.files.scriptPath));
  // A name holding a slash, or an unset scriptPath, goes to resolvePath unchanged; otherwise the
  // name is joined to the directory with a single slash, so "scripts" and "Logon.cmd" give
  // "scripts/Logon.cmd".
  if (dir.empty() || name.find('/') != std::string::npos) return platform::resolvePath(name);
  std::string spelled = platform::resolveName(dir, name);
  return dir.back() == '/' ? dir + spelled : dir + "/" + spelled;
}

bool scriptRunning() {
  return host().running.load();
}

void haltScript() {
  auto& h = host();
  // With no script running a halt is ignored, so a stray Ctrl-C leaves no pending halt for the
  // next run.
  if (!h.running) return;
  h.haltRequested = true;
  platform::haltRexxScripts();
}

void runScript(const std::string& name, const std::string& arguments) {
  auto& h = host();
  // One script at a time: a script that reaches RUN SCRIPT again (through a macro) goes on alone.
  if (h.running) return;
  const std::string path = resolveScriptPath(name);
  // The running line is drawn before the run; invalidating the status line afterwards lets it be
  // redrawn over this line.
  showScriptLine();

  platform::RexxHost rx;
  rx.functions = functionNames();
  // The hooks capture nothing and reach state through host(), so they stay valid for the whole
  // run.
  rx.call = [](const std::string& fn, const std::vector<std::string>& args) {
    return callFunction(fn, args);
  };
  rx.environment = "SubCmdQX";
  rx.command = [](std::string_view command) { runCommand(command); };
  rx.say = [](std::string_view line) {
    // The interpreter's report of the halt a DialQX chain asked for is not shown.
    if (host().chainRequested) return;
    emul::showThroughEmulation(std::string(line) + "\n\r");
  };
  rx.halted = [] { return halted(); };

  // The flags are cleared just before the run starts, so a halt requested before this point has no
  // effect on the new script.
  h.running = true;
  h.haltRequested = false;
  h.chainRequested = false;
  platform::RexxResult r = platform::runRexxFile(path, arguments, rx);
  if (!r.started) {
    emul::showThroughEmulation("REXX script " + path + " could not be started\n\r");
  }
  h.running = false;
  h.haltRequested = false;
  core::statusLine().invalidate();

  // exchange reads and clears the flag in one step. running is already false here, so the guard
  // lets the chained run start, and connectScript is cleared first so that the chained script's
  // own DialQX can set a fresh one.
  if (h.chainRequested.exchange(false)) {
    std::string next = core::session().connectScript;
    core::session().connectScript.clear();
    if (!next.empty()) runScript(next, "");
  }
}

}  // namespace script
