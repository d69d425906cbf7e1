/*
 * Drives a modem through the marked phone entries. run walks the entries in a circle from the
 * starting index, and for each marked one attempt opens the port with the entry's settings, sends
 * the dial string, then counts down in one-second passes while reading modem response lines and
 * keys. classify decides from each line whether the attempt ended, and connect then applies the
 * entry's settings to the configuration, records the call and fills the result. Between failed
 * attempts the modem is told to give up and the loop pauses; the book's marks, the stop flag and
 * the last message are shared throughout.
 */
#include "dialer/dial_loop.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "comm/comm_port.h"
#include "comm/modem_strings.h"
#include "comm/receive_buffer.h"
#include "config/config.h"
#include "emul/driver.h"
#include "platform/clock.h"

namespace dialer {

namespace {

// One count-down pass lasts a second: the port and keyboard are looked at every 25 ms.
constexpr long kPassMs = 1000;
constexpr long kPollMs = 25;
constexpr std::size_t kMaxLine = 80;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string format(const char* f, long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

std::string lastMessageText(const std::string& m) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-39.39s", m.c_str());
  return buf;
}

// Only the low byte of the key code is compared with the character.
bool isKey(ui::KeyCode k, char c) {
  return (k & 0xFF) == static_cast<unsigned char>(c);
}

class Loop {
 public:
  Loop(PhoneBook& book, int s, DialIo& io) : book_(book), s_(s), io_(io) {}

  DialResult run();

 private:
  // One attempt on entry i; true when it connected.
  bool attempt(int i);
  void dial(const PhoneEntry& e);
  // Reads one response line (the bytes up to CR, at most 80); empty when nothing came.
  std::string readLine();
  // What a response line means; true when it ended the attempt.
  bool classify(const std::string& line, int i, bool* connected);
  void connect(const std::string& line, int i);
  // Acts on a key during the count-down; false when it changes nothing ("the count stays").
  void key(ui::KeyCode k, int i, int* count, bool* ended, bool* hold);
  void abandonDial();
  void redialPause();
  // Waits ms while watching for Esc; true when Esc came.
  bool waitWatchingEsc(long ms);
  void showLast() { io_.showAt(15, 4, lastMessageText(last_)); }
  void showMarked() { io_.showAt(15, 3, format("%03d", markedCount(book_))); }

  PhoneBook& book_;
  int s_;
  DialIo& io_;
  int attempt_ = 1;
  bool stop_ = false;
  std::string last_ = "None";
  DialResult result_;
};

DialResult Loop::run() {
  auto& cfg = config::cfg;
  // Line feeds are switched off for the loop, and the saved value is restored before returning,
  // whether or not a call connected.
  const int savedLineFeeds = cfg.files.lineFeeds;
  cfg.files.lineFeeds = 0;
  io_.drawStatusArea();
  io_.showAt(70, 4, clockText(platform::clock().wallTime()));
  showMarked();
  int i = std::clamp(s_, 0, book_.lastEntryIndex);
  // The walk wraps to 0 after lastEntryIndex; unmarking during an attempt lowers markedCount, and
  // the loop ends when that reaches zero or stop_ is set.
  while (!stop_ && markedCount(book_) > 0) {
    if (book_.marks[i] != kUnmarked) {
      if (attempt(i)) break;
      // When Esc or the last unmark stopped the attempt, key has already sent the abandon
      // sequence, so neither a second one nor a pause follows.
      if (!stop_) {
        abandonDial();
        redialPause();
      }
      // attempt_ counts only tries on marked entries and is shown on screen.
      ++attempt_;
    }
    i = i >= book_.lastEntryIndex ? 0 : i + 1;
  }
  // Without a connection the port goes back to the configured line settings and the book screen is
  // redrawn.
  if (!result_.connected) {
    io_.flush();
    platform::sleepMs(100);
    io_.openPort(cfg.port.speed, cfg.port.parity, cfg.port.dataBits, cfg.port.stopBits);
    io_.redrawBook();
  }
  cfg.files.lineFeeds = static_cast<std::int16_t>(savedLineFeeds);
  return result_;
}

// CR, a quarter second, CR: the modem gives up the dial.
void Loop::abandonDial() {
  io_.sendByte(13);
  platform::sleepMs(250);
  io_.sendByte(13);
}

bool Loop::waitWatchingEsc(long ms) {
  auto end = platform::clock().now() + platform::Millis(ms);
  while (platform::clock().now() < end) {
    // Any key is consumed, but only Esc ends the wait.
    if (ui::KeyCode k = io_.peekKey()) {
      io_.readKey();
      if (k == ui::kKeyEsc) return true;
    }
    // Sleeps at most one poll step and never past the deadline.
    platform::sleepMs(std::min<long>(
        kPollMs,
        std::chrono::duration_cast<platform::Millis>(end - platform::clock().now()).count()));
  }
  return false;
}

void Loop::redialPause() {
  io_.helpLine(
      "\xB1 Pausing before dialing the next number \xB1 ESC to quit dialing                 \xB1");
  // Counts from redialWait down to 0 inclusive, so a wait of 3 shows 3, 2, 1, 0 and lasts about 4
  // seconds.
  for (int n = config::cfg.files.redialWait; n >= 0; --n) {
    io_.showAt(2, 2, format("Pausing... %d seconds", n) + "          ");
    if (waitWatchingEsc(1000)) {
      stop_ = true;
      return;
    }
  }
}

void Loop::dial(const PhoneEntry& e) {
  auto& cfg = config::cfg;
  const int pacing = cfg.files.dialPacing;
  auto sink = [this](std::uint8_t b) { io_.sendByte(b); };
  comm::SendString(sink, config::fieldText(cfg.modem.dialPrefix), pacing);
  // Letters A to J stand for the book's dialing codes 0 to 9: "B555-1234" sends code 1, then each
  // other character with the pacing delay; upper-casing first lets "b" work too.
  for (char c : upper(text(e.number))) {
    if (c >= 'A' && c <= 'J') {
      comm::SendString(sink, config::fieldText(book_.dialingCodes[c - 'A']), pacing);
    } else {
      io_.sendByte(static_cast<std::uint8_t>(c));
      platform::sleepMs(pacing);
    }
  }
  comm::SendString(sink, config::fieldText(cfg.modem.dialSuffix), pacing);
}

bool Loop::attempt(int i) {
  auto& cfg = config::cfg;
  PhoneEntry& e = book_.entries[i];
  io_.helpLine(
      "\xB1 [+/-] increase/decrease time \xB1 [U]nmark \xB1 <Space>skip/cycle \xB1 <ESC>stop dial "
      "\xB1");
  io_.showEntry(i);
  char buf[128];
  std::snprintf(buf, sizeof buf, "Dialing %-45.45s", e.name);
  io_.showAt(2, 2, buf);
  io_.showAt(56, 2, format("Attempt %-3d", attempt_));
  showLast();
  io_.showAt(70, 5, clockText(platform::clock().wallTime()));

  const long speed =
      cfg.port.lockedPort ? static_cast<long>(cfg.port.speed) : static_cast<long>(e.speed);
  platform::sleepMs(100);
  io_.openPort(speed, e.parity, e.dataBits, e.stopBits);
  io_.flush();
  io_.setXonXoff(cfg.files.xonXoff);
  platform::sleepMs(50);
  io_.sendByte(13);
  io_.sendByte(13);
  platform::sleepMs(250);
  dial(e);

  // The count starts two above connectTimeout. With 30, passes run from 32 down to 1 for a second
  // each, the pass at 0 looks once, and the decrement to -1 ends the attempt as no response.
  int count = cfg.files.connectTimeout + 2;
  bool ended = false;
  bool connected = false;
  for (;;) {
    io_.showAt(69, 2, format("Time %03d", count));
    bool hold = false;
    const auto passEnd = platform::clock().now() + platform::Millis(kPassMs);
    // A pass reads the lines that come and the keys pressed until its second is over (the
    // last pass, at 0, only looks once).
    for (;;) {
      if (io_.waiting() > 0) {
        io_.showAt(15, 5, std::string(40, ' '));
        std::string line = readLine();
        ended = classify(line, i, &connected);
        if (ended) break;
      }
      if (io_.peekKey()) {
        key(io_.readKey(), i, &count, &ended, &hold);
        if (ended) break;
      }
      // '-' can drive the count to zero or below, which ends the pass at once and, after the
      // decrement, the attempt.
      if (count <= 0 || platform::clock().now() >= passEnd) break;
      if (io_.waiting() == 0) platform::sleepMs(kPollMs);
    }
    if (ended) break;
    // A key that is not a command holds the count for that pass.
    if (!hold) --count;
    if (count < 0) {
      last_ = "No response from " + text(e.name);
      break;
    }
  }
  if (connected) return true;
  showLast();
  return false;
}

std::string Loop::readLine() {
  std::string line;
  for (;;) {
    // Mid-line, an empty port gets one more 100 ms chance before the line is taken as complete.
    if (io_.waiting() <= 0) {
      platform::sleepMs(100);
      if (io_.waiting() <= 0) break;
    }
    int b = io_.readByte();
    if (b < 0) break;
    if (b == 13) break;
    // Control bytes other than CR are dropped, so the LF after a CR is skipped at the start of the
    // next line.
    if (b < 32) continue;
    line.push_back(static_cast<char>(b));
    io_.showAt(15, 5, line.substr(0, 40));
    if (line.size() >= kMaxLine) break;
  }
  return line;
}

bool Loop::classify(const std::string& raw, int i, bool* connected) {
  const auto& m = config::cfg.modem;
  const std::string line = upper(raw);
  const std::string name = text(book_.entries[i].name);
  auto has = [&](std::string_view s) {
    return line.find(upper(std::string(s))) != std::string::npos;
  };
  // Checks run in this order, so a line holding BUSY counts as busy even if it also holds the
  // connect text; both sides are upper-cased before comparing.
  if (has("BUSY")) {
    last_ = name + " was busy";
    return true;
  }
  if (has(config::fieldText(m.connectMsg))) {
    connect(raw, i);
    *connected = true;
    return true;
  }
  for (const auto& fail : m.failMsg) {
    if (has(config::fieldText(fail))) {
      last_ = "Unable to connect to " + name + ": " + std::string(config::fieldText(fail));
      return true;
    }
  }
  if (has(config::fieldText(m.errorMsg))) {
    last_ = "Error response : " + std::string(config::fieldText(m.errorMsg));
    return true;
  }
  return false;
}

void Loop::key(ui::KeyCode k, int i, int* count, bool* ended, bool* hold) {
  const std::string name = text(book_.entries[i].name);
  if (k == ui::kKeyEsc) {
    stop_ = true;
    *ended = true;
    abandonDial();
  } else if (isKey(k, ' ')) {
    last_ = "Skipped over " + name;
    *ended = true;
  } else if (isKey(k, '+')) {
    *count += 5;
  } else if (isKey(k, '-')) {
    *count -= 5;
  } else if (isKey(k, 'U') || isKey(k, 'u')) {
    book_.marks[i] = kUnmarked;
    last_ = "Removed " + name + " from the redial list";
    showMarked();
    if (markedCount(book_) == 0) stop_ = true;
    abandonDial();
    *ended = true;
  } else {
    *hold = true;
  }
}

void Loop::connect(const std::string& line, int i) {
  auto& cfg = config::cfg;
  PhoneEntry& e = book_.entries[i];

  long speed = e.speed;
  // Each listed rate found in the raw line replaces the speed, and a later rate in the list wins.
  // "CONNECT 9600/ARQ" gives 9600, and a line with no listed rate keeps the entry's speed.
  for (const char* s : {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "115200"})
    if (line.find(s) != std::string::npos) speed = std::atol(s);
  if (!cfg.port.lockedPort) cfg.port.speed = static_cast<std::int32_t>(speed);

  io_.flush();
  io_.openPort(cfg.port.speed, e.parity, e.dataBits, e.stopBits);
  io_.setXonXoff(cfg.files.xonXoff);
  platform::sleepMs(100);

  // An emulation is chosen when the first letter of its name equals the entry's emulation letter;
  // a later match overrides an earlier one.
  for (int n = 0; n < emul::kEmulationCount; ++n) {
    if (emul::emulationNames[n][0] == e.emulation) {
      cfg.files.emulation = static_cast<std::int16_t>(n);
      io_.selectEmulation(n);
    }
  }
  cfg.files.echo = e.duplex;
  book_.currentDialerEntry = i;

  const std::string connectedTo = "Connected to " + text(e.name);
  io_.logUsage(connectedTo);
  last_ = connectedTo + ". Press any key...";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-40.40s", "Connect. For terminal, press any key...");
  io_.showAt(15, 4, buf);

  if (cfg.files.connectPopup) io_.popUp(true);
  // The alert lasts 3 rounds when a script will follow and 7 otherwise; a key ends it early and is
  // consumed.
  const int turns = e.script[0] ? 3 : 7;
  for (int t = 0; t < turns; ++t) {
    if (cfg.files.music) {
      for (int f : {1000, 1200, 1400}) {
        io_.beep(f);
        platform::sleepMs(50);
        platform::sleepMs(20);
      }
    } else {
      platform::sleepMs(300);
    }
    if (io_.peekKey()) {
      io_.readKey();
      break;
    }
  }
  if (cfg.files.connectPopup) io_.popUp(false);

  cfg.port.parity = e.parity;
  cfg.port.dataBits = e.dataBits;
  cfg.port.stopBits = e.stopBits;
  io_.selectProtocol(e.protocol);

  e.totalCalls = static_cast<std::int16_t>(e.totalCalls + 1);
  std::time_t now = platform::clock().wallTime();
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[32];
  // The last-call date is month/day/two-digit year, each part zero-padded to two digits.
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  setText(e.lastCall, date);
  e.modified = 1;

  result_.password = text(e.password);
  result_.passwordSet = true;
  // A plain mark means the script exists and is handed back to run after the dialer closes; a
  // learn mark starts learning under that script name instead.
  if (book_.marks[i] == kMarked)
    result_.connectScript = text(e.script);
  else
    io_.startLearning(text(e.script));
  // The connected entry leaves the redial list.
  book_.marks[i] = kUnmarked;
  result_.connected = 1;
}

}  // namespace

std::string clockText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // This is a 12-hour clock without AM/PM: 13:05:09 shows as " 1:05:09" and 00:30:00 as
  // "12:30:00".
  int hour = tm.tm_hour % 12;
  if (hour == 0) hour = 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d:%02d:%02d", hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void PortDialIo::openPort(long speed, int parity, int dataBits, int stopBits) {
  port_.Open(config::cfg.port.port, speed, parity, dataBits, stopBits);
}
void PortDialIo::flush() {
  port_.Flush();
}
void PortDialIo::setXonXoff(int on) {
  port_.SetXonXoff(on);
}
void PortDialIo::sendByte(std::uint8_t b) {
  port_.SendByte(b);
}
long PortDialIo::waiting() {
  return buffer_.CountPolled();
}
int PortDialIo::readByte() {
  std::uint8_t b;
  // Gives -1 unless exactly one byte was read.
  return buffer_.Read(&b, 1) == 1 ? b : -1;
}

DialResult dialMarked(PhoneBook& book, int s, int /*p*/, DialIo& io) {
  return Loop(book, s, io).run();
}

}  // namespace dialer
