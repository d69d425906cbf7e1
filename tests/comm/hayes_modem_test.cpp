// The built-in network modem: the command interpreter fed bytes on explicit times, and the
// whole device behind the port against a real local TCP listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_port.h"
#include "comm/hayes_modem.h"
#include "comm/receive_buffer.h"
#include "config/config_record.h"
#include "fakes.h"

namespace {

using comm::DialOutcome;
using comm::HayesModem;
using Mode = HayesModem::Mode;
using platform::Millis;

// The line behind the modem: records what the modem asked for.
struct FakeLine : comm::ModemLine {
  // Nothing is connected: the address and timeout are only stored for the tests to check.
  void dial(const std::string& address, int timeoutSeconds) override {
    dials.push_back(address);
    timeout = timeoutSeconds;
  }
  void cancelDial() override { ++cancels; }
  void hangUp() override { ++hangUps; }
  void send(const std::uint8_t* p, std::size_t n) override { sent.append(p, p + n); }
  std::vector<std::string> dials;
  int timeout = -1;
  int cancels = 0;
  int hangUps = 0;
  std::string sent;
};

// The modem only sees time through the explicit `now`, so timers fire only when wait() advances it
// and calls tick.
struct ModemFixture : ::testing::Test {
  FakeLine line;
  HayesModem modem{line};
  platform::TimePoint now{};

  // Types text at the current time and returns (and takes) what the modem answered.
  std::string type(const std::string& s) {
    // Replies pile up in the modem's output until take clears it, so each call returns only what
    // this text produced.
    modem.fromTerminal(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), now);
    return take();
  }
  std::string take() {
    std::string out = modem.output();
    modem.clearOutput();
    return out;
  }
  // This is how the S7 dial timeout and the escape guard time are made to expire.
  void wait(long ms) {
    now += Millis(ms);
    modem.tick(now);
  }
  // Dials and connects.
  void connect() {
    // dialDone stands in for the line answering; take throws away the CONNECT text.
    type("ATDT127.0.0.1:2323\r");
    modem.dialDone(DialOutcome::Connected, now);
    take();
  }
};

// Echo is on by default, so each answer starts with the typed line, followed by CR LF, the result
// and CR LF.
TEST_F(ModemFixture, CommandsAnswerOkOrError) {
  struct Case {
    const char* typed;
    const char* answer;
  } cases[] = {
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"at\r", "at\r\r\nOK\r\n"},
      {"ATZ\r", "ATZ\r\r\nOK\r\n"},
      {"AT&F\r", "AT&F\r\r\nOK\r\n"},
      {"ATE1V1Q0X4&C1&D2 M0L0\r", "ATE1V1Q0X4&C1&D2 M0L0\r\r\nOK\r\n"},
      {"ATH\r", "ATH\r\r\nOK\r\n"},
      {"ATH0\r", "ATH0\r\r\nOK\r\n"},
      {"ATS0=1S12=25\r", "ATS0=1S12=25\r\r\nOK\r\n"},
      {"ATS7?\r", "ATS7?\r\r\n050\r\n\r\nOK\r\n"},
      {"ATI\r", "ATI\r\r\nQuixmere Communications network modem\r\n\r\nOK\r\n"},
      {"ATO\r", "ATO\r\r\nERROR\r\n"},  // not connected
      {"ATY\r", "ATY\r\r\nERROR\r\n"},
      {"ATE2\r", "ATE2\r\r\nERROR\r\n"},
      {"ATS99=1\r", "ATS99=1\r\r\nERROR\r\n"},
      {"ATS7=300\r", "ATS7=300\r\r\nERROR\r\n"},
      {"ATD\r", "ATD\r\r\nERROR\r\n"},                      // no address
      {"ATDTexec:sh\r", "ATDTexec:sh\r\r\nERROR\r\n"},      // a dial string never runs a program
      {"ATDThost:port\r", "ATDThost:port\r\r\nERROR\r\n"},  // not a port number
      {"\r", "\r"},                                         // an empty line says nothing
      {"hello\r", "hello\r"},                               // not a command
      {"ATX\b\r", "ATX\b\r\r\nOK\r\n"},                     // backspace edits the line
  };
  // Every case must leave the modem in command mode, and none may start a dial.
  for (const auto& c : cases) {
    EXPECT_EQ(type(c.typed), c.answer) << c.typed;
    EXPECT_EQ(modem.mode(), Mode::Command) << c.typed;
  }
  EXPECT_TRUE(line.dials.empty());
}

TEST_F(ModemFixture, EchoVerboseQuietAndRegisters) {
  EXPECT_EQ(type("ATE0\r"), "ATE0\r\r\nOK\r\n");
  // With V0, results become numeric codes ended by CR alone: OK is 0 and the error from the bad Q9
  // is 4.
  EXPECT_EQ(type("ATV0\r"), "0\r");
  EXPECT_EQ(type("ATQ9\r"), "4\r");
  EXPECT_EQ(type("ATQ1\r"), "");
  // Q1 hides the result codes, but a register query still prints its three-digit value.
  EXPECT_EQ(type("ATS12=10S12?\r"), "\r\n010\r\n");  // information text even when quiet
  EXPECT_EQ(modem.reg(12), 10);
  // Echo was still off when this line was typed, so it is not echoed; ATZ resets S12 to 50.
  EXPECT_EQ(type("ATZ\r"), "\r\nOK\r\n");  // the factory profile again (echo on after it)
  EXPECT_EQ(modem.reg(12), 50);
  // A/ repeats the last command (ATE0) at once, with no CR needed.
  EXPECT_EQ(type("ATE0\rA/"), "ATE0\r\r\nOK\r\n\r\nOK\r\n");  // A/ repeats at once
}

TEST_F(ModemFixture, OverlongCommandIsAnError) {
  // A 302-character command gives ERROR, and the modem then accepts the next command normally.
  std::string line = "AT" + std::string(300, 'E') + "\r";
  EXPECT_EQ(type(line), line + "\r\nERROR\r\n");
  EXPECT_EQ(type("AT\r"), "AT\r\r\nOK\r\n");
}

// Lower case, spaces after D, D with or without T or P, a trailing ';' and an E0 before D all give
// the bare address.
TEST_F(ModemFixture, DialStringsBecomeAddresses) {
  struct Case {
    const char* typed;
    const char* address;
  } cases[] = {
      {"ATDT127.0.0.1:2323\r", "127.0.0.1:2323"},
      {"ATDP bbs.example.org\r", "bbs.example.org"},
      {"atdttelnet://bbs.example.org:2323;\r", "telnet://bbs.example.org:2323"},
      {"ATD raw://10.0.0.1:6400\r", "raw://10.0.0.1:6400"},
      {"ATE0DT/run/modem.sock\r", "/run/modem.sock"},
  };
  for (const auto& c : cases) {
    type(c.typed);
    ASSERT_EQ(modem.mode(), Mode::Dialing) << c.typed;
    EXPECT_EQ(line.dials.back(), c.address);
    // 50 is the factory S7, handed to the line in seconds.
    EXPECT_EQ(line.timeout, 50);
    modem.dialDone(DialOutcome::NoAnswer, now);
    // Each case ends its dial and resets, so the next case starts in command mode.
    type("ATZ\r");
  }
}

TEST_F(ModemFixture, DialOutcomesGiveTheirResults) {
  struct Case {
    DialOutcome outcome;
    const char* answer;
  } cases[] = {
      {DialOutcome::Connected, "\r\nCONNECT 38400\r\n"}, {DialOutcome::Busy, "\r\nBUSY\r\n"},
      {DialOutcome::NoAnswer, "\r\nNO ANSWER\r\n"},      {DialOutcome::BadAddress, "\r\nERROR\r\n"},
      {DialOutcome::NoCarrier, "\r\nNO CARRIER\r\n"},
  };
  for (const auto& c : cases) {
    type("ATDTbbs.example:23\r");
    modem.dialDone(c.outcome, now);
    EXPECT_EQ(take(), c.answer);
    // Only a connected outcome raises carrier; carrierLost clears the state for the next case.
    EXPECT_EQ(modem.carrier(), c.outcome == DialOutcome::Connected);
    modem.carrierLost();
    take();
  }
  modem.setSpeed(115200);
  type("ATV0DTbbs.example:23\r");
  modem.dialDone(DialOutcome::Connected, now);
  // With V0 the connect result is numeric code 1, so the speed just set does not appear in it.
  EXPECT_EQ(take(), "1\r");
  // Once online, a second outcome neither prints anything nor leaves online mode.
  modem.dialDone(DialOutcome::Busy, now);  // a late outcome changes nothing
  EXPECT_EQ(take(), "");
  EXPECT_EQ(modem.mode(), Mode::Online);
}

TEST_F(ModemFixture, NoAnswerAfterS7SecondsAndAKeyAbandonsTheDial) {
  type("ATS7=30DTbbs.example:23\r");
  EXPECT_EQ(line.timeout, 30);
  // S7=30 gives up at 30000 ms exactly, not at 29999, and then cancels the dial on the line.
  wait(29999);
  EXPECT_EQ(modem.mode(), Mode::Dialing);
  wait(1);
  EXPECT_EQ(take(), "\r\nNO ANSWER\r\n");
  EXPECT_EQ(line.cancels, 1);
  modem.dialDone(DialOutcome::Connected, now);  // too late: not taken
  EXPECT_FALSE(modem.carrier());

  type("ATDTbbs.example:23\r");
  // Any byte typed while dialing, here a CR, abandons the dial with NO CARRIER and a second
  // cancel.
  EXPECT_EQ(type("\r"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(line.cancels, 2);
  EXPECT_EQ(modem.mode(), Mode::Command);
}

TEST_F(ModemFixture, OnlineBytesPassUnchanged) {
  connect();
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Online, every one of the 256 byte values, "ATH\r" included, goes to the line unchanged and
  // nothing comes back.
  EXPECT_EQ(type(all + "ATH\r"), "");
  EXPECT_EQ(line.sent, all + "ATH\r");
  EXPECT_EQ(modem.mode(), Mode::Online);
}

// The default guard is 1000 ms: 50 fiftieths of a second in S12. OK appears when the full second
// after "+++" has passed, not one millisecond before.
TEST_F(ModemFixture, EscapeNeedsTheGuardTimeOnBothSides) {
  connect();
  wait(1000);
  type("+++");
  wait(999);
  EXPECT_EQ(modem.mode(), Mode::Online);
  wait(1);
  EXPECT_EQ(take(), "\r\nOK\r\n");
  EXPECT_EQ(modem.mode(), Mode::OnlineCommand);
  EXPECT_EQ(line.sent, "+++");  // the escape went out as data, as a modem's does
  EXPECT_EQ(type("ATO\r"), "ATO\r\r\nCONNECT 38400\r\n");
  EXPECT_EQ(modem.mode(), Mode::Online);

  // No quiet before, a fourth '+', a byte in the guard after, a pause between: all data.
  struct Case {
    std::vector<std::pair<long, std::string>> steps;  // wait, then type
  } cases[] = {
      {{{100, "+++"}}},
      {{{1000, "++++"}}},
      {{{1000, "+++"}, {500, "x"}}},
      {{{1000, "++"}, {1200, "+"}}},
  };
  for (const auto& c : cases) {
    for (const auto& [ms, s] : c.steps) {
      wait(ms);
      type(s);
    }
    // 3000 ms is longer than any guard, so a missed escape has had every chance to take effect.
    wait(3000);
    EXPECT_EQ(modem.mode(), Mode::Online);
    EXPECT_EQ(take(), "");
  }
  // A shorter guard (S12 in fiftieths) is honoured.
  modem.fromTerminal(reinterpret_cast<const std::uint8_t*>("x"), 1, now);
  wait(3000);
  type("+++");
  wait(1000);
  type("ATS12=5\r");
  take();
  type("ATO\r");
  wait(100);
  type("+++");
  wait(100);
  EXPECT_EQ(take(), "\r\nOK\r\n");
}

TEST_F(ModemFixture, HangUpAndCarrierLoss) {
  connect();
  wait(1000);
  type("+++");
  wait(1000);
  take();
  // Hanging up from online command mode goes to the line, and ATO then fails because there is no
  // carrier.
  EXPECT_EQ(type("ATH0\r"), "ATH0\r\r\nOK\r\n");
  EXPECT_EQ(line.hangUps, 1);
  EXPECT_FALSE(modem.carrier());
  EXPECT_EQ(type("ATO\r"), "ATO\r\r\nERROR\r\n");

  connect();
  modem.carrierLost();
  // Carrier lost while online gives NO CARRIER and a return to command mode.
  EXPECT_EQ(take(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(modem.mode(), Mode::Command);

  connect();
  modem.dtrDropped();  // &D0: DTR is ignored
  EXPECT_TRUE(modem.carrier());
  wait(1000);
  type("+++");
  wait(1000);
  // &D2 makes the next DTR drop hang up; the O goes back online first.
  type("AT&D2O\r");
  modem.dtrDropped();
  EXPECT_FALSE(modem.carrier());
}

// The whole device behind the port: a real TCP listener as the remote side.
class Listener {
 public:
  // The port number is left 0, so the system picks a free loopback port, which getsockname
  // reports.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  int port() const { return port_; }
  // The accepted socket is kept so the destructor closes it.
  int accept() { return peer_ = ::accept(fd_, nullptr, nullptr); }
  void closeListener() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

// An empty pipe name on the pipe port gives the built-in modem, as the first test asserts. The
// receive buffer polls the port in the background until TearDown stops it, before the port is
// closed.
struct DeviceFixture : ::testing::Test {
  void SetUp() override {
    config::cfg.port.pipeName[0] = 0;
    config::cfg.port.rtsCts = 0;
    port.AttachReceiveBuffer(&rb);
    port.Open(comm::kPortPipe, 19200, 0, 8, 1);
    rb.StartPortPoll();
  }
  void TearDown() override {
    rb.StopPortPoll();
    port.Close();
  }
  void send(const std::string& s) { port.SendBlock(s.data(), static_cast<int>(s.size())); }
  // Reads until the text has come (at most 5 s).
  std::string until(const std::string& what) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
      int b = rb.ReadByte(Millis(100));
      if (b >= 0) got.push_back(static_cast<char>(b));
    }
    return got;
  }
  comm::CommPort port;
  comm::ReceiveBuffer rb{port};
};

TEST_F(DeviceFixture, DialsATcpListenerPassesBytesAndHangsUp) {
  ASSERT_TRUE(port.IsBuiltInModem());
  EXPECT_FALSE(port.IsPipe());
  EXPECT_EQ(port.OpenPort(), comm::kPortPipe);
  // Bit 0x80 is clear before any call and set once connected.
  EXPECT_EQ(port.ModemStatus() & 0x80, 0);
  send("AT\r");
  EXPECT_NE(until("OK\r\n").find("AT\r\r\nOK\r\n"), std::string::npos);

  Listener listener;
  // S12=5 shortens the guard to 100 ms for the escape later on. CONNECT reports 19200, the speed
  // the port was opened at.
  send("ATS12=5DTraw://127.0.0.1:" + std::to_string(listener.port()) + "\r");
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  EXPECT_NE(until("CONNECT 19200\r\n").find("\r\nCONNECT 19200\r\n"), std::string::npos);
  EXPECT_EQ(port.ModemStatus() & 0x80, 0x80);

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  send(all);
  std::string got;
  char buf[512];
  // TCP may split the data, so the peer's socket is read until all 256 bytes have arrived.
  while (got.size() < all.size()) {
    ssize_t r = ::read(peer, buf, sizeof buf);
    ASSERT_GT(r, 0);
    got.append(buf, static_cast<std::size_t>(r));
  }
  EXPECT_EQ(got, all);
  ASSERT_EQ(::write(peer, all.data(), all.size()), 256);
  // Waits for the last six bytes, then compares everything received.
  EXPECT_EQ(until(all.substr(250)), all);

  // Escape with the 100 ms guard, hang up, and the modem answers again.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  send("+++");
  EXPECT_NE(until("OK\r\n").find("OK"), std::string::npos);
  send("ATH0\r");
  EXPECT_NE(until("OK\r\n").find("ATH0\r\r\nOK"), std::string::npos);
  EXPECT_EQ(port.ModemStatus() & 0x80, 0);
  // The peer gets the escape as 3 bytes of data, then end of file from the hang-up.
  EXPECT_EQ(::read(peer, buf, sizeof buf), 3);  // "+++" then the end of the connection
  EXPECT_EQ(::read(peer, buf, sizeof buf), 0);

  // The port stays the same modem when it is opened again (as the dial loop does).
  port.Open(comm::kPortPipe, 2400, 0, 8, 1);
  send("ATS12?\r");
  EXPECT_NE(until("OK\r\n").find("005"), std::string::npos);
}

TEST_F(DeviceFixture, RefusedIsBusyAndADroppedCallIsNoCarrier) {
  int port9;
  {
    // The listener closes at the end of this block, so dialing its old port is refused, which the
    // modem reports as BUSY.
    Listener gone;
    port9 = gone.port();
  }
  send("ATDT127.0.0.1:" + std::to_string(port9) + "\r");
  EXPECT_NE(until("BUSY\r\n").find("\r\nBUSY\r\n"), std::string::npos);

  Listener listener;
  send("ATDTraw://127.0.0.1:" + std::to_string(listener.port()) + "\r");
  int peer = listener.accept();
  EXPECT_NE(until("CONNECT 19200\r\n").find("CONNECT"), std::string::npos);
  ::shutdown(peer, SHUT_RDWR);
  EXPECT_NE(until("NO CARRIER\r\n").find("\r\nNO CARRIER\r\n"), std::string::npos);
  EXPECT_EQ(port.ModemStatus() & 0x80, 0);
  send("AT\r");
  EXPECT_NE(until("OK\r\n").find("OK"), std::string::npos);
}

TEST(BuiltInModem, DeviceDialsThroughItsConnector) {
  commtest::FakeClockScope clock;
  auto fake = std::make_shared<commtest::FakeDevice>();
  std::string dialed;
  auto modem =
      comm::makeBuiltInModem([&](const std::string& address, int timeoutMs, DialOutcome* outcome) {
        dialed = address + "/" + std::to_string(timeoutMs);
        *outcome = DialOutcome::Connected;
        return fake;
      });
  auto write = [&](const std::string& s) {
    modem->write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  auto readAll = [&] {
    std::string s;
    std::uint8_t buf[256];
    // Up to 200 reads with 5 ms sleeps, about 1 s in all, stopping once text containing CONNECT
    // ends with a newline.
    for (int i = 0; i < 200; ++i) {
      long n = modem->read(buf, sizeof buf);
      s.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
      if (s.find("CONNECT") != std::string::npos && s.back() == '\n') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return s;
  };
  write("ATE0S7=5DTbbs.example\r");
  // E0 only affects later input, so this command line itself is still echoed.
  EXPECT_EQ(readAll(), "ATE0S7=5DTbbs.example\r\r\nCONNECT 38400\r\n");
  EXPECT_EQ(dialed, "bbs.example/5000");
  EXPECT_TRUE(modem->connected());
  fake->queue("hello");
  std::uint8_t buf[16];
  EXPECT_EQ(modem->available(), 5);
  EXPECT_EQ(modem->read(buf, sizeof buf), 5);
  write("hi");
  EXPECT_EQ(fake->output(), "hi");
  fake->gone = true;
  EXPECT_FALSE(modem->connected());
  // Once the device is gone, the next read returns the 14 bytes of the NO CARRIER result.
  EXPECT_EQ(modem->read(buf, sizeof buf), 14);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 14), "\r\nNO CARRIER\r\n");
}

}  // namespace
