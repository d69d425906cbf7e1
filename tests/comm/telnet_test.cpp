/*
 * Drives platform::TelnetCodec with hand-built telnet byte sequences and compares the data it
 * passes on with the replies it queues. receive takes input bytes, writes decoded data to an
 * output buffer and appends negotiation answers to a reply vector. The table test feeds each case
 * both in one call and one byte per call, so parser state that spans calls is covered too. Other
 * tests check the offers start makes and that their answers are not answered again, the escaping
 * encode does, and a window size of 255 sent escaped.
 */
#include "platform/port_telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TelnetCodec;
namespace t = platform::telnet;

// Each int is truncated to a char, so telnet command values above 127 end up as raw bytes.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

const std::string IAC = bytes({t::kIac});
// The three-byte negotiation form: IAC, command, option.
std::string cmd(int c, int opt) {
  return bytes({t::kIac, c, opt});
}

struct Decoded {
  std::string data, reply;
};

// Feeds in whole, or one byte per call.
Decoded feed(TelnetCodec& codec, const std::string& in, bool byteByByte) {
  Decoded d;
  std::vector<std::uint8_t> reply;
  // Decoded data goes here; it is sized one byte past the input.
  std::string out(in.size() + 1, '\0');
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  auto* i = reinterpret_cast<const std::uint8_t*>(in.data());
  if (byteByByte) {
    for (std::size_t k = 0; k < in.size(); ++k) {
      // One byte per call, so a command or subnegotiation split across calls has to be carried in
      // the codec's state; replies pile up in the one vector.
      std::size_t n = codec.receive(i + k, 1, o, reply);
      d.data.append(out.data(), n);
    }
  } else {
    // receive returns the number of data bytes it wrote to o.
    d.data.assign(out.data(), codec.receive(i, in.size(), o, reply));
  }
  d.reply.assign(reply.begin(), reply.end());
  return d;
}

TEST(TelnetCodec, ReceiveTable) {
  const std::string ttypeSend =
      bytes({t::kIac, t::kSb, t::kOptTtype, t::kTtypeSend, t::kIac, t::kSe});
  const std::string ttypeIs =
      bytes({t::kIac, t::kSb, t::kOptTtype, t::kTtypeIs}) + "ANSI" + bytes({t::kIac, t::kSe});
  const std::string naws = bytes({t::kIac, t::kSb, t::kOptNaws, 0, 80, 0, 25, t::kIac, t::kSe});
  struct Case {
    const char* what;
    std::string in, data, reply;
  };
  // Each case gives input, expected data and expected reply: for example WILL then WONT ECHO gives
  // DO then DONT, a DONT for an option never enabled is answered by nothing, and a terminal-type
  // SEND is answered only after DO TTYPE was agreed.
  const Case cases[] = {
      {"plain text", "hello", "hello", ""},
      {"doubled IAC is one 255", "a" + IAC + IAC + "b",
       "a\xFF"
       "b",
       ""},
      {"server echo accepted", cmd(t::kWill, t::kOptEcho), "", cmd(t::kDo, t::kOptEcho)},
      {"SGA and BINARY accepted", cmd(t::kWill, t::kOptSga) + cmd(t::kWill, t::kOptBinary), "",
       cmd(t::kDo, t::kOptSga) + cmd(t::kDo, t::kOptBinary)},
      {"unknown server option refused", cmd(t::kWill, 5), "", cmd(t::kDont, 5)},
      {"repeated WILL answered once", cmd(t::kWill, t::kOptEcho) + cmd(t::kWill, t::kOptEcho), "",
       cmd(t::kDo, t::kOptEcho)},
      {"WONT after WILL", cmd(t::kWill, t::kOptEcho) + cmd(t::kWont, t::kOptEcho), "",
       cmd(t::kDo, t::kOptEcho) + cmd(t::kDont, t::kOptEcho)},
      {"we do not echo", cmd(t::kDo, t::kOptEcho), "", cmd(t::kWont, t::kOptEcho)},
      {"unknown local option refused", cmd(t::kDo, 99), "", cmd(t::kWont, 99)},
      {"DONT for what we never did is quiet", cmd(t::kDont, 99), "", ""},
      {"terminal type", cmd(t::kDo, t::kOptTtype) + ttypeSend, "",
       cmd(t::kWill, t::kOptTtype) + ttypeIs},
      {"terminal type not agreed: no answer", ttypeSend, "", ""},
      {"window size", cmd(t::kDo, t::kOptNaws), "", cmd(t::kWill, t::kOptNaws) + naws},
      {"commands inside data vanish", "a" + bytes({t::kIac, t::kNop}) + "b" + bytes({t::kIac, 249}),
       "ab", ""},
      {"unknown subnegotiation with doubled IAC",
       "x" + bytes({t::kIac, t::kSb, 42, 1, t::kIac, t::kIac, 2, t::kIac, t::kSe}) + "y", "xy", ""},
      {"CR NUL is a bare CR, CR LF stays", std::string("a\r\0b\r\nc", 7), "a\rb\r\nc", ""},
      {"in binary mode NUL after CR is data", cmd(t::kWill, t::kOptBinary) + std::string("\r\0", 2),
       std::string("\r\0", 2), cmd(t::kDo, t::kOptBinary)},
  };
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      TelnetCodec codec;
      Decoded d = feed(codec, c.in, split);
      EXPECT_EQ(d.data, c.data) << c.what << (split ? " (byte by byte)" : "");
      EXPECT_EQ(d.reply, c.reply) << c.what << (split ? " (byte by byte)" : "");
      // After every case the parser is back in Data, so no input leaves it inside a command.
      EXPECT_EQ(codec.state(), TelnetCodec::State::Data) << c.what;
    }
  }
}

TEST(TelnetCodec, OurOffersAreNotAnsweredTwice) {
  TelnetCodec codec;
  std::vector<std::uint8_t> start;
  codec.start(start);
  EXPECT_EQ(std::string(start.begin(), start.end()),
            cmd(t::kWill, t::kOptBinary) + cmd(t::kDo, t::kOptBinary) + cmd(t::kDo, t::kOptSga));
  // The server agrees to our WILL BINARY, refuses DO BINARY and agrees to SGA.
  Decoded d = feed(
      codec, cmd(t::kDo, t::kOptBinary) + cmd(t::kWont, t::kOptBinary) + cmd(t::kWill, t::kOptSga),
      false);
  // Each server message answers one of our own offers, so nothing more is sent; the refused DO
  // BINARY leaves binaryIn false.
  EXPECT_EQ(d.reply, "");
  EXPECT_TRUE(codec.binaryOut());
  EXPECT_FALSE(codec.binaryIn());
  EXPECT_EQ(codec.him(t::kOptSga), TelnetCodec::Side::Yes);
}

TEST(TelnetCodec, EncodeDoublesIacAndMarksBareCr) {
  TelnetCodec codec;
  auto enc = [&](const std::string& s) {
    std::vector<std::uint8_t> out;
    codec.encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), out);
    return std::string(out.begin(), out.end());
  };
  EXPECT_EQ(enc("a\xFF"
                "b"),
            "a\xFF\xFF"
            "b");
  // A bare CR is followed by a NUL; CR LF is left as it is.
  EXPECT_EQ(enc("x\r"), std::string("x\r\0", 3));
  EXPECT_EQ(enc("x\r\n"), "x\r\n");
  std::vector<std::uint8_t> reply;
  std::string doBinary = cmd(t::kDo, t::kOptBinary);
  std::uint8_t scratch[8];
  // DO BINARY passed through receive turns on binary output, after which CR is sent without a NUL.
  codec.receive(reinterpret_cast<const std::uint8_t*>(doBinary.data()), 3, scratch, reply);
  EXPECT_EQ(enc("x\r\xFF"), "x\r\xFF\xFF") << "binary mode: CR goes alone, IAC still doubled";
}

TEST(TelnetCodec, WindowSizeOf255IsEscaped) {
  // 255 rows makes the row byte equal to IAC, so it must be doubled inside the subnegotiation.
  TelnetCodec codec(platform::TelnetOptions{"ANSI", 80, 255});
  Decoded d = feed(codec, cmd(t::kDo, t::kOptNaws), false);
  EXPECT_EQ(d.reply, cmd(t::kWill, t::kOptNaws) + bytes({t::kIac, t::kSb, t::kOptNaws, 0, 80, 0,
                                                         255, 255, t::kIac, t::kSe}));
}

}  // namespace
