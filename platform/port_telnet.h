// The telnet layer of the network modem: a byte state machine that takes what the server
// sends, hands back the plain data and the answers the option negotiation needs, and encodes
// what we send (IAC doubled, CR made unambiguous while not in binary mode). It knows nothing
// of sockets, so it can be fed bytes in a test.
//
// Options: BINARY, SGA and ECHO are accepted from the server; BINARY, SGA, TTYPE and NAWS are
// offered by us when asked; everything else is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptEcho = 1;
inline constexpr std::uint8_t kOptSga = 3;
inline constexpr std::uint8_t kOptTtype = 24;
inline constexpr std::uint8_t kOptNaws = 31;

inline constexpr std::uint8_t kTtypeIs = 0;
inline constexpr std::uint8_t kTtypeSend = 1;
}  // namespace telnet

// What the telnet layer tells the server about our terminal.
struct TelnetOptions {
  std::string termType = "ANSI";
  int cols = 80;
  int rows = 25;
};

class TelnetCodec {
 public:
  using Options = TelnetOptions;

  enum class State { Data, Cr, Iac, Will, Wont, Do, Dont, Sb, SbData, SbIac };
  // Where an option stands on one side (RFC 1143).
  enum class Side : std::uint8_t { No, Yes, WantYes, WantNo };

  explicit TelnetCodec(Options options = Options());

  // What we say first on a new connection: we offer and ask for BINARY, and ask for SGA.
  void start(std::vector<std::uint8_t>& reply);
  // Decodes n bytes from the server. Data bytes are stored in out (which may be in itself:
  // the data is never longer than the input); the count is returned. Negotiation answers
  // are appended to reply.
  std::size_t receive(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                      std::vector<std::uint8_t>& reply);
  // A new window size; when the window size option is in force, its subnegotiation is
  // appended to reply.
  void resize(int cols, int rows, std::vector<std::uint8_t>& reply);
  // Appends the line form of n data bytes to out.
  void encode(const std::uint8_t* in, std::size_t n, std::vector<std::uint8_t>& out) const;

  State state() const { return state_; }
  Side us(std::uint8_t option) const { return us_[option]; }
  Side him(std::uint8_t option) const { return him_[option]; }
  bool remoteEcho() const { return him_[telnet::kOptEcho] == Side::Yes; }
  bool binaryIn() const { return him_[telnet::kOptBinary] == Side::Yes; }
  bool binaryOut() const { return us_[telnet::kOptBinary] == Side::Yes; }

 private:
  // One function per state: takes a byte, may store data or answers, gives the next state.
  State onData(std::uint8_t b, std::uint8_t* out, std::size_t& n);
  State onCr(std::uint8_t b, std::uint8_t* out, std::size_t& n);
  State onIac(std::uint8_t b, std::uint8_t* out, std::size_t& n);
  State onSbData(std::uint8_t b);
  State onSbIac(std::uint8_t b);

  void gotWill(std::uint8_t opt);
  void gotWont(std::uint8_t opt);
  void gotDo(std::uint8_t opt);
  void gotDont(std::uint8_t opt);
  void gotSubnegotiation();
  void sendCommand(std::uint8_t cmd, std::uint8_t opt);
  void sendWindowSize();

  Options options_;
  State state_ = State::Data;
  std::array<Side, 256> us_{};
  std::array<Side, 256> him_{};
  std::uint8_t sbOption_ = 0;
  std::vector<std::uint8_t> sb_;
  std::vector<std::uint8_t>* reply_ = nullptr;
};

}  // namespace platform
