// The framing layer: CRCs, headers and subpackets byte for byte, the escape rules, the header
// search and its noise budget, cancel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "test_links.h"
#include "xfer/crc.h"
#include "xfer/zmodem_frame.h"

using namespace xfer;
using xfertest::MemoryLink;
using xfertest::RecordingUi;

namespace {

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

struct FrameTest : ::testing::Test {
  platform::FakeClock clock;
  MemoryLink link;
  RecordingUi ui;
  ZmodemSession s{link, ui};
  void SetUp() override { platform::setClock(&clock); }
  void TearDown() override { platform::setClock(nullptr); }
};

// Encodes with one session and returns the bytes it sent.
template <typename F>
std::string encode(F&& f, bool crc32 = false, bool escapeAll = false) {
  MemoryLink l;
  RecordingUi u;
  ZmodemSession e(l, u);
  e.options.pauseMs = 0;
  e.crc32 = crc32;
  e.escapeAll = escapeAll;
  f(e);
  return l.sent;
}

}  // namespace

TEST(Crc, KnownVectors) {
  const std::string check = "123456789";
  EXPECT_EQ(crc16(bytes(check), 9), 0x31C3);
  EXPECT_EQ(crc32(bytes(check), 9), 0xCBF43926u);
  EXPECT_EQ(crc16(nullptr, 0), 0);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
  // A block followed by its complemented CRC-32 (low byte first) leaves the fixed residue.
  std::uint32_t c = crc32(bytes(check), 9);
  std::string framed = check;
  for (int i = 0; i < 4; ++i) framed += static_cast<char>(c >> (8 * i));
  EXPECT_EQ(crc32Run(bytes(framed), framed.size(), 0xFFFFFFFFu), kCrc32Residue);
}

// The eight-bytes-a-step runs against the byte-at-a-time registers, at every length and
// alignment around the step size, and split at every point (a running value carried over).
TEST(Crc, BlockRunsMatchByteSteps) {
  std::vector<std::uint8_t> data(300);
  std::uint32_t seed = 7;
  for (auto& b : data) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (std::size_t start = 0; start < 9; ++start) {
    for (std::size_t len = 0; len + start <= 40; ++len) {
      const std::uint8_t* p = data.data() + start;
      std::uint16_t aug = 0;
      std::uint32_t reg = 0xFFFFFFFFu;
      for (std::size_t i = 0; i < len; ++i) {
        aug = crc16Update(aug, p[i]);
        reg = crc32Update(reg, p[i]);
      }
      std::uint16_t check = crc16Update(crc16Update(aug, 0), 0);
      ASSERT_EQ(crc16Run(p, len, 0), check) << start << "/" << len;
      ASSERT_EQ(crc16(p, len), check);
      ASSERT_EQ(crc32Run(p, len, 0xFFFFFFFFu), reg);
      for (std::size_t cut = 0; cut <= len; ++cut) {
        ASSERT_EQ(crc16Run(p + cut, len - cut, crc16Run(p, cut, 0)), check);
        ASSERT_EQ(crc32Run(p + cut, len - cut, crc32Run(p, cut, 0xFFFFFFFFu)), reg);
      }
      // A block followed by its check (high byte first) runs to 0.
      std::vector<std::uint8_t> framed(p, p + len);
      framed.push_back(static_cast<std::uint8_t>(check >> 8));
      framed.push_back(static_cast<std::uint8_t>(check));
      ASSERT_EQ(crc16Run(framed.data(), framed.size(), 0), 0);
    }
  }
  // The long block of a real subpacket.
  std::uint32_t reg = 0xFFFFFFFFu;
  for (auto b : data) reg = crc32Update(reg, b);
  EXPECT_EQ(crc32Run(data.data(), data.size(), 0xFFFFFFFFu), reg);
}

TEST_F(FrameTest, HeadersCapturedFromLrzsz) {
  // ZRQINIT and ZSINIT (with escape request and a one-byte attention string) as sz sends them.
  link.feed(
      std::string("rz\r**\x18"
                  "B00000000000000\r\x8a\x11",
                  22));
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ZRQINIT);
  link.feed(
      std::string("**\x18"
                  "B02000000400c47\r\x8a\x11\x18@\x18k\xdd\xcd\x11",
                  27));
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ZSINIT);
  EXPECT_EQ(s.rxHeader[ZF0], 0x40);
  EXPECT_EQ(s.rxFrameInd, 'B');
  std::uint8_t buf[32];
  EXPECT_EQ(s.zReceiveData(buf, 32), GOTCRCW);
  EXPECT_EQ(s.rxCount, 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(s.errorCount, 0);
}

TEST_F(FrameTest, HexHeaderLineEnd) {
  std::uint8_t h[4] = {1, 2, 3, 4};
  std::string hdr = encode([&](ZmodemSession& e) { e.zSendHexHeader(ZRPOS, h); });
  EXPECT_EQ(hdr.substr(0, 4),
            "**\x18"
            "B");
  EXPECT_EQ(hdr.substr(4, 10), "0901020304");
  EXPECT_EQ(hdr.substr(18), "\r\n\x11");
  // CR LF after the header are both consumed; other text loses only one byte.
  link.feed(hdr.substr(0, 20) + "XY");
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ZRPOS);
  EXPECT_EQ(s.rxPos, 0x04030201u);
  EXPECT_EQ(link.input.size(), 2u);
  link.input.clear();
  link.feed(hdr.substr(0, 18) + "XY");
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ZRPOS);
  EXPECT_EQ(std::string(link.input.begin(), link.input.end()), "Y");
  // ZFIN and ZACK go without the trailing XON.
  EXPECT_EQ(encode([&](ZmodemSession& e) { e.zSendHexHeader(ZACK, h); }).back(), '\n');
}

TEST_F(FrameTest, EveryHeaderFormRoundTripsAndCatchesOneBadByte) {
  struct Case {
    const char* label;
    int form;  // 0 hex, 1 binary CRC-16, 2 binary CRC-32
    int ind;
  };
  const Case cases[] = {{"hex", 0, 'B'}, {"bin16", 1, 'A'}, {"bin32", 2, 'C'}};
  // Header bytes that need escapes: ZDLE, XON, 0x91.
  std::uint8_t h[4] = {0x18, 0x11, 0x91, 0xFF};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string wire = encode(
        [&](ZmodemSession& e) {
          if (c.form == 0)
            e.zSendHexHeader(ZDATA, h);
          else
            e.zSendBinHeader(ZDATA, h);
        },
        c.form == 2);
    link.input.clear();
    link.feed(wire);
    ASSERT_EQ(s.zGetHeader(s.rxHeader), ZDATA);
    EXPECT_EQ(s.rxFrameInd, c.ind);
    EXPECT_EQ(0, memcmp(s.rxHeader, h, 4));
    // The same with one byte of the body changed (the character after the frame indicator).
    std::string bad = wire;
    std::size_t at = bad.find(static_cast<char>(c.ind)) + 3;
    bad[at] = bad[at] == '0' ? '1' : static_cast<char>(bad[at] ^ 0x01);
    link.input.clear();
    link.feed(bad);
    int before = s.errorCount;
    EXPECT_EQ(s.zGetHeader(s.rxHeader), ERROR);
    EXPECT_EQ(s.errorCount, before + 1);
    EXPECT_TRUE(ui.sawError("CRC mismatch"));
  }
}

TEST_F(FrameTest, UpperCaseHexIsAnError) {
  link.feed(
      "**\x18"
      "B0A00000000ABCD\r\n");
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ERROR);
}

TEST_F(FrameTest, SubpacketsRoundTripEveryByteInEveryForm) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  all += "@\r@\x8d";  // CR after an at sign
  // Read a byte at a time, and in runs straight from what the link holds.
  for (bool hold : {false, true})
    for (bool crc32 : {false, true}) {
      for (bool escapeAll : {false, true}) {
        for (std::uint8_t end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
          SCOPED_TRACE(::testing::Message() << "hold " << hold << " crc32 " << crc32
                                            << " escapeAll " << escapeAll << " end " << end);
          link.holdInput = hold;
          std::string wire = encode(
              [&](ZmodemSession& e) { e.zSendData(bytes(all), static_cast<int>(all.size()), end); },
              crc32, escapeAll);
          if (escapeAll) {
            for (unsigned char ch : wire.substr(0, wire.size() - 1))
              EXPECT_TRUE(ch == ZDLE || ((ch & 0x60) != 0 && (ch & 0x7F) != 0x7F)) << int(ch);
          }
          link.purgeInput();
          link.feed(wire);
          s.rxFrameInd = crc32 ? 'C' : 'A';
          std::uint8_t buf[1024];
          ASSERT_EQ(s.zReceiveData(buf, 1024), 0x100 | end);
          ASSERT_EQ(s.rxCount, static_cast<int>(all.size()));
          EXPECT_EQ(0, memcmp(buf, all.data(), all.size()));
        }
      }
    }
}

TEST_F(FrameTest, EscapeRules) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x10\x11\x13\x18", "\x18P\x18Q\x18S\x18X"},
      {"\x90\x91\x93\x98", "\x18\xd0\x18\xd1\x18\xd3\x18\xd8"},
      {"@\r", "@\x18M"},
      {"A\r", "A\r"},
      {"\xc0\x8d", "\xc0\x18\xcd"},
      {"\x01\x7f\xff", "\x01\x7f\xff"},  // nothing else is escaped by default
  };
  for (const auto& c : cases) {
    std::string wire = encode([&](ZmodemSession& e) {
      for (char ch : c.in) e.zSendEscapedByte(static_cast<std::uint8_t>(ch));
    });
    EXPECT_EQ(wire, c.out);
  }
}

TEST_F(FrameTest, SubpacketFaults) {
  struct Case {
    const char* label;
    std::string wire;
    int result;
  };
  std::string good = encode([](ZmodemSession& e) { e.zSendData(bytes("abc"), 3, ZCRCW); });
  std::string badCrc = good;
  badCrc[1] = 'x';
  const Case cases[] = {
      {"good", good, GOTCRCW},
      {"bad CRC", badCrc, ERROR},
      {"bad escape", "ab\x18z", ERROR},
      {"five CANs", "ab\x18\x18\x18\x18\x18", ZCAN},
      {"four CANs then a byte", "\x18\x18\x18\x18Q" + good.substr(3), ERROR},
      {"time-out", "abc", TIMEOUT},
  };
  for (bool hold : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.label << (hold ? " (held)" : ""));
      link.holdInput = hold;
      link.purgeInput();
      link.feed(c.wire);
      s.rxFrameInd = 'A';
      std::uint8_t buf[64];
      EXPECT_EQ(s.zReceiveData(buf, 64), c.result);
    }
  }
  link.holdInput = false;
  // Four CANs after the ZDLE... read as the escape of the byte that follows.
  link.input.clear();
  link.feed("\x18\x18\x18\x18Q");
  EXPECT_EQ(s.zReadEscaped(), 0x11);
  EXPECT_TRUE(ui.sawStatus("Got CANned"));
}

TEST_F(FrameTest, LongPacketStopsAtTheBuffer) {
  std::string data(1025, 'x');
  for (bool hold : {false, true}) {
    link.holdInput = hold;
    link.purgeInput();
    link.feed(encode([&](ZmodemSession& e) { e.zSendData(bytes(data), 1025, ZCRCE); }));
    s.rxFrameInd = 'A';
    std::uint8_t buf[1030];
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(s.zReceiveData(buf, 1024), ERROR);
    EXPECT_TRUE(ui.sawStatus("Long packet"));
    EXPECT_EQ(buf[1024], 0xEE);
  }
}

TEST_F(FrameTest, GarbageBudgetIsTwiceTheSpeed) {
  std::uint8_t h[4] = {};
  std::string hdr = encode([&](ZmodemSession& e) { e.zSendHexHeader(ZRINIT, h); });
  s.speed = 2400;
  link.feed(std::string(4800, 'g') + hdr);
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ZRINIT);
  link.input.clear();
  link.feed(std::string(4801, 'g') + hdr);
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ERROR);
  EXPECT_TRUE(ui.sawError("Too much garbage"));
}

TEST_F(FrameTest, CancelAndEscape) {
  // Five CANs on the line end a header search with ZCAN.
  link.feed("\x18\x18\x18\x18\x18");
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ZCAN);
  // ESC during a header search: eight CAN and eight BS go out, the search gives ZCAN.
  link.escAtSent = 0;
  link.sent.clear();
  EXPECT_EQ(s.zGetHeader(s.rxHeader), ZCAN);
  EXPECT_EQ(link.sent, std::string(8, '\x18') + std::string(8, '\b'));
  EXPECT_TRUE(ui.sawStatus("Cancelling transfer"));
}

TEST_F(FrameTest, ByteReaderWaitsItsTenthsAndNoticesCarrierLoss) {
  auto before = clock.elapsed();
  EXPECT_EQ(s.zReadByte(23), TIMEOUT);
  EXPECT_EQ(clock.elapsed() - before, platform::Millis(2300));
  link.carrierUp = false;
  EXPECT_THROW(s.zReadByte(10), TransferAborted);
}
