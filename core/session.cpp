#include "core/session.h"

#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <thread>

#include "comm/modem_strings.h"
#include "comm/port.h"
#include "config/config.h"
#include "config/run_options.h"
#include "core/line_end.h"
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
  std::atomic<bool> watching{false};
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
std::atomic<bool> statusTried{false};

// The bytes the receive loop took from the buffer and has not handled yet (display thread).
struct PendingChunk {
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
};
thread_local PendingChunk pending;
// The remote side's UTF-8 being decoded (display thread).
thread_local emul::Utf8Decoder utf8In;

// Bytes the watchers have seen and the emulation has not yet: the emulation takes them a run
// at a time (plain text then goes to the screen a row at a time). Shown at the end of each
// slice of a read, and before anything a watcher starts (a download, a question) takes over.
// Ordinary text (no CR or LF) goes to the watchers in runs too: a byte is taken as plain while
// the watchers have room for it, and the plain bytes are handed to them before anything else
// happens (the next byte of another kind, the emulation's turn).
// While the input table changes no byte, a byte and its translation are one: only raw is kept.
struct WatchedRun {
  static constexpr std::size_t kSize = 2048;
  std::uint8_t raw[kSize];
  std::uint8_t translatedBytes[kSize];
  std::size_t n = 0;
  std::size_t plainFrom = 0;  // translated()[plainFrom..n) the watchers have not seen yet
  std::size_t room = 0;       // plain bytes the watchers take before one of them might act
  bool identity = false;      // raw is the translation too (set while the run is empty)
  std::uint8_t* translated() { return identity ? raw : translatedBytes; }
};
thread_local WatchedRun watched;

// The run starts with the input table of the moment: identity or not.
void startWatchedRun(bool identity) {
  if (watched.n == 0) watched.identity = identity;
}

std::size_t watchersRoom();
void watchersTakePlain(const std::uint8_t* bytes, std::size_t n);
void watchersNewRead();
std::size_t watchersQuiet(const std::uint8_t* bytes, std::size_t n);
void watchersTakeRun(const std::uint8_t* bytes, std::size_t n);

void givePlainToWatchers() {
  if (watched.plainFrom < watched.n)
    watchersTakePlain(watched.translated() + watched.plainFrom, watched.n - watched.plainFrom);
  watched.plainFrom = watched.n;
}

void showWatchedRun() {
  givePlainToWatchers();
  if (watched.n == 0) return;
  const std::size_t n = watched.n;
  watched.n = 0;
  watched.plainFrom = 0;
  if (emul::EmulationDriver* d = emul::currentEmulation())
    d->receiveRun(watched.raw, watched.translated(), n);
}

// A byte every watcher has seen.
void queueWatched(std::uint8_t raw, std::uint8_t translated) {
  if (watched.n == WatchedRun::kSize) showWatchedRun();
  watched.raw[watched.n] = raw;
  watched.translated()[watched.n] = translated;
  ++watched.n;
  watched.plainFrom = watched.n;
}

// Input translation and the watchers for one byte; the emulation gets it with the run.
void watchOne(std::uint8_t b) {
  std::uint8_t t = static_cast<std::uint8_t>(keys::inputTable[b] & 0xFF);
  if (t != 13 && t != 10 && watched.room > 0 && watched.n < WatchedRun::kSize) {
    watched.raw[watched.n] = b;
    watched.translated()[watched.n] = t;
    ++watched.n;
    --watched.room;
    return;
  }
  givePlainToWatchers();
  std::uint8_t r = ReceiveFilters(t);
  queueWatched(b, r);
  if (r == 13 && config::cfg.files.lineFeeds) {
    std::uint8_t lf = ReceiveFilters(static_cast<std::uint8_t>(keys::inputTable[10] & 0xFF));
    queueWatched(10, lf);
  }
  watched.room = watchersRoom();
}

void statusThreadMain() {
  for (;;) {
    statusRun.wait();
    statusGate().wait();
    DrawStatusLine();
    ui::Sleep(500);
  }
}

// How many of the n bytes at p are their own cell in UTF-8 (below 0x80); sixteen at a time
// where the processor compares vectors.
std::size_t ownCells(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// How many of the n bytes at p come before the first CR, LF or (with high) byte from 0x80 up.
std::size_t plainLength(const std::uint8_t* p, std::size_t n, bool high) {
  const auto k = static_cast<std::size_t>(findLineEnd(p, p + n) - p);
  return high ? ownCells(p, k) : k;
}

// The pending bytes up to `until` through the input translation, the watchers and the
// emulation; a watcher may hand the rest back meanwhile (pending then empty). `identity`: the
// input table changes no byte.
void receivePending(const std::uint8_t* until, bool utf8, bool identity) {
  // Bytes that are their own cell (all of them; with UTF-8 those below 0x80 between sequences).
  const std::uint8_t multiByte = utf8 ? 0x80 : 0;
  startWatchedRun(identity);
  while (pending.next < pending.end && pending.next < until) {
    if (watched.identity && (!utf8 || utf8In.idle())) {
      // Whole lines, when every active watcher takes them in runs: as far as none of them
      // might act, short of a byte that is not its own cell or a CR that brings an LF.
      std::size_t limit =
          std::min(static_cast<std::size_t>(until - pending.next), WatchedRun::kSize - watched.n);
      if (utf8) limit = ownCells(pending.next, limit);
      if (config::cfg.files.lineFeeds) {
        if (const void* cr = std::memchr(pending.next, 13, limit))
          limit = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - pending.next);
      }
      const std::size_t k = limit > 0 ? watchersQuiet(pending.next, limit) : 0;
      if (k > 0) {
        givePlainToWatchers();
        std::memcpy(watched.raw + watched.n, pending.next, k);
        watchersTakeRun(pending.next, k);
        watched.n += k;
        watched.plainFrom = watched.n;
        watched.room = watchersRoom();
        pending.next += k;
        continue;
      }
    }
    if (!utf8 || utf8In.idle()) {
      // The plain text that follows in one pass (watchOne's first case).
      const std::size_t limit = std::min({static_cast<std::size_t>(until - pending.next),
                                          watched.room, WatchedRun::kSize - watched.n});
      const std::uint8_t* p = pending.next;
      std::uint8_t* raw = watched.raw + watched.n;
      if (watched.identity) {
        const std::size_t k = plainLength(p, limit, utf8);
        std::memcpy(raw, p, k);
        p += k;
      } else {
        std::uint8_t* translated = watched.translatedBytes + watched.n;
        const std::uint8_t* stop = p + limit;
        for (; p < stop; ++p) {
          if ((*p & multiByte) != 0) break;
          const auto t = static_cast<std::uint8_t>(keys::inputTable[*p] & 0xFF);
          if (t == 13 || t == 10) break;
          *raw++ = *p;
          *translated++ = t;
        }
      }
      const auto k = static_cast<std::size_t>(p - pending.next);
      watched.n += k;
      watched.room -= k;
      pending.next = p;
      if (pending.next >= until) break;
    }
    // The byte that ended it, one by one.
    const std::uint8_t b = *pending.next++;
    if (!utf8) {
      watchOne(b);
      continue;
    }
    std::uint8_t cells[2];
    int k = utf8In.feed(b, cells);
    for (int i = 0; i < k; ++i) watchOne(cells[i]);
  }
  showWatchedRun();
}

void displayThreadMain() {
  // Reads of up to 4 KiB, taken in slices: between slices a pause (a menu, a command) stops
  // the loop, and what it has not handled goes back to the buffer, in order.
  constexpr int kRead = 4096;
  constexpr long kSlice = 1024;
  auto& rb = comm::receiveBuffer();
  static thread_local std::uint8_t buf[kRead];
  int idle = 0;
  for (;;) {
    displayGate().wait();
    int n = rb.Read(buf, sizeof buf);
    if (n <= 0) {
      // Nothing came: wait on the buffer, which wakes us as soon as the poll thread stores
      // bytes (the wait looks at the port itself only when no poll thread serves it).
      rb.WaitForData(platform::Millis(idle < 500 ? 2 : 500));
      if (idle < 500) ++idle;
      continue;
    }
    idle = 0;
    watchersNewRead();
    const bool utf8 = remoteSpeaksUtf8();
    const bool identity = keys::isIdentity(keys::inputTable);
    pending.next = buf;
    pending.end = buf + n;
    while (pending.next < pending.end) {
      if (pending.next != buf && !displayGate().posted()) {
        rb.Unread(pending.next, static_cast<std::size_t>(pending.end - pending.next));
        pending.next = pending.end = nullptr;
        break;
      }
      // A watcher may hand the rest back meanwhile (pending then empty).
      const std::uint8_t* slice =
          pending.end - pending.next > kSlice ? pending.next + kSlice : pending.end;
      receivePending(slice, utf8, identity);
    }
  }
}

void keyboardThreadMain() {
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
    watch.matched = found + 1;
  }
}

}  // namespace

void PauseSession() {
  showWatchedRun();  // a watcher on the receive loop asks: what came before it is shown first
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
    keyboardGate().wait();
    code = ui::ReadKey();
    break;
  }
  if (ui::HandleCtrlC(code)) return code;
  if (emul::EmulationDriver* d = emul::currentEmulation()) code = d->mapKey(code);
  if (cfg.files.bsIsDel && code == ui::kKeyBackspace) {
    sendByte(0x7F);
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
  if (cfg.files.doorway && code != 0 && (code & 0xFF) == 0 &&
      text.find("{DOORWAY}") == std::string::npos) {
    sendByte(0);
    sendByte(static_cast<std::uint8_t>(code >> 8));
    return 0;
  }
  if (!watch.watching && !text.empty()) {
    bool paused = text.find('{') != std::string::npos;
    if (paused) PauseSession();
    RunMacro(text);
    if (paused) ResumeSession();
    return code;
  }
  std::uint8_t out = static_cast<std::uint8_t>(keys::outputTable[code & 0xFF] & 0xFF);
  if (out != 0) {
    if (out == 10 && cfg.files.echo) record::lineRecorder().endLine();
    if (out >= 0x80 && remoteSpeaksUtf8())
      port.SendTyped(out, emul::cp437ToRemoteUtf8(out));
    else
      port.SendTyped(out);
  }
  return code;
}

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
      if (name.size() > 83) name.resize(83);
      RunCommand(name);
      i = end == std::string_view::npos ? text.size() : end + 1;
      continue;
    }
    if (buffer.size() < 255) buffer.push_back(c);
    ++i;
  }
  comm::SendString(buffer, pacing);
}

namespace {

// The session's own watcher, the string watch, is in place from the start.
WatcherSlots& receiveWatchers() {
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
  static const bool built = (rebuildWatcherOrder(), true);
  (void)built;
  return watchersInOrder();
}

}  // namespace

std::uint8_t ReceiveFilters(std::uint8_t c) {
  static const auto& order = builtWatcherOrder();
  for (const auto& w : order)
    if (!w.active || w.active->load(std::memory_order_relaxed)) w.each(c);
  return c;
}

namespace {

// Plain text to every watcher, in their order.
void watchersTakePlain(const std::uint8_t* bytes, std::size_t n) {
  static const auto& order = builtWatcherOrder();
  for (const auto& w : order) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (w.plain) {
      w.plain(bytes, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) w.each(bytes[i]);
    }
  }
}

// A read begins: the watchers that keep settings take them again.
void watchersNewRead() {
  static const auto& order = builtWatcherOrder();
  for (const auto& w : order)
    if (w.newRead) w.newRead();
}

// How many of the n bytes every active watcher takes in a run without acting; 0 while one
// cannot take runs.
std::size_t watchersQuiet(const std::uint8_t* bytes, std::size_t n) {
  static const auto& order = builtWatcherOrder();
  for (const auto& w : order) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (!w.quiet || !w.run) return 0;
    n = std::min(n, w.quiet(bytes, n));
    if (n == 0) return 0;
  }
  return n;
}

// A run every active watcher said it takes, to each in their order (one that became active
// since it was asked takes the bytes one by one).
void watchersTakeRun(const std::uint8_t* bytes, std::size_t n) {
  static const auto& order = builtWatcherOrder();
  for (const auto& w : order) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (w.run) {
      w.run(bytes, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) w.each(bytes[i]);
    }
  }
}

// How much plain text the watchers take before one of them might act; 0 while a watcher that
// cannot take plain text is active.
std::size_t watchersRoom() {
  static const auto& order = builtWatcherOrder();
  std::size_t room = SIZE_MAX;
  for (const auto& w : order) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (!w.plain) return 0;
    if (w.room) room = std::min(room, w.room());
  }
  return room;
}

}  // namespace

void addReceiveWatcher(ReceiveWatch slot, std::function<void(std::uint8_t c)> each,
                       const std::atomic<bool>* active) {
  ReceiveWatcher w;
  w.each = std::move(each);
  w.active = active;
  addReceiveWatcher(slot, std::move(w));
}

void addReceiveWatcher(ReceiveWatch slot, ReceiveWatcher watcher) {
  receiveWatchers()[static_cast<std::size_t>(slot)].push_back(std::move(watcher));
  rebuildWatcherOrder();
}

void addKeyWatcher(std::function<void(KeyCode key)> watcher) {
  keyWatchers.push_back(std::move(watcher));
}

void clearWatchers() {
  auto& slots = receiveWatchers();
  for (std::size_t i = 0; i < kWatchSlots; ++i)
    if (i != static_cast<std::size_t>(ReceiveWatch::StringWatch)) slots[i].clear();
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
  s.connectScript.clear();
}

void returnRestOfReceivedChunk() {
  showWatchedRun();
  if (pending.next < pending.end)
    comm::receiveBuffer().Unread(pending.next,
                                 static_cast<std::size_t>(pending.end - pending.next));
  pending.next = pending.end = nullptr;
  utf8In.reset();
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
  return port.IsPipe() && port.DeviceName().rfind("exec:", 0) == 0;
}

void receiveBytes(std::string_view bytes) {
  pending.next = reinterpret_cast<const std::uint8_t*>(bytes.data());
  pending.end = pending.next + bytes.size();
  watchersNewRead();
  receivePending(pending.end, remoteSpeaksUtf8(), keys::isIdentity(keys::inputTable));
  pending.next = pending.end = nullptr;
}

void receiveOne(std::uint8_t b) {
  watchersNewRead();
  startWatchedRun(keys::isIdentity(keys::inputTable));
  watchOne(b);
  showWatchedRun();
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
  watch.matched = 0;
  watch.watching = true;
  displayGate().post();
  keyboardGate().post();
  auto& con = platform::console();
  while (watch.matched == 0) {
    if (timeout > 0 && platform::clock().now() - start > std::chrono::seconds(timeout)) break;
    if (halted && halted()) break;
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
  ResumeSession();
  statusRun.post();
  try {
    std::thread(statusThreadMain).detach();
    std::thread(displayThreadMain).detach();
    std::thread(keyboardThreadMain).detach();
    ui::screenThread().start(ui::terminalScreen(), &displayGate());
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::string transferStatusPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/qxxfer";
  return "/tmp/qxxfer-" + std::to_string(getuid());
}

void transferStatusWrite(const void* data, std::size_t length) {
  statusServer.send(data, length);
}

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

[[noreturn]] void ServeTransferStatusPipe() {
  openTransferStatusSocket();
  for (;;) {
    ui::Sleep(1000);
    statusServer.connected();
    statusServer.poll();
  }
}

}  // namespace core
