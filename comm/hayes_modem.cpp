/*
 * Emulates an AT-command modem whose calls are network connections. HayesModem parses terminal
 * bytes in command mode, runs AT commands and queues result text in its output; online, it passes
 * bytes to its ModemLine and watches for the "+++" escape with guard times. ModemCore is that
 * line: each dial runs a connector on a detached thread and reports back under the core's mutex,
 * with a generation number so cancelled or stale dials are discarded. BuiltInModem exposes the
 * core as a PortDevice: each call locks the mutex, calls look() to advance timers and notice a
 * lost connection, and serves queued modem text before connection data.
 */
#include "comm/hayes_modem.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/comm_port.h"
#include "platform/netmodem.h"

namespace comm {

namespace {

// Factory settings of the registers that mean something here.
void defaultRegisters(int* s) {
  // Every register starts at 0, so those not set below read 0; S12 at 0 turns escape detection
  // off.
  std::fill(s, s + HayesModem::kRegisters, 0);
  s[2] = '+';  // escape character
  s[3] = 13;   // end of command line
  s[4] = 10;   // line feed
  s[5] = 8;    // backspace
  s[6] = 2;    // wait for dial tone (seconds)
  s[7] = 50;   // wait for carrier (seconds)
  s[8] = 2;    // comma pause (seconds)
  s[10] = 14;  // carrier loss time (tenths)
  // The guard is s_[12] * 20 ms, so 50 gives 1000 ms.
  s[12] = 50;  // escape guard time (fiftieths)
}

const char* resultWord(HayesModem::Result r) {
  switch (r) {
    case HayesModem::Result::Ok:
      return "OK";
    case HayesModem::Result::Connect:
      return "CONNECT";
    case HayesModem::Result::Ring:
      return "RING";
    case HayesModem::Result::NoCarrier:
      return "NO CARRIER";
    case HayesModem::Result::Error:
      return "ERROR";
    case HayesModem::Result::NoDialTone:
      return "NO DIALTONE";
    case HayesModem::Result::Busy:
      return "BUSY";
    case HayesModem::Result::NoAnswer:
      return "NO ANSWER";
  }
  return "ERROR";
}

int resultNumber(HayesModem::Result r) {
  // Indexed by the Result value, so the order must follow the enum's declaration; 5 and 10 are
  // left to reply, which uses them for CONNECT 1200 and 2400.
  static const int codes[] = {0, 1, 2, 3, 4, 6, 7, 8};
  return codes[static_cast<int>(r)];
}

// The dial string as an address: blanks around it, one tone/pulse modifier in front and a
// trailing ';' (stay in command mode) are not part of it.
std::string dialAddress(std::string s) {
  // A comma counts as blank, so pauses at either end drop out: " T,example.net:23; " becomes
  // "example.net:23".
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == ','; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  // Only one ';' is removed, and only after trailing blanks; blanks before it go in the final
  // loop.
  if (!s.empty() && s.back() == ';') s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  // Only one modifier is skipped: "TP..." keeps the P.
  if (i < s.size() && (std::toupper(static_cast<unsigned char>(s[i])) == 'T' ||
                       std::toupper(static_cast<unsigned char>(s[i])) == 'P'))
    ++i;
  while (i < s.size() && blank(s[i])) ++i;
  s.erase(0, i);
  while (!s.empty() && blank(s.back())) s.pop_back();
  return s;
}

}  // namespace

HayesModem::HayesModem(ModemLine& line) : line_(line) {
  resetProfile();
}

// Factory profile: echo, word results, results shown, registers at their defaults.
void HayesModem::resetProfile() {
  defaultRegisters(s_);
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  dtrMode_ = 0;
}

// Copies at most n queued bytes, removes them from the queue and returns the count (0 when nothing
// waits).
std::size_t HayesModem::takeOutput(std::uint8_t* dst, std::size_t n) {
  std::size_t k = std::min(n, out_.size());
  std::memcpy(dst, out_.data(), k);
  out_.erase(0, k);
  return k;
}

// Back to command mode without a connection.
void HayesModem::goCommand() {
  // Leaves the profile, the last command line and any queued output as they are.
  mode_ = Mode::Command;
  escapes_ = 0;
  cmd_.clear();
  overflow_ = false;
}

void HayesModem::fromTerminal(const std::uint8_t* p, std::size_t n, platform::TimePoint now) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    switch (mode_) {
      case Mode::Online: {
        const auto guard = platform::Millis(s_[12] * 20);
        const bool quietBefore = now - lastByte_ >= guard;
        // The first '+' counts only after a guard-length silence; the second and third must each
        // follow within the guard. Any other byte resets the count, and a '+' after silence
        // restarts it at 1. With S12=50, "+++" typed quickly after 1 s idle reaches 3; a fourth
        // quick '+' drops it to 0.
        if (s_[12] > 0 && b == s_[2] && escapes_ < 3 &&
            (escapes_ == 0 ? quietBefore : !quietBefore))
          ++escapes_;
        else
          escapes_ = (s_[12] > 0 && b == s_[2] && quietBefore) ? 1 : 0;
        // Set for every byte, so tick can measure the silence after the third '+'.
        lastByte_ = now;
        // The escape characters are data until the guard time after them has passed.
        line_.send(&b, 1);
        break;
      }
      case Mode::Dialing:
        // Any key abandons the dial, as on a telephone modem.
        line_.cancelDial();
        goCommand();
        reply(Result::NoCarrier);
        // Returns at once: the rest of this buffer is dropped.
        return;
      case Mode::Command:
      case Mode::OnlineCommand:
        // Both command modes share the parser; execute refuses D in OnlineCommand.
        commandByte(b, now);
        break;
    }
  }
}

// One byte of a command line.
void HayesModem::commandByte(std::uint8_t b, platform::TimePoint now) {
  // Echo comes before interpretation, so CR, backspace and discarded bytes are echoed too.
  if (echo_) out_.push_back(static_cast<char>(b));
  // cmd_ only grows past one byte after "AT", so a line of two or more bytes begins with AT; a
  // bare CR or "A" gets no reply.
  if (b == s_[3]) {
    std::string line;
    line.swap(cmd_);
    bool overflow = overflow_;
    overflow_ = false;
    if (overflow) {
      reply(Result::Error);
    } else if (line.size() >= 2) {
      execute(line, now);
    }
    return;
  }
  // b != 0 keeps NUL from acting as backspace when S5 is 0.
  if (b == s_[5] && b != 0) {
    if (!cmd_.empty()) cmd_.pop_back();
    return;
  }
  if (b == s_[4] || b < 32) return;
  char c = static_cast<char>(b);
  char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Until an 'A' arrives, every other byte is discarded.
  if (cmd_.empty()) {
    if (u == 'A') cmd_.push_back(c);
    return;
  }
  // 'T' completes the prefix, "A/" repeats the last line, another 'A' keeps the single A (so "AAT"
  // works), anything else starts over.
  if (cmd_.size() == 1) {
    if (u == 'T') {
      cmd_.push_back(c);
    } else if (c == '/') {
      // A/ repeats the last command line at once.
      cmd_.clear();
      // No CR was typed, so the echo supplies one.
      if (echo_) out_.push_back(static_cast<char>(s_[3]));
      if (!lastCmd_.empty()) execute(lastCmd_, now);
    } else if (u != 'A') {
      cmd_.clear();
    }
    return;
  }
  // Past kMaxCommand bytes, the rest is dropped and the line ends in ERROR.
  if (cmd_.size() >= kMaxCommand) {
    overflow_ = true;
    return;
  }
  cmd_.push_back(c);
}

void HayesModem::execute(const std::string& line, platform::TimePoint now) {
  // Stored before parsing, so A/ also repeats a line that failed. Commands before an error in the
  // line keep their effect.
  lastCmd_ = line;
  std::size_t i = 2;  // after "AT"
  auto number = [&]() {
    int v = 0;
    bool any = false;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
      // Stops growing at 10000 so long digit runs cannot overflow yet still exceed every limit; no
      // digits give 0, so "E" means E0 and "E12" is ERROR.
      if (v < 10000) v = v * 10 + (line[i] - '0');
      ++i;
      any = true;
    }
    return any ? v : 0;
  };
  bool goOnline = false;
  while (i < line.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
    int v;
    switch (c) {
      case ' ':
        break;
      case 'E':  // command echo
        if ((v = number()) > 1) return reply(Result::Error);
        echo_ = v == 1;
        break;
      case 'V':  // word or numeric results
        if ((v = number()) > 1) return reply(Result::Error);
        verbose_ = v == 1;
        break;
      case 'Q':  // results shown or not
        if ((v = number()) > 1) return reply(Result::Error);
        quiet_ = v == 1;
        break;
      case 'X':  // result set, speaker, volume: taken and ignored
      case 'M':
      case 'L':
        if (number() > 4) return reply(Result::Error);
        break;
      case 'H':  // hang up
        if ((v = number()) > 1) return reply(Result::Error);
        // H1 is accepted without effect; H0 hangs up only while carrier() is true.
        if (v == 0 && carrier()) {
          line_.hangUp();
          goCommand();
        }
        break;
      case 'Z':  // reset (hangs up)
        number();
        if (carrier()) line_.hangUp();
        goCommand();
        // Z hangs up before the profile reset and always returns to Command mode.
        resetProfile();
        break;
      case 'I':  // identification
        number();
        text("Quixmere Communications network modem");
        break;
      case 'O':  // back online
        number();
        // O is valid only after an escape; going online waits until the rest of the line has run,
        // and the line then answers CONNECT rather than OK.
        if (mode_ != Mode::OnlineCommand) return reply(Result::Error);
        goOnline = true;
        break;
      case 'A':  // answer: nothing ever rings here
        number();
        return reply(Result::NoCarrier);
      case 'S': {
        int r = number();
        // "Sn" with neither '?' nor '=' is accepted and does nothing.
        if (r >= kRegisters) return reply(Result::Error);
        if (i < line.size() && line[i] == '?') {
          ++i;
          char buf[8];
          // Three digits, zero-padded: S7 at 50 shows "050".
          std::snprintf(buf, sizeof buf, "%03d", s_[r]);
          text(buf);
        } else if (i < line.size() && line[i] == '=') {
          ++i;
          v = number();
          // ATS12=0 is how escape detection is switched off.
          if (v > 255) return reply(Result::Error);
          s_[r] = v;
        }
        break;
      }
      case '&': {
        if (i >= line.size()) return reply(Result::Error);
        char f = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i++])));
        v = number();
        if (f == 'F') {
          resetProfile();
        } else if (f == 'D') {
          if (v > 3) return reply(Result::Error);
          dtrMode_ = v;
        } else if (f != 'C' && f != 'W' && f != 'K' && f != 'Q' && f != 'V' && f != 'S') {
          return reply(Result::Error);
        }
        break;
      }
      case 'D': {
        if (mode_ != Mode::Command) return reply(Result::Error);
        // The whole rest of the line is the address, so D must come last; no result now, it comes
        // from dialDone or tick.
        std::string address = dialAddress(line.substr(i));
        platform::NetAddress a;
        if (address.empty() || !platform::parseNetAddress(address, &a) ||
            a.kind == platform::NetKind::Exec)
          return reply(Result::Error);
        mode_ = Mode::Dialing;
        // Both the local deadline and the connector's timeout come from S7 seconds.
        dialDeadline_ = now + platform::Millis(1000L * s_[7]);
        line_.dial(address, s_[7]);
        return;
      }
      default:
        return reply(Result::Error);
    }
  }
  if (goOnline) {
    mode_ = Mode::Online;
    escapes_ = 0;
    lastByte_ = now;
    reply(Result::Connect);
    return;
  }
  reply(Result::Ok);
}

// A line of information text (ATI, ATSn?), shown whatever Q says.
void HayesModem::text(const std::string& line) {
  // Framed by S3 and S4 (CR LF by default) on both sides.
  out_ += static_cast<char>(s_[3]);
  out_ += static_cast<char>(s_[4]);
  out_ += line;
  out_ += static_cast<char>(s_[3]);
  out_ += static_cast<char>(s_[4]);
}

void HayesModem::reply(Result r) {
  // Q1 silences results but not text from ATI or ATSn?.
  if (quiet_) return;
  if (!verbose_) {
    int code = resultNumber(r);
    // Numeric CONNECT is 1 except 5 at 1200 and 10 at 2400 bps.
    if (r == Result::Connect && speed_ == 1200) code = 5;
    if (r == Result::Connect && speed_ == 2400) code = 10;
    out_ += std::to_string(code);
    out_ += static_cast<char>(s_[3]);
    return;
  }
  std::string word = resultWord(r);
  // Words add the speed above 300: "CONNECT 9600"; speed_ comes from setLine.
  if (r == Result::Connect && speed_ > 300) word += " " + std::to_string(speed_);
  text(word);
}

void HayesModem::tick(platform::TimePoint now) {
  // A dial still pending at the S7 deadline ends in NO ANSWER; a third '+' followed by a full
  // guard of silence enters OnlineCommand with OK.
  if (mode_ == Mode::Dialing && now >= dialDeadline_) {
    line_.cancelDial();
    goCommand();
    reply(Result::NoAnswer);
  } else if (mode_ == Mode::Online && escapes_ == 3 &&
             now - lastByte_ >= platform::Millis(s_[12] * 20)) {
    mode_ = Mode::OnlineCommand;
    escapes_ = 0;
    cmd_.clear();
    reply(Result::Ok);
  }
}

void HayesModem::dialDone(DialOutcome outcome, platform::TimePoint now) {
  // An outcome after a cancel or timeout finds the mode changed and is ignored.
  if (mode_ != Mode::Dialing) return;
  switch (outcome) {
    case DialOutcome::Connected:
      mode_ = Mode::Online;
      escapes_ = 0;
      lastByte_ = now;
      reply(Result::Connect);
      return;
    case DialOutcome::Busy:
      goCommand();
      return reply(Result::Busy);
    case DialOutcome::NoAnswer:
      goCommand();
      return reply(Result::NoAnswer);
    case DialOutcome::BadAddress:
      goCommand();
      return reply(Result::Error);
    case DialOutcome::NoCarrier:
      goCommand();
      return reply(Result::NoCarrier);
  }
}

void HayesModem::carrierLost() {
  if (!carrier()) return;
  line_.hangUp();
  goCommand();
  reply(Result::NoCarrier);
}

void HayesModem::dtrDropped() {
  // Only &D2 and &D3 hang up on a DTR drop; &D0 and &D1 ignore it.
  if (dtrMode_ >= 2 && carrier()) carrierLost();
}

ModemConnector networkConnector() {
  return [](const std::string& address, int timeoutMs, DialOutcome* outcome) {
    platform::NetModemOptions o = remoteTerminalOptions(address);
    o.connectTimeoutMs = timeoutMs;
    platform::NetFailure failure = platform::NetFailure::None;
    platform::NetAddress a;
    // Program (Exec) addresses are refused before any connection attempt.
    if (!platform::parseNetAddress(address, &a) || a.kind == platform::NetKind::Exec) {
      *outcome = DialOutcome::BadAddress;
      return std::shared_ptr<platform::PortDevice>();
    }
    auto dev = platform::openNetModem(address, o, nullptr, &failure);
    switch (failure) {
      case platform::NetFailure::None:
        *outcome = dev ? DialOutcome::Connected : DialOutcome::NoCarrier;
        break;
      case platform::NetFailure::BadAddress:
        *outcome = DialOutcome::BadAddress;
        break;
      case platform::NetFailure::Refused:
        *outcome = DialOutcome::Busy;
        break;
      case platform::NetFailure::NoAnswer:
        *outcome = DialOutcome::NoAnswer;
        break;
      case platform::NetFailure::Other:
        *outcome = DialOutcome::NoCarrier;
        break;
    }
    return dev;
  };
}

namespace {

// The modem's state, shared with the dial threads (which may outlive the device).
struct ModemCore : ModemLine {
  // The core is itself the ModemLine its modem drives.
  explicit ModemCore(ModemConnector c) : connector(std::move(c)), modem(*this) {}

  void dial(const std::string& address, int timeoutSeconds) override {
    // Each dial takes a number; cancelDial, shutdown and later dials raise it, so a thread
    // finishing late sees a mismatch and gives up its device.
    unsigned gen = ++generation;
    // The thread holds only a weak pointer, so it never keeps the core alive; with the core gone
    // its device is shut down.
    std::weak_ptr<ModemCore> weak = self;
    ModemConnector connect = connector;
    // At least one second, even when S7 is 0.
    int ms = std::max(1, timeoutSeconds) * 1000;
    std::thread([weak, gen, connect, address, ms] {
      DialOutcome outcome = DialOutcome::NoCarrier;
      auto dev = connect(address, ms, &outcome);
      if (!dev && outcome == DialOutcome::Connected) outcome = DialOutcome::NoCarrier;
      auto core = weak.lock();
      bool taken = false;
      if (core) {
        std::lock_guard<std::mutex> g(core->mutex);
        if (gen == core->generation && !core->down) {
          if (dev && outcome == DialOutcome::Connected) {
            core->conn = dev;
            taken = true;
          }
          core->modem.dialDone(outcome, platform::clock().now());
          // Wakes pollers so the result text is read.
          core->signalOutput();
        }
      }
      // A device not handed to the core is shut down outside the lock.
      if (dev && !taken) dev->shutdown();
    }).detach();
  }
  // The running thread is not stopped; its result is dropped when it arrives.
  void cancelDial() override { ++generation; }
  void hangUp() override {
    if (conn) conn->shutdown();
    conn.reset();
  }
  void send(const std::uint8_t* p, std::size_t n) override {
    // Only queued; BuiltInModem::write sends it outside the mutex.
    pending.insert(pending.end(), p, p + n);
  }

  // Raises or clears the ready signal to match the output queue (mutex held).
  void signalOutput() {
    if (modem.output().empty())
      ready.clear();
    else
      ready.raise();
  }
  // Time passes and the connection is looked at (mutex held).
  void look() {
    modem.tick(platform::clock().now());
    if (modem.carrier() && (!conn || !conn->connected())) modem.carrierLost();
  }

  // Set by BuiltInModem right after construction; dial needs it.
  std::weak_ptr<ModemCore> self;
  ModemConnector connector;
  std::mutex mutex;
  HayesModem modem;
  std::shared_ptr<platform::PortDevice> conn;
  std::vector<std::uint8_t> pending;
  platform::ReadySignal ready;
  unsigned generation = 0;
  // Once set, every device call fails or is empty and dial results are dropped.
  bool down = false;
};

class BuiltInModem : public platform::PortDevice {
 public:
  explicit BuiltInModem(ModemConnector connector)
      : core_(std::make_shared<ModemCore>(std::move(connector))) {
    core_->self = core_;
  }
  ~BuiltInModem() override { shutdown(); }

  // While online with no text queued, callers poll the connection itself; otherwise the ready
  // signal.
  int pollHandle() const override {
    std::lock_guard<std::mutex> g(core_->mutex);
    if (core_->down) return -1;
    if (core_->modem.output().empty() && core_->modem.mode() == HayesModem::Mode::Online &&
        core_->conn)
      return core_->conn->pollHandle();
    return core_->ready.handle();
  }

  long available() override {
    std::lock_guard<std::mutex> g(core_->mutex);
    if (core_->down) return -1;
    core_->look();
    long c = 0;
    if (core_->modem.mode() == HayesModem::Mode::Online && core_->conn) {
      c = core_->conn->available();
      // A negative count is a lost connection: NO CARRIER is queued instead.
      if (c < 0) {
        core_->modem.carrierLost();
        c = 0;
      }
    }
    core_->signalOutput();
    return static_cast<long>(core_->modem.output().size()) + c;
  }

  // Modem text first, then connection data; on a read error the NO CARRIER text joins the same
  // read.
  long read(std::uint8_t* dst, std::size_t n) override {
    std::lock_guard<std::mutex> g(core_->mutex);
    if (core_->down) return -1;
    core_->look();
    std::size_t got = core_->modem.takeOutput(dst, n);
    if (got < n && core_->modem.mode() == HayesModem::Mode::Online && core_->conn) {
      long r = core_->conn->read(dst + got, n - got);
      if (r < 0) {
        core_->modem.carrierLost();
        got += core_->modem.takeOutput(dst + got, n - got);
      } else {
        got += static_cast<std::size_t>(r);
      }
    }
    core_->signalOutput();
    return static_cast<long>(got);
  }

  long write(const std::uint8_t* src, std::size_t n) override {
    // Keeps writes in order, since the connection write happens after the core mutex is released.
    std::lock_guard<std::mutex> w(writeMutex_);
    std::vector<std::uint8_t> out;
    std::shared_ptr<platform::PortDevice> conn;
    {
      std::lock_guard<std::mutex> g(core_->mutex);
      if (core_->down) return -1;
      core_->look();
      core_->modem.fromTerminal(src, n, platform::clock().now());
      out.swap(core_->pending);
      conn = core_->conn;
      core_->signalOutput();
    }
    // Outside the core mutex so a slow connection does not block readers or dial threads.
    if (!out.empty() && conn) conn->write(out.data(), out.size());
    // Reports all n bytes as taken: the modem consumed them.
    return static_cast<long>(n);
  }

  bool connected() override {
    std::lock_guard<std::mutex> g(core_->mutex);
    if (core_->down) return false;
    core_->look();
    core_->signalOutput();
    return core_->modem.carrier();
  }

  void shutdown() override {
    std::lock_guard<std::mutex> g(core_->mutex);
    // A second shutdown does nothing.
    if (core_->down) return;
    core_->down = true;
    ++core_->generation;
    core_->hangUp();
  }

  void setLine(const platform::LineSettings& s) override {
    std::lock_guard<std::mutex> g(core_->mutex);
    // Only the speed is used, for CONNECT results.
    core_->modem.setSpeed(s.speed);
  }

  void setDtr(bool on) override {
    std::lock_guard<std::mutex> g(core_->mutex);
    if (!on) core_->modem.dtrDropped();
    core_->signalOutput();
  }

  int modemSignals() override {
    std::lock_guard<std::mutex> g(core_->mutex);
    core_->look();
    core_->signalOutput();
    // CTS and DSR always show; DCD follows carrier().
    return platform::kSignalCts | platform::kSignalDsr |
           (core_->modem.carrier() ? platform::kSignalDcd : 0);
  }

  void flushInput() override {
    std::lock_guard<std::mutex> g(core_->mutex);
    // Empties both the queued modem text and the connection's input.
    core_->modem.clearOutput();
    if (core_->conn) core_->conn->flushInput();
    core_->signalOutput();
  }

  void setWindowSize(int cols, int rows) override {
    std::lock_guard<std::mutex> g(core_->mutex);
    if (core_->conn) core_->conn->setWindowSize(cols, rows);
  }

 private:
  std::shared_ptr<ModemCore> core_;
  std::mutex writeMutex_;
};

}  // namespace

std::shared_ptr<platform::PortDevice> makeBuiltInModem(ModemConnector connector) {
  // Without a connector, dials go out over the network.
  return std::make_shared<BuiltInModem>(connector ? std::move(connector) : networkConnector());
}

}  // namespace comm
