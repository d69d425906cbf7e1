/*
 * Runs the terminal session as detached status, display and keyboard threads, each blocking on its
 * own ui::Gate, so PauseSession (resetting the gates) and ResumeSession (posting them) stop and
 * start all of them together. The display thread moves bytes from the receive buffer through a
 * ReceivePipeline whose watchers come from one flattened list built from four ordered slots; the
 * string watch is always the first entry of its slot. The keyboard thread turns keys into DEL,
 * doorway codes, macros or translated bytes for the port. WatchStrings lets a script block until
 * the string watch, stepped from the receive path, reports a match. The main thread finally serves
 * the transfer status socket.
 */
#include "core/session.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "comm/modem_strings.h"
#include "comm/port.h"
#include "config/config.h"
#include "config/run_options.h"
#include "core/receive_pipeline.h"
#include "core/startup.h"
#include "core/status_line.h"
#include "core/string_watch.h"
#include "core/usage_log.h"
#include "emul/charset.h"
#include "emul/driver.h"
#include "keys/key_table.h"
#include "keys/xlate.h"
#include "platform/console.h"
#include "platform/status_socket.h"
#include "record/capture.h"
#include "record/line_recorder.h"
#include "ui/terminal_screen.h"

namespace core {

// A function-local static, built on first call and shared by every thread.
SessionState& session() {
  static SessionState s;
  return s;
}

ui::Gate& displayGate() {
  static ui::Gate g;
  return g;
}
ui::Gate& statusGate() {
  static ui::Gate g;
  return g;
}
ui::Gate& keyboardGate() {
  static ui::Gate g;
  return g;
}

namespace {

// The status thread is held (not merely gated) while an external program owns the screen.
ui::Gate statusRun;

// The string watch.
struct StringWatch {
  std::mutex mutex;
  StringWatcher watcher;
  // The string watcher's active flag points here, so received bytes are only stepped through the
  // watcher while a WatchStrings call is waiting.
  std::atomic<bool> watching{false};
  // Set by watchStep on the receiving thread and polled by WatchStrings on the waiting one, hence
  // atomic.
  std::atomic<int> matched{0};  // 1-based, 0 = none
};
StringWatch watch;

// The watchers of the received stream, by place, and of handled keys.
constexpr std::size_t kWatchSlots = 4;
using WatcherSlots = std::array<std::vector<ReceiveWatcher>, kWatchSlots>;
WatcherSlots& receiveWatchers();
std::vector<std::function<void(KeyCode)>> keyWatchers;
std::function<void(const std::string&, const std::string&)> scriptRunner;

platform::StatusSocketServer statusServer;
// Lets openTransferStatusSocket try only once per run, even after a failed attempt.
std::atomic<bool> statusTried{false};

void statusThreadMain() {
  for (;;) {
    // Both statusRun and the status gate must be posted for a redraw; YieldToExternal holds the
    // first without touching the gate that PauseSession and ResumeSession use.
    statusRun.wait();
    statusGate().wait();
    DrawStatusLine();
    ui::Sleep(500);
  }
}

void displayThreadMain() {
  // Reads of up to 4 KiB, taken in slices: between slices a pause (a menu, a command) stops
  // the loop, and what it has not handled goes back to the buffer, in order.
  constexpr int kRead = 4096;
  constexpr std::size_t kSlice = 1024;
  auto& rb = comm::receiveBuffer();
  ReceivePipeline pipeline(sessionReceiveSinks());
  std::uint8_t buf[kRead];
  // Counts empty reads up to 500: the first 500 waits last at most 2 ms each, later ones up to 500
  // ms, and the first byte that arrives resets the count.
  int idle = 0;
  for (;;) {
    displayGate().wait();
    const int n = rb.Read(buf, sizeof buf);
    if (n <= 0) {
      // Nothing came: wait on the buffer, which wakes us as soon as the poll thread stores
      // bytes (the wait looks at the port itself only when no poll thread serves it).
      rb.WaitForData(platform::Millis(idle < 500 ? 2 : 500));
      if (idle < 500) ++idle;
      continue;
    }
    idle = 0;
    // A watcher may hand the rest over meanwhile (nothing is left then).
    pipeline.startRead(buf, static_cast<std::size_t>(n));
    while (pipeline.left() > 0) {
      // The first slice is always taken; after it, a pause hands back the rest. With n = 4096 and
      // the gate reset after one 1024-byte slice, 3072 bytes return to the buffer in order.
      if (pipeline.left() < static_cast<std::size_t>(n) && !displayGate().posted()) {
        pipeline.handBackRest();
        break;
      }
      pipeline.take(kSlice);
    }
  }
}

void keyboardThreadMain() {
  // A start-up script wins over the dialer; either runs with the session paused, before the key
  // loop begins.
  const std::string script = commandLine().script;
  if (!script.empty()) {
    PauseSession();
    runScript(script, "");
    ResumeSession();
  } else if (config::cfg.files.dialerOnStartup && hasCommand("DIALER")) {
    // The dialer's command runs the connect script it leaves.
    PauseSession();
    RunCommand("DIALER");
    ResumeSession();
  }
  for (;;) {
    keyboardGate().wait();
    KeyCode k = ProcessKey();
    for (const auto& w : keyWatchers) w(k);
  }
}

void sendByte(std::uint8_t b) {
  comm::commPort().SendByte(b);
}

// The watch step: advances each watched string's match position with c.
void watchStep(std::uint8_t c) {
  std::lock_guard g(watch.mutex);
  int found = watch.watcher.step(c);
  if (found >= 0) {
    watch.watching = false;
    // Stored one higher than the 0-based index so that 0 keeps meaning no match; clearing watching
    // stops further steps at once.
    watch.matched = found + 1;
  }
}

}  // namespace

void PauseSession() {
  // A watcher on the receive loop asks: what came before it is shown first.
  if (ReceivePipeline* p = ReceivePipeline::running()) p->show();
  displayGate().reset();
  statusGate().reset();
  keyboardGate().reset();
  while (ui::terminalScreen().HasPending()) ui::Sleep(10);
}

void ResumeSession() {
  displayGate().post();
  statusGate().post();
  keyboardGate().post();
}

void YieldToExternal() {
  statusRun.reset();
  // Uses statusRun rather than the status gate, so a ResumeSession during the external program
  // cannot restart the status line.
  ui::screenThread().suspend();
}

void RestoreThreads() {
  statusRun.post();
  ui::screenThread().resume();
}

KeyCode ProcessKey() {
  auto& con = platform::console();
  auto& cfg = config::cfg;
  auto& port = comm::commPort();
  KeyCode code = 0;
  for (;;) {
    keyboardGate().wait();
    if (!con.waitKeyFor(platform::Millis(250))) continue;
    // Waiting again after the key arrives holds a key pressed during a pause until the session
    // resumes.
    keyboardGate().wait();
    code = ui::ReadKey();
    break;
  }
  if (ui::HandleCtrlC(code)) return code;
  if (emul::EmulationDriver* d = emul::currentEmulation()) code = d->mapKey(code);
  if (cfg.files.bsIsDel && code == ui::kKeyBackspace) {
    sendByte(0x7F);
    // A code of 0 finds no macro and takes no doorway branch in the steps below.
    code = 0;
  } else if (code == ui::kKeyCtrl2) {
    sendByte(0);
    code = 0;
  }
  if (port.XonXoff() && port.QueryXoff()) {
    // While XOFF holds transmission keys do nothing; ESC forces it to resume (and is used up).
    if (code == ui::kKeyEsc) port.ResumeTransmit();
    return code;
  }
  const keys::KeyRecord* entry = code ? keys::macroTable.findCode(code) : nullptr;
  std::string text = entry ? keys::keyTextOf(*entry) : std::string();
  // With doorway on, an extended key (low byte 0) is sent as 0 and then its high byte, unless its
  // macro text contains {DOORWAY}; code 0x3B00 sends 00 3B and returns 0.
  if (cfg.files.doorway && code != 0 && (code & 0xFF) == 0 &&
      text.find("{DOORWAY}") == std::string::npos) {
    sendByte(0);
    sendByte(static_cast<std::uint8_t>(code >> 8));
    return 0;
  }
  // Macros are not run while the string watch waits; the key then goes out through the output
  // table. The session is paused only when the text holds a brace, that is when it runs commands.
  if (!watch.watching && !text.empty()) {
    bool paused = text.find('{') != std::string::npos;
    if (paused) PauseSession();
    RunMacro(text);
    if (paused) ResumeSession();
    return code;
  }
  // Only the low byte of the code is translated; a translated 0 sends nothing.
  std::uint8_t out = static_cast<std::uint8_t>(keys::outputTable[code & 0xFF] & 0xFF);
  if (out != 0) {
    if (out == 10 && cfg.files.echo) record::lineRecorder().endLine();
    // Bytes from 0x80 up are code page 437 characters, sent encoded as UTF-8 when the remote side
    // speaks it.
    if (out >= 0x80 && remoteSpeaksUtf8())
      port.SendTyped(out, emul::cp437ToRemoteUtf8(out));
    else
      port.SendTyped(out);
  }
  return code;
}

// Literal text is gathered and sent before each braced command, so "AB{NAME}CD" sends AB, runs
// NAME, then sends CD. A brace without a closing one takes the rest of the text as the name.
void RunMacro(std::string_view text) {
  int pacing = config::cfg.files.macroPacing;
  std::string buffer;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '{') {
      comm::SendString(buffer, pacing);
      buffer.clear();
      std::size_t end = text.find('}', i + 1);
      std::string name(
          text.substr(i + 1, (end == std::string_view::npos ? text.size() : end) - i - 1));
      // Command names are cut to 83 characters.
      if (name.size() > 83) name.resize(83);
      RunCommand(name);
      i = end == std::string_view::npos ? text.size() : end + 1;
      continue;
    }
    // Literal runs longer than 255 characters lose the excess; the buffer is emptied at each
    // command.
    if (buffer.size() < 255) buffer.push_back(c);
    ++i;
  }
  comm::SendString(buffer, pacing);
}

namespace {

// The session's own watcher, the string watch, is in place from the start.
WatcherSlots& receiveWatchers() {
  // The lambda runs once, on the first call from any thread, so the string watch is in its slot
  // before any watcher is added.
  static WatcherSlots slots = [] {
    WatcherSlots w;
    ReceiveWatcher stringWatch;
    stringWatch.each = [](std::uint8_t c) { watchStep(c); };
    stringWatch.plain = [](const std::uint8_t* bytes, std::size_t n) {
      for (std::size_t i = 0; i < n && watch.watching; ++i) watchStep(bytes[i]);
    };
    stringWatch.active = &watch.watching;
    w[static_cast<std::size_t>(ReceiveWatch::StringWatch)].push_back(std::move(stringWatch));
    return w;
  }();
  return slots;
}

// Every watcher in the order they see a byte, in one list (rebuilt when a watcher is added or
// the watchers are cleared), so that a received byte costs one pass.
std::vector<ReceiveWatcher>& watchersInOrder() {
  static std::vector<ReceiveWatcher> list;
  return list;
}

void rebuildWatcherOrder() {
  auto& list = watchersInOrder();
  list.clear();
  for (const auto& watchers : receiveWatchers())
    for (const auto& w : watchers) list.push_back(w);
}

const std::vector<ReceiveWatcher>& builtWatcherOrder() {
  // The static's initializer builds the list exactly once, on first use; later additions rebuild
  // it through rebuildWatcherOrder.
  static const bool built = (rebuildWatcherOrder(), true);
  (void)built;
  return watchersInOrder();
}

}  // namespace

std::uint8_t ReceiveFilters(std::uint8_t c) {
  // Holds a reference to the list, so rebuilds after the first call are seen here too.
  static const auto& order = builtWatcherOrder();
  for (const auto& w : order)
    if (!w.active || w.active->load(std::memory_order_relaxed)) w.each(c);
  return c;
}

void addReceiveWatcher(ReceiveWatch slot, std::function<void(std::uint8_t c)> each,
                       const std::atomic<bool>* active) {
  ReceiveWatcher w;
  w.each = std::move(each);
  w.active = active;
  addReceiveWatcher(slot, std::move(w));
}

void addReceiveWatcher(ReceiveWatch slot, ReceiveWatcher watcher) {
  receiveWatchers()[static_cast<std::size_t>(slot)].push_back(std::move(watcher));
  // The flattened list is rebuilt at once, so the new watcher sees the next byte in its slot's
  // place.
  rebuildWatcherOrder();
}

void addKeyWatcher(std::function<void(KeyCode key)> watcher) {
  keyWatchers.push_back(std::move(watcher));
}

void clearWatchers() {
  auto& slots = receiveWatchers();
  for (std::size_t i = 0; i < kWatchSlots; ++i)
    if (i != static_cast<std::size_t>(ReceiveWatch::StringWatch)) slots[i].clear();
  // Keeps only the first entry of the string-watch slot, which is the session's own one pushed
  // when the slots were built.
  slots[static_cast<std::size_t>(ReceiveWatch::StringWatch)].resize(1);
  rebuildWatcherOrder();
  keyWatchers.clear();
  scriptRunner = nullptr;
}

void setScriptRunner(std::function<void(const std::string& name, const std::string& params)> run) {
  scriptRunner = std::move(run);
}

void runScript(const std::string& name, const std::string& params) {
  if (scriptRunner) scriptRunner(name, params);
}

void runConnectScript() {
  auto& s = session();
  if (!s.connectScript.empty()) runScript(s.connectScript, "");
  // Cleared after running, so the dialer's script runs once; with no script runner set it is still
  // dropped.
  s.connectScript.clear();
}

void returnRestOfReceivedChunk() {
  if (ReceivePipeline* p = ReceivePipeline::running()) p->handOverLine();
}

bool remoteSpeaksUtf8() {
  switch (config::runOptions().charset) {
    case config::RemoteCharset::kCp437:
      return false;
    case config::RemoteCharset::kUtf8:
      return true;
    case config::RemoteCharset::kDefault:
      break;
  }
  // Local programs speak UTF-8; serial lines and telnet systems (BBSes) code page 437.
  auto& port = comm::commPort();
  // The prefix test rfind(..., 0) == 0 matches pipes opened with an exec: device name.
  return port.IsPipe() && port.DeviceName().rfind("exec:", 0) == 0;
}

ReceiveSinks sessionReceiveSinks() {
  ReceiveSinks sinks;
  sinks.watchers = &builtWatcherOrder();
  sinks.input = &keys::inputTable;
  sinks.utf8 = remoteSpeaksUtf8;
  sinks.emulation = emul::currentEmulation;
  sinks.handBack = [](const std::uint8_t* bytes, std::size_t n) {
    comm::receiveBuffer().Unread(bytes, n);
  };
  return sinks;
}

void receiveOne(std::uint8_t b) {
  // The byte is a cell of its own: no UTF-8 decoding.
  ReceiveSinks sinks = sessionReceiveSinks();
  // Without the utf8 sink the pipeline does no UTF-8 decoding, so the byte becomes one cell.
  sinks.utf8 = nullptr;
  ReceivePipeline(std::move(sinks)).feed(&b, 1);
}

void setWatchStrings(const std::vector<std::string>& strings) {
  std::lock_guard g(watch.mutex);
  watch.watcher.setStrings(strings);
}

int WatchStrings(int timeout, const std::function<bool()>& halted) {
  auto start = platform::clock().now();
  {
    std::lock_guard g(watch.mutex);
    watch.watcher.restart();
  }
  // matched is cleared after the watcher restarts and before watching is set, so a match left from
  // an earlier wait cannot end this one.
  watch.matched = 0;
  watch.watching = true;
  // Opens the display and keyboard gates so bytes are received and keys handled during the wait;
  // only the display gate is reset at the end.
  displayGate().post();
  keyboardGate().post();
  auto& con = platform::console();
  while (watch.matched == 0) {
    // A timeout of 0 or less waits with no time limit.
    if (timeout > 0 && platform::clock().now() - start > std::chrono::seconds(timeout)) break;
    if (halted && halted()) break;
    // Keys are read here as well, at most 15 ms apart, so typing still reaches the port while a
    // script waits.
    if (con.peekKey())
      ProcessKey();
    else
      ui::Sleep(15);
  }
  watch.watching = false;
  displayGate().reset();
  return watch.matched > 0 ? watch.matched - 1 : -1;
}

bool startSession() {
  auto& port = comm::commPort();
  // Local echo goes straight to the current emulation, with the same byte given as both of its
  // arguments.
  port.SetLocalEcho([](std::uint8_t b) {
    if (emul::EmulationDriver* d = emul::currentEmulation()) d->receiveByte(b, b);
  });
  ui::terminalScreen().setBacklogProbe(
      [] { return static_cast<std::size_t>(comm::receiveBuffer().Count()); });
  // Answers to the remote side's queries (and the emulation's own key codes) are bytes, sent
  // at once in one write without pacing.
  emul::defaultContext().send = [](std::string_view bytes) {
    if (remoteSpeaksUtf8()) {
      const std::string wire = emul::cp437ToRemoteUtf8(bytes);
      comm::commPort().SendBlock(wire.data(), static_cast<int>(wire.size()));
    } else {
      comm::commPort().SendBlock(bytes.data(), static_cast<int>(bytes.size()));
    }
  };
  auto& src = statusSources();
  src.portOpen = [] { return comm::commPort().OpenPort() != 0; };
  src.carrier = [] { return (comm::commPort().ModemStatus() & 0x80) != 0; };
  src.xoffHeld = [] { return comm::commPort().XoffHeld(); };
  src.rtsCtsActive = [] {
    auto& p = comm::commPort();
    return p.OpenPort() != 0 && !p.IsPipe() && p.RtsCtsActive();
  };
  src.printerOn = [] { return record::capture().printerOn(); };
  src.captureOn = [] { return record::capture().captureOn(); };
  src.connectScriptWaiting = [] { return !session().connectScript.empty(); };
  src.learnKeyName = [] { return session().learnKeyName; };
  src.doorwayKeyName = [] { return session().doorwayKeyName; };
  // The gates and statusRun are posted before the threads start, so each runs as soon as it is
  // made.
  ResumeSession();
  statusRun.post();
  try {
    std::thread(statusThreadMain).detach();
    std::thread(displayThreadMain).detach();
    std::thread(keyboardThreadMain).detach();
    ui::screenThread().start(ui::terminalScreen(), &displayGate());
  } catch (const std::system_error&) {
    // Any thread created before the failure stays running, detached.
    return false;
  }
  return true;
}

std::string transferStatusPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty XDG_RUNTIME_DIR counts as unset and falls back to the /tmp path.
  if (runtime && *runtime) return std::string(runtime) + "/qxxfer";
  return "/tmp/qxxfer-" + std::to_string(getuid());
}

void transferStatusWrite(const void* data, std::size_t length) {
  statusServer.send(data, length);
}

// Stays empty when the socket was made, which transferStatusNotice reports as "".
std::string transferStatusNoticeText;

void openTransferStatusSocket() {
  if (statusTried.exchange(true)) return;
  std::string path = transferStatusPath();
  switch (statusServer.create(path)) {
    case platform::StatusSocketServer::CreateResult::kOk:
      return;
    case platform::StatusSocketServer::CreateResult::kInUse:
      transferStatusNoticeText =
          "Another run serves the transfer status socket " + path + ": this one goes without it";
      return;
    case platform::StatusSocketServer::CreateResult::kFailed:
      break;
  }
  transferStatusNoticeText =
      "The transfer status socket " + path + " cannot be made: this run goes without it";
}

const std::string& transferStatusNotice() {
  return transferStatusNoticeText;
}

void closeTransferStatusSocket() {
  statusServer.close();
}

// Never returns: once a second it checks for connections and services the connected clients.
[[noreturn]] void ServeTransferStatusPipe() {
  openTransferStatusSocket();
  for (;;) {
    ui::Sleep(1000);
    statusServer.connected();
    statusServer.poll();
  }
}

}  // namespace core
