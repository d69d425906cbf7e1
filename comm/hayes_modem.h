// The built-in network modem: port 9 with an empty connection address. A Hayes-style command
// interpreter that "dials" connection addresses (host, host:port, telnet://, raw://, a socket
// path) instead of phone numbers, so that the modem strings, the dial loop and scripts work as
// they do with a serial modem.
//
// HayesModem is the command interpreter alone: it takes the terminal's bytes with the time they
// came, answers in its output queue and asks a ModemLine to dial, hang up or pass data on.
// BuiltInModem wraps it as the port device, with the real connections behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/port_device.h"

namespace comm {

// How a dial ended.
enum class DialOutcome { Connected, Busy, NoAnswer, BadAddress, NoCarrier };

// What the command interpreter asks of the line behind it.
class ModemLine {
 public:
  virtual ~ModemLine() = default;
  // Starts connecting to address within timeoutSeconds; the answer comes through dialDone.
  virtual void dial(const std::string& address, int timeoutSeconds) = 0;
  // Abandons the dial in progress; its outcome is no longer wanted.
  virtual void cancelDial() = 0;
  // Ends the connection.
  virtual void hangUp() = 0;
  // Passes bytes on to the connection.
  virtual void send(const std::uint8_t* p, std::size_t n) = 0;
};

class HayesModem {
 public:
  enum class Mode { Command, Dialing, Online, OnlineCommand };
  // Result codes: the numeric form and the word form.
  enum class Result { Ok, Connect, Ring, NoCarrier, Error, NoDialTone, Busy, NoAnswer };
  static constexpr int kRegisters = 32;
  static constexpr std::size_t kMaxCommand = 255;

  explicit HayesModem(ModemLine& line);

  // Bytes from the terminal, arriving at time now.
  void fromTerminal(const std::uint8_t* p, std::size_t n, platform::TimePoint now);
  // Lets time pass: the guard time after an escape and the wait for carrier (S7).
  void tick(platform::TimePoint now);
  // The outcome of the dial this modem asked for.
  void dialDone(DialOutcome outcome, platform::TimePoint now);
  // The connection went away by itself.
  void carrierLost();
  // The terminal dropped DTR: hangs up under &D2 and &D3.
  void dtrDropped();
  // The terminal's speed, reported with CONNECT.
  void setSpeed(long bps) { speed_ = bps; }

  // Replies and echo waiting for the terminal.
  const std::string& output() const { return out_; }
  // Takes up to n bytes of the output.
  std::size_t takeOutput(std::uint8_t* dst, std::size_t n);
  void clearOutput() { out_.clear(); }

  Mode mode() const { return mode_; }
  bool carrier() const { return mode_ == Mode::Online || mode_ == Mode::OnlineCommand; }
  int reg(int n) const { return n >= 0 && n < kRegisters ? s_[n] : 0; }

 private:
  void commandByte(std::uint8_t b, platform::TimePoint now);
  // Runs one command line (with its "AT"); false when it ended in an error.
  void execute(const std::string& line, platform::TimePoint now);
  void reply(Result r);
  void text(const std::string& line);
  void resetProfile();
  void goCommand();

  ModemLine& line_;
  Mode mode_ = Mode::Command;
  int s_[kRegisters] = {};
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int dtrMode_ = 0;
  long speed_ = 38400;
  std::string out_;
  std::string cmd_;
  std::string lastCmd_;
  bool overflow_ = false;
  platform::TimePoint dialDeadline_{};
  // Escape detection online: the time of the last byte and the escape characters in a row.
  platform::TimePoint lastByte_{};
  int escapes_ = 0;
};

// Makes a connection: (address, time limit in ms, outcome) -> the device, or nullptr.
using ModemConnector = std::function<std::shared_ptr<platform::PortDevice>(
    const std::string& address, int timeoutMs, DialOutcome* outcome)>;

// The connector over the network modem's connections (telnet, raw TCP, Unix sockets; never a
// program: a dial string does not start commands).
ModemConnector networkConnector();

// The built-in modem as the port's device. Dials run on a thread of their own so that the
// terminal (and the dial loop's count-down) never wait for a connect.
std::shared_ptr<platform::PortDevice> makeBuiltInModem(ModemConnector connector = {});

}  // namespace comm
