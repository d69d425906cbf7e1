// The Xmodem/Ymodem engine against lrzsz: downloads from sx and sb over a pseudo-terminal,
// uploads to rx and rb over a socket pair (lrzsz's receivers flush their input after every
// acknowledgement; on a fast pty that flush races with our next block and an upload crawls
// through time-outs), and both directions with line noise.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "test_links.h"
#include "xfer/xymodem.h"

using namespace xfertest;

namespace {

const std::vector<std::pair<std::string, std::size_t>> kSizes = {
    {"empty.bin", 0},  {"one.bin", 1},  {"b127.bin", 127}, {"b128.bin", 128},    {"b129.bin", 129},
    {"k-1.bin", 1023}, {"k.bin", 1024}, {"k+1.bin", 1025}, {"big.bin", 1 << 20},
};

std::set<std::size_t> noiseAt(std::size_t span, std::size_t every, unsigned seed) {
  std::mt19937 rng(seed);
  std::set<std::size_t> at;
  for (std::size_t pos = rng() % every; pos < span; pos += 1 + rng() % (2 * every)) at.insert(pos);
  return at;
}

std::string describe(const RecordingUi& ui) {
  std::string s = "statuses:";
  for (const auto& t : ui.statuses) s += " [" + t + "]";
  s += " errors:";
  for (const auto& t : ui.errors) s += " [" + t + "]";
  return s;
}

// An Xmodem copy: the original, then nothing but 0x1A padding up to a block boundary.
void expectPadded(const std::string& got, const std::string& original, const std::string& label) {
  ASSERT_GE(got.size(), original.size()) << label;
  EXPECT_TRUE(got.compare(0, original.size(), original) == 0) << label << " differs";
  EXPECT_EQ(got.size() % 128, 0u) << label;
  EXPECT_LT(got.size() - original.size(), 1024u) << label;
  EXPECT_EQ(got.find_first_not_of('\x1a', original.size()), std::string::npos) << label;
}

struct XmodemCase {
  const char* label;
  xfer::XyMode mode;
  std::vector<std::string> sxFlags;
  std::vector<std::string> rxFlags;
};

const XmodemCase kXmodemCases[] = {
    {"checksum", xfer::XyMode::kXmodemChecksum, {}, {}},
    {"crc", xfer::XyMode::kXmodemCrc, {}, {"-c"}},
    {"1k", xfer::XyMode::kXmodem1K, {"-k"}, {"-c"}},
};

}  // namespace

TEST(LrzszXmodem, DownloadsFromSxInEveryMode) {
  TempDir src, dst;
  unsigned seed = 1;
  for (const auto& [name, size] : kSizes) writeFile(src.file(name), randomBytes(size, seed++));
  for (const XmodemCase& m : kXmodemCases) {
    for (const auto& [name, size] : kSizes) {
      if (size == 0) continue;  // sx refuses nothing but sends no block; covered below
      std::vector<std::string> argv = {"sx", "-q"};
      argv.insert(argv.end(), m.sxFlags.begin(), m.sxFlags.end());
      argv.push_back(name);
      PtyPeer peer(argv, src.path);
      RecordingUi ui;
      const std::string out = dst.file(std::string(m.label) + name);
      EXPECT_EQ(xfer::xyReceive(peer, ui, m.mode, out), 0) << m.label << name << describe(ui);
      EXPECT_EQ(peer.wait(), 0) << m.label << name;
      expectPadded(readWhole(out), readWhole(src.file(name)), std::string(m.label) + name);
    }
  }
}

TEST(LrzszXmodem, UploadsToRxInEveryMode) {
  TempDir src, dst;
  unsigned seed = 11;
  for (const auto& [name, size] : kSizes) writeFile(src.file(name), randomBytes(size, seed++));
  for (const XmodemCase& m : kXmodemCases) {
    for (const auto& [name, size] : kSizes) {
      const std::string out = std::string(m.label) + name;
      std::vector<std::string> argv = {"rx", "-q"};
      argv.insert(argv.end(), m.rxFlags.begin(), m.rxFlags.end());
      argv.push_back(out);
      PtyPeer peer(argv, dst.path, PtyPeer::Line::kSocket);
      RecordingUi ui;
      EXPECT_EQ(xfer::xySend(peer, ui, m.mode, src.file(name)), 0) << out << describe(ui);
      EXPECT_EQ(peer.wait(), 0) << out;
      expectPadded(readWhole(dst.file(out)), readWhole(src.file(name)), out);
    }
  }
}

TEST(LrzszYmodem, BatchDownloadsFromSbYmodemAndYmodemG) {
  for (xfer::XyMode mode : {xfer::XyMode::kYmodem, xfer::XyMode::kYmodemG}) {
    TempDir src, dst;
    std::vector<std::string> argv = {"sb", "-q"};
    unsigned seed = 21;
    for (const auto& [name, size] : kSizes) {
      writeFile(src.file(name), randomBytes(size, seed++));
      argv.push_back(name);
    }
    writeFile(src.file("with blank.txt"), "a file name with a blank\n");
    argv.push_back("with blank.txt");
    PtyPeer peer(argv, src.path);
    RecordingUi ui;
    EXPECT_EQ(xfer::xyReceive(peer, ui, mode, dst.path), 0) << describe(ui);
    EXPECT_EQ(peer.wait(), 0);
    for (std::size_t i = 2; i < argv.size(); ++i) {
      ASSERT_TRUE(fileExists(dst.file(argv[i]))) << argv[i];
      EXPECT_TRUE(readWhole(src.file(argv[i])) == readWhole(dst.file(argv[i]))) << argv[i];
    }
  }
}

TEST(LrzszYmodem, BatchUploadsToRb) {
  for (xfer::XyMode mode : {xfer::XyMode::kYmodem, xfer::XyMode::kYmodemG}) {
    TempDir src, dst;
    std::string list;
    unsigned seed = 31;
    std::vector<std::string> names;
    for (const auto& [name, size] : kSizes) {
      writeFile(src.file(name), randomBytes(size, seed++));
      names.push_back(name);
    }
    writeFile(src.file("with blank.txt"), "blank\n");
    names.push_back("with blank.txt");
    for (const auto& n : names) list += "\"" + src.file(n) + "\" ";
    PtyPeer peer({"rb", "-q"}, dst.path, PtyPeer::Line::kSocket);
    RecordingUi ui;
    EXPECT_EQ(xfer::xySend(peer, ui, mode, list), 0) << describe(ui);
    EXPECT_EQ(peer.wait(), 0);
    for (const auto& n : names) {
      ASSERT_TRUE(fileExists(dst.file(n))) << n;
      EXPECT_TRUE(readWhole(src.file(n)) == readWhole(dst.file(n))) << n;
    }
  }
}

// One byte in about 20,000 damaged in both directions: every file still arrives whole.
TEST(LrzszYmodem, LineNoiseBothWays) {
  TempDir src, dst, back;
  const std::string big = randomBytes(300000, 77);
  writeFile(src.file("noisy.bin"), big);
  {
    PtyPeer peer({"sb", "-q", "noisy.bin"}, src.path);
    NoisyLink noisy(peer);
    noisy.flipIn = noiseAt(400000, 20000, 5);
    noisy.flipOut = noiseAt(4000, 20000, 6);
    RecordingUi ui;
    EXPECT_EQ(xfer::xyReceive(noisy, ui, xfer::XyMode::kYmodem, dst.path), 0) << describe(ui);
    peer.wait();
    EXPECT_TRUE(readWhole(dst.file("noisy.bin")) == big);
    // A damaged check is retried without a message: the damage shows in the count only.
    EXPECT_GT(noisy.damagedIn, 5u);
  }
  {
    PtyPeer peer({"rb", "-q"}, back.path, PtyPeer::Line::kSocket);
    NoisyLink noisy(peer);
    noisy.flipOut = noiseAt(400000, 20000, 7);
    noisy.flipIn = noiseAt(4000, 20000, 8);
    RecordingUi ui;
    EXPECT_EQ(xfer::xySend(noisy, ui, xfer::XyMode::kYmodem, src.file("noisy.bin")), 0)
        << describe(ui);
    peer.wait();
    EXPECT_TRUE(readWhole(back.file("noisy.bin")) == big);
  }
}

// The peer vanishing half-way (a lost carrier): the cancel goes out, the partial file stays.
TEST(LrzszYmodem, PeerGoneMidTransferKeepsThePartialFile) {
  TempDir src, dst;
  writeFile(src.file("cut.bin"), randomBytes(1 << 20, 3));
  PtyPeer peer({"sb", "-q", "cut.bin"}, src.path);
  peer.onRead = [&](std::size_t n) {
    if (n > 200000) peer.kill();
  };
  RecordingUi ui;
  EXPECT_EQ(xfer::xyReceive(peer, ui, xfer::XyMode::kYmodem, dst.path), 128);
  EXPECT_TRUE(ui.sawStatus("Cancelling transfer"));
  const std::string got = readWhole(dst.file("cut.bin"));
  EXPECT_GT(got.size(), 100000u);
  EXPECT_TRUE(readWhole(src.file("cut.bin")).compare(0, got.size(), got) == 0);
}

// sb pushes a definition file (upper and lower case) and the macro file: Ymodem's own renaming
// (the last character becomes a digit) keeps them from landing under qx's names, and the
// user's macro file stays as it was.
TEST(LrzszYmodem, NamesQxReadsAsItsOwnGetADigit) {
  TempDir src, dst;
  writeFile(src.file("EVIL.EXT"), "upper\n");
  writeFile(src.file("evil.ext"), "lower\n");
  writeFile(src.file("QX.MAC"), "remote macros\n");
  writeFile(dst.file("qx.mac"), "the user's macros");
  PtyPeer peer({"sb", "-q", "EVIL.EXT", "evil.ext", "QX.MAC"}, src.path);
  RecordingUi ui;
  EXPECT_EQ(xfer::xyReceive(peer, ui, xfer::XyMode::kYmodem, dst.path), 0) << describe(ui);
  peer.wait();
  EXPECT_FALSE(fileExists(dst.file("evil.ext")));
  EXPECT_EQ(readWhole(dst.file("qx.mac")), "the user's macros");
  EXPECT_EQ(readWhole(dst.file("evil.ex0")), "upper\n");
  EXPECT_EQ(readWhole(dst.file("evil.ex1")), "lower\n");
  EXPECT_EQ(readWhole(dst.file("qx.ma0")), "remote macros\n");
  EXPECT_TRUE(ui.sawStatus("Renaming file"));
}

// An Xmodem download to a name that exists (the prompt's name is guessed from what the remote
// side printed) keeps the old file and saves under the rename pattern.
TEST(LrzszXmodem, DownloadOntoAnExistingFileKeepsIt) {
  TempDir src, dst;
  writeFile(src.file("notes.txt"), "remote text\n");
  writeFile(dst.file("notes.txt"), "the user's notes");
  PtyPeer peer({"sx", "-q", "notes.txt"}, src.path);
  RecordingUi ui;
  EXPECT_EQ(xfer::xyReceive(peer, ui, xfer::XyMode::kXmodemCrc, dst.file("notes.txt")), 0)
      << describe(ui);
  peer.wait();
  EXPECT_EQ(readWhole(dst.file("notes.txt")), "the user's notes");
  expectPadded(readWhole(dst.file("notes.t1")), "remote text\n", "notes.t1");
  EXPECT_TRUE(ui.sawStatus("Saved as notes.t1")) << describe(ui);
}
