// The Xmodem/Ymodem engine on an in-memory link: the block reader, block 0, the receiver's
// naming and acknowledgements, the sender's block sizes and streaming, cancels and aborts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "test_links.h"
#include "xfer/crc.h"
#include "xfer/xymodem.h"

using namespace xfertest;

namespace {

// Control bytes as the engine sends and expects them; the cancel sequence is ten CAN bytes
// followed by ten backspaces.
constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// A block as a sender puts it on the line: data is padded with 0x1A to the block size.
std::string block(int number, std::string data, bool crc, int size = 128) {
  // resize both pads and cuts, so data longer than the block size is truncated.
  data.resize(static_cast<std::size_t>(size), '\x1a');
  std::string b;
  b += size == 1024 ? STX : SOH;
  // The number and its complement take the low 8 bits: block 7 goes out as 0x07 then 0xF8.
  b += static_cast<char>(number);
  b += static_cast<char>(255 - number);
  b += data;
  // The CRC-16 covers the data only and is sent high byte first, which makes a CRC block 3 + 128 +
  // 2 = 133 bytes.
  if (crc) {
    std::uint16_t c = xfer::crc16(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c & 0xFF);
  } else {
    // The checksum is the sum of the data bytes mod 256, which makes a checksum block 132 bytes.
    unsigned sum = 0;
    for (unsigned char ch : data) sum += ch;
    b += static_cast<char>(sum & 0xFF);
  }
  return b;
}

// Block 0 is always a 128-byte CRC block carrying the header that buildYmodemHeader fills.
std::string header0(const std::string& name, long length, long date = 0) {
  std::uint8_t h[128];
  xfer::buildYmodemHeader(name, length, date, h);
  return block(0, std::string(reinterpret_cast<char*>(h), 128), true);
}

struct XyTest : ::testing::Test {
  platform::FakeClock clock;
  MemoryLink link;
  RecordingUi ui;
  TempDir dir;
  std::vector<std::string> chunks;
  // The remote side says each chunk once the engine has read everything before it (the Ymodem
  // receiver drops what is waiting before it asks for a header).
  void say(std::vector<std::string> c, MemoryLink* l = nullptr) {
    chunks = std::move(c);
    MemoryLink* target = l ? l : &link;
    // Each time the engine finds no input, the next chunk is fed. Once the chunks run out, nothing
    // is fed, and the read times out on the fake clock.
    target->peer = [this, target] {
      if (chunks.empty()) return;
      target->feed(chunks.front());
      chunks.erase(chunks.begin());
    };
  }
  // With the fake clock, time-outs pass without real waiting.
  void SetUp() override { platform::setClock(&clock); }
  void TearDown() override { platform::setClock(nullptr); }
};

}  // namespace

TEST(XyBlockParser, GoodAndBadBlocks) {
  struct Case {
    const char* label;
    std::string bytes;  // after the header byte
    bool crc;
    xfer::XyBlockParser::Step want;
  };
  // The header byte is dropped because begin() is given it separately.
  std::string good = block(7, "hello", true).substr(1);
  std::string badCheck = good;
  // Byte 10 is data byte 8, inside the padding; flipping it breaks the CRC.
  badCheck[10] ^= 1;
  std::string badNumber = good;
  // A complement byte of 0 instead of 248 makes the number invalid.
  badNumber[1] = 0;
  const Case cases[] = {
      {"crc", good, true, xfer::XyBlockParser::Step::kGood},
      {"checksum", block(7, "hello", false).substr(1), false, xfer::XyBlockParser::Step::kGood},
      {"damaged data", badCheck, true, xfer::XyBlockParser::Step::kBadCheck},
      {"complement wrong", badNumber, true, xfer::XyBlockParser::Step::kBadNumber},
      {"crc block read as checksum", good, false, xfer::XyBlockParser::Step::kBadCheck},
  };
  for (const Case& c : cases) {
    xfer::XyBlockParser p;
    p.begin(SOH, c.crc);
    auto step = xfer::XyBlockParser::Step::kMore;
    // Feeding stops at the first result other than kMore.
    for (unsigned char b : c.bytes) {
      step = p.feed(b);
      if (step != xfer::XyBlockParser::Step::kMore) break;
    }
    EXPECT_EQ(step, c.want) << c.label;
    if (c.want == xfer::XyBlockParser::Step::kGood) {
      EXPECT_EQ(p.number(), 7) << c.label;
    }
  }
}

TEST(YmodemHeader, BuildAndParse) {
  std::uint8_t h[128];
  // The date is octal and is written in octal digits, as is the mode "600".
  xfer::buildYmodemHeader("data.bin", 3000, 01234567, h);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 24), std::string("data.bin\0"
                                                                     "3000 1234567 600",
                                                                     25)
                                                             .substr(0, 24));
  // The last two bytes hold the count of 128-byte blocks, rounded up and high byte first: (3000 +
  // 127) >> 7 = 24, and 0 in h[126].
  EXPECT_EQ(h[127], (3000 + 127) >> 7);
  EXPECT_EQ(h[126], ((3000 + 127) >> 15) & 0xFF);
  auto parsed = xfer::parseYmodemHeader(h, 128);
  EXPECT_EQ(parsed.name, "data.bin");
  EXPECT_TRUE(parsed.hasInfo);
  EXPECT_EQ(parsed.length, 3000);
  EXPECT_EQ(parsed.date, 01234567);
  EXPECT_EQ(parsed.mode, 0600);

  // An empty name with zero length builds an all-NUL block, the form header0("", 0) sends to end a
  // batch.
  xfer::buildYmodemHeader("", 0, 0, h);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 128), std::string(128, '\0'));

  struct Case {
    std::string bytes;
    const char* name;
    bool info;
    long length;
  };
  // A name with nothing after it has no info. A 20-digit length clamps to 0x7FFFFFFF. Non-numeric
  // text counts as info but gives length -1. Without any NUL, only hasInfo and length are checked.
  const Case cases[] = {
      {std::string("x\0", 2), "x", false, -1},
      {std::string("x\0"
                   "12",
                   4),
       "x", true, 12},
      {std::string("x\0"
                   "99999999999999999999 7 100644",
                   31),
       "x", true, 0x7FFFFFFF},
      {std::string("x\0"
                   "abc",
                   5),
       "x", true, -1},
      {std::string(128, 'a'), nullptr, false, -1},  // no NUL at all
  };
  for (const Case& c : cases) {
    auto p = xfer::parseYmodemHeader(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                     c.bytes.size());
    if (c.name) {
      EXPECT_EQ(p.name, c.name);
    }
    EXPECT_EQ(p.hasInfo, c.info) << c.bytes.size();
    EXPECT_EQ(p.length, c.length) << c.bytes.size();
  }
}

TEST_F(XyTest, XmodemReceiveKeepsPaddingAndCountsDuplicates) {
  const std::string data(200, 'q');
  // 200 bytes become a full block 1, a repeat of it, and a block 2 holding 72 bytes plus padding.
  link.feed(block(1, data.substr(0, 128), false) + block(1, data.substr(0, 128), false) +
            block(2, data.substr(128), false) + EOT);
  const std::string path = dir.file("x.bin");
  EXPECT_EQ(xfer::xyReceive(link, ui, xfer::XyMode::kXmodemChecksum, path), 0);
  std::string want = data;
  want.resize(256, '\x1a');
  EXPECT_EQ(readWhole(path), want);
  // NAK asks for checksum blocks; every block, the repeated one too, and the EOT are acknowledged.
  EXPECT_EQ(link.sent, std::string() + NAK + ACK + ACK + ACK + ACK);
  EXPECT_TRUE(ui.sawError("Duplicate sector"));
}

TEST_F(XyTest, ReceiverRetriesDamageAndGivesUpOnDoubleCan) {
  std::string bad = block(1, "abc", true);
  // Byte 20 is data byte 17, in the padding, so only the CRC fails.
  bad[20] ^= 0x40;
  link.feed(bad);
  link.peer = [&] {
    // After the damaged block the receiver drains, then asks again.
    if (link.sent == "CC") link.feed(block(1, "abc", true) + EOT);
  };
  const std::string path = dir.file("r.bin");
  EXPECT_EQ(xfer::xyReceive(link, ui, xfer::XyMode::kXmodemCrc, path), 0);
  EXPECT_EQ(readWhole(path).substr(0, 3), "abc");

  MemoryLink l2;
  // Two CANs from the sender end the receive with 128, and the engine still sends its own cancel
  // sequence.
  l2.feed(std::string() + CAN + CAN);
  EXPECT_EQ(xfer::xyReceive(l2, ui, xfer::XyMode::kXmodemCrc, dir.file("c.bin")), 128);
  EXPECT_TRUE(ui.sawError("Sender CANcelled"));
  EXPECT_NE(l2.sent.find(std::string(10, CAN) + std::string(10, '\b')), std::string::npos);
}

TEST_F(XyTest, YmodemBatchNamesSizesDatesAndRenaming) {
  writeFile(dir.file("file.txt"), "old");
  writeFile(dir.file("file.tx0"), "old");
  const std::string a(1500, 'a');
  // FILE.TXT (1500 bytes, two 1024-byte blocks), then a file whose name has a path, then the empty
  // header that ends the batch.
  say({header0("FILE.TXT", 1500, 1000000000),
       block(1, a.substr(0, 1024), true, 1024) + block(2, a.substr(1024), true, 1024) + EOT,
       header0("../../etc/evil", 3), block(1, "xyz", true) + EOT, header0("", 0)});
  EXPECT_EQ(xfer::xyReceive(link, ui, xfer::XyMode::kYmodem, dir.path), 0);
  // An upper-case name is taken in lower case; the taken names get their last character replaced.
  EXPECT_EQ(readWhole(dir.file("file.tx1")), a);
  // file.txt and file.tx0 both exist, so the file lands as file.tx1.
  EXPECT_EQ(std::count(ui.statuses.begin(), ui.statuses.end(), "Renaming file"), 2);
  struct stat st;
  ASSERT_EQ(stat(dir.file("file.tx1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  // A remote path never leaves the directory; the size cuts the padding off.
  EXPECT_EQ(readWhole(dir.file("evil")), "xyz");
  // Per file: 'C' for the header, ACK; 'C' for data, ACK for each block and for the EOT. The final
  // 'C' and ACK answer the empty header.
  EXPECT_EQ(link.sent, std::string() + 'C' + ACK + 'C' + ACK + ACK + ACK + 'C' + ACK + 'C' + ACK +
                           ACK + 'C' + ACK);
}

TEST_F(XyTest, YmodemHeaderWithoutInfoAndAllTenNamesTaken) {
  // The name is followed only by NULs, so there is no length and no date.
  std::string bare("a/b.", 4);
  bare.resize(128, '\0');
  say({block(0, bare, true), block(1, "z", true) + EOT, header0("", 0)});
  EXPECT_EQ(xfer::xyReceive(link, ui, xfer::XyMode::kYmodem, dir.path), 0);
  // Without a size the padding stays; '/' becomes '_' and the trailing '.' goes.
  EXPECT_EQ(readWhole(dir.file("a_b")), block(1, "z", true).substr(3, 128));

  // file.txt and all ten digit variants exist, so no name is free and the receive returns 128.
  for (char c = '0'; c <= '9'; ++c) writeFile(dir.file(std::string("n.tx") + c), "");
  writeFile(dir.file("n.txt"), "");
  MemoryLink l2;
  say({header0("n.txt", 1)}, &l2);
  EXPECT_EQ(xfer::xyReceive(l2, ui, xfer::XyMode::kYmodem, dir.path), 128);
  EXPECT_TRUE(ui.sawStatus("File exits and cannot be renamed:"));
}

TEST_F(XyTest, ReadOnlyModeAppliedAfterClose) {
  std::uint8_t h[128] = {};
  // Mode 100444 is read-only, and length 2 cuts the padding. The write still succeeds because the
  // mode is applied only after the file is closed.
  std::memcpy(h,
              "ro.txt\0"
              "2 0 100444",
              17);
  say({block(0, std::string(reinterpret_cast<char*>(h), 128), true), block(1, "hi", true) + EOT,
       header0("", 0)});
  EXPECT_EQ(xfer::xyReceive(link, ui, xfer::XyMode::kYmodem, dir.path), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(readWhole(dir.file("ro.txt")), "hi");
  // Write permission is given back before the directory is removed.
  chmod(dir.file("ro.txt").c_str(), 0644);
}

TEST_F(XyTest, EscAndCarrierLossCancelAndKeepThePartialFile) {
  for (bool carrier : {false, true}) {
    MemoryLink l;
    l.feed(block(1, "part", true));
    // Once the block is read, the peer either drops the carrier or sets escAtSent to 0 so ESC
    // counts as pressed at once.
    l.peer = [&] {
      if (carrier)
        l.carrierUp = false;
      else
        l.escAtSent = 0;
    };
    const std::string path = dir.file(carrier ? "c.bin" : "e.bin");
    EXPECT_EQ(xfer::xyReceive(l, ui, xfer::XyMode::kXmodemCrc, path), 128);
    EXPECT_EQ(readWhole(path).substr(0, 4), "part");
    EXPECT_NE(l.sent.find(std::string(10, CAN) + std::string(10, '\b')), std::string::npos);
  }
}

// The sender against a scripted receiver that answers each block with ACK.
struct SendTest : XyTest {
  // 'C' asks for CRC blocks; a test sets NAK to get checksum blocks.
  std::string start = "C";
  std::vector<std::string> blocks;  // what the receiver saw, split at block starts
  // The length of `sent` at the last answer, or npos before any answer.
  std::size_t answeredAt = std::string::npos;
  // Answers each transmission once: the start character first, ACK to a block, ACK and the
  // start character again after block 0 and after EOT (for the next block 0).
  void answerAll() {
    link.peer = [this] {
      // The peer runs each time the engine waits; answering again for the same output would queue
      // extra ACKs.
      if (link.sent.size() == answeredAt) return;
      const std::string last = link.sent.substr(answeredAt == std::string::npos ? 0 : answeredAt);
      answeredAt = link.sent.size();
      // Nothing sent yet: the engine is waiting for the start character.
      if (last.empty())
        link.feed(start);
      else if (last.back() == EOT || last.compare(0, 3, std::string("\x01\x00\xff", 3)) == 0)
        link.feed(std::string(1, ACK) + start);
      else
        link.feed(std::string(1, ACK));
    };
  }
  // The sizes of the data blocks in what was sent (header bytes SOH/STX at block starts).
  std::vector<int> sizes(bool crc) const {
    std::vector<int> out;
    // Whole blocks are skipped: header 3 bytes, data, and a 2-byte CRC or 1-byte checksum (a
    // 1024-byte CRC block is 1029 bytes). Data bytes are therefore never read as block starts, and
    // bytes between blocks, such as EOT, advance one at a time.
    for (std::size_t i = 0; i < link.sent.size();) {
      char c = link.sent[i];
      if (c == SOH || c == STX) {
        int n = c == STX ? 1024 : 128;
        out.push_back(n);
        i += 3 + static_cast<std::size_t>(n) + (crc ? 2 : 1);
      } else {
        ++i;
      }
    }
    return out;
  }
};

TEST_F(SendTest, Xmodem1KSwitchesToSmallBlocksNearTheEnd) {
  // The switch comes once the bytes sent and 896 reach the length.
  struct Case {
    std::size_t length;
    std::vector<int> want;
  } cases[] = {
      {2000, {1024, 1024}},
      {1900, {1024, 128, 128, 128, 128, 128, 128, 128}},
      {900, {1024}},
      {896, {128, 128, 128, 128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    link = MemoryLink();
    // A fresh link starts with nothing sent, so the answer offset from the last case must go too.
    answeredAt = std::string::npos;
    writeFile(dir.file("f.bin"), std::string(c.length, 'x'));
    answerAll();
    EXPECT_EQ(xfer::xySend(link, ui, xfer::XyMode::kXmodem1K, dir.file("f.bin")), 0);
    EXPECT_EQ(sizes(true), c.want) << c.length;
    EXPECT_EQ(link.sent.back(), EOT);
  }
}

TEST_F(SendTest, ChecksumReceiverGetsChecksumBlocks) {
  writeFile(dir.file("s.bin"), "abc");
  // The receiver's NAK makes the sender use checksums despite the CRC mode: 132 bytes.
  start = std::string(1, NAK);
  answerAll();
  EXPECT_EQ(xfer::xySend(link, ui, xfer::XyMode::kXmodemCrc, dir.file("s.bin")), 0);
  EXPECT_EQ(link.sent.substr(0, 132), block(1, "abc", false));
}

TEST_F(SendTest, YmodemGStreamsAndWaitsOnlyForTheEotAck) {
  writeFile(dir.file("g.bin"), std::string(5000, 'g'));
  // This local variable hides the fixture's answeredAt, leaving the member untouched.
  std::size_t answeredAt = std::string::npos;
  int asked = 0;
  link.peer = [&] {
    // 'G' before block 0 and after it; ACK and 'G' after the EOT. Nothing while blocks stream.
    if (link.sent.size() == answeredAt) return;
    answeredAt = link.sent.size();
    // 133 bytes sent means block 0 has just gone out.
    if (link.sent.empty() || link.sent.size() == 133) {
      link.feed("G");
      ++asked;
    } else if (link.sent.back() == EOT) {
      link.feed(std::string(1, ACK) + "G");
      ++asked;
    }
  };
  EXPECT_EQ(xfer::xySend(link, ui, xfer::XyMode::kYmodem, dir.file("g.bin")), 0);
  // 'G' before block 0, 'G' after it, and ACK plus 'G' after the EOT for the closing header.
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(link.sent.substr(0, 14), std::string("\x01\x00\xffg.bin\0"
                                                 "5000 ",
                                                 14));
  // Block 0, five 1024-byte blocks with no answer between them, and the end block.
  EXPECT_EQ(sizes(true), (std::vector<int>{128, 1024, 1024, 1024, 1024, 1024, 128}));
}

TEST_F(SendTest, QuotedNamesMissingFilesAndFourCans) {
  writeFile(dir.file("a b.txt"), "1");
  answerAll();
  const std::string list = "\"" + dir.file("a b.txt") + "\" " + dir.file("missing");
  // The quoted name with a blank is sent, but the missing second file makes the result nonzero.
  EXPECT_NE(xfer::xySend(link, ui, xfer::XyMode::kYmodem, list), 0);
  EXPECT_NE(link.sent.find(std::string("a b.txt\0"
                                       "1 ",
                                       10)),
            std::string::npos);
  EXPECT_TRUE(ui.sawStatus("Can't open file"));

  MemoryLink l;
  // Four CANs waiting before the start: no block is ever sent.
  l.feed(std::string(4, CAN));
  EXPECT_NE(xfer::xySend(l, ui, xfer::XyMode::kYmodem, dir.file("a b.txt")), 0);
  EXPECT_EQ(l.sent.find(SOH), std::string::npos);

  MemoryLink none;
  // With no file to open, Xmodem sends only the cancel sequence.
  EXPECT_NE(xfer::xySend(none, ui, xfer::XyMode::kXmodemCrc, dir.file("nothing")), 0);
  EXPECT_TRUE(ui.sawStatus("Can't open files!"));
  EXPECT_EQ(none.sent, std::string(10, CAN) + std::string(10, '\b'));
}

TEST_F(SendTest, NakResendsTheBlockAndElevenFailuresGiveUp) {
  writeFile(dir.file("n.bin"), "n");
  int naks = 0;
  link.peer = [&] {
    // The first wait gets the start character; then come two NAKs, and every later wait gets an
    // ACK.
    if (link.sent.empty()) return link.feed("C");
    link.feed(std::string(1, naks++ < 2 ? NAK : ACK));
  };
  EXPECT_EQ(xfer::xySend(link, ui, xfer::XyMode::kXmodemCrc, dir.file("n.bin")), 0);
  // The one-byte file's block goes out three times: once, then again after each NAK.
  EXPECT_EQ(sizes(true).size(), 3u);
  EXPECT_TRUE(ui.sawError("NAK on sector"));

  MemoryLink l;
  // The receiver sends the start character and then stays silent, so every ACK wait times out.
  l.peer = [&] {
    if (l.sent.empty()) l.feed("C");
  };
  EXPECT_NE(xfer::xySend(l, ui, xfer::XyMode::kXmodemCrc, dir.file("n.bin")), 0);
  EXPECT_TRUE(ui.sawError("Timeout on ACK"));
  EXPECT_TRUE(ui.sawError("Too many retries"));
}
