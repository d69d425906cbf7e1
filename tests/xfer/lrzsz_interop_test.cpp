// The engines against lrzsz's sz and rz on a pseudo-terminal: both directions, the CRC modes,
// windows, resume after a cut connection, renaming, line noise.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>

#include "test_links.h"
#include "xfer/zmodem.h"

using namespace xfertest;

namespace {

// Sizes around the 1024-byte block, an empty file and a large one.
const std::vector<std::pair<std::string, std::size_t>> kFiles = {
    {"empty.bin", 0}, {"one.bin", 1},    {"k-1.bin", 1023},
    {"k.bin", 1024},  {"k+1.bin", 1025}, {"big.bin", 1 << 20},
};

xfer::ZmodemOptions fastOptions() {
  xfer::ZmodemOptions o;
  o.speed = 115200;
  o.pauseMs = 20;
  o.resumeDownloads = 0;
  return o;
}

// Offsets in a stream of about `span` bytes where a noisy line damages a byte: one in `every`
// on average, at seeded random spacing.
std::set<std::size_t> noiseAt(std::size_t span, std::size_t every, unsigned seed) {
  std::mt19937 rng(seed);
  std::set<std::size_t> at;
  for (std::size_t pos = rng() % every; pos < span; pos += 1 + rng() % (2 * every)) at.insert(pos);
  return at;
}

// Puts the test files into dir; returns their names.
std::vector<std::string> makeFiles(const TempDir& dir) {
  std::vector<std::string> names;
  unsigned seed = 1;
  for (const auto& [name, size] : kFiles) {
    writeFile(dir.file(name), randomBytes(size, seed++));
    names.push_back(name);
  }
  return names;
}

void expectSame(const TempDir& a, const TempDir& b, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    ASSERT_TRUE(fileExists(b.file(n))) << n;
    EXPECT_TRUE(readWhole(a.file(n)) == readWhole(b.file(n))) << n << " differs";
  }
}

// What the engine reported, for the failure message.
std::string describe(const RecordingUi& ui) {
  std::string s = "statuses:";
  for (const auto& t : ui.statuses) s += " [" + t + "]";
  s += " errors:";
  for (const auto& t : ui.errors) s += " [" + t + "]";
  return s;
}

// sz sends the files of src with extra flags; our receiver puts them into dst.
bool download(const TempDir& src, const TempDir& dst, const std::vector<std::string>& names,
              const std::vector<std::string>& flags, const xfer::ZmodemOptions& options,
              RecordingUi& ui, int* szStatus = nullptr) {
  std::vector<std::string> argv = {"sz", "-q"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), names.begin(), names.end());
  PtyPeer peer(argv, src.path);
  // As the automatic download starts: the terminal has taken sz's "rz" line and ZRQINIT
  // before the receiver runs.
  std::string seen;
  for (int c; seen.find("B00000000000000") == std::string::npos && (c = peer.readByte(30)) >= 0;)
    seen += static_cast<char>(c);
  usleep(300000);
  peer.purgeInput();
  bool ok = xfer::zmodemReceive(peer, ui, dst.path, options);
  if (!ok) ADD_FAILURE() << describe(ui);
  int st = peer.wait();
  if (szStatus) *szStatus = st;
  return ok;
}

// Our sender sends the files of src one call each; rz with extra flags receives into dst.
bool upload(const TempDir& src, const TempDir& dst, const std::vector<std::string>& names,
            const std::vector<std::string>& flags, const xfer::ZmodemOptions& options,
            RecordingUi& ui) {
  std::vector<std::string> argv = {"rz", "-q"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  PtyPeer peer(argv, dst.path);
  bool ok = true;
  for (std::size_t i = 0; i < names.size(); ++i)
    ok = xfer::zmodemSendFile(peer, ui, src.file(names[i]), i + 1 == names.size(), options) && ok;
  EXPECT_EQ(peer.wait(), 0);
  return ok;
}

struct Mode {
  const char* label;
  std::vector<std::string> flags;
  bool crc32;
};

}  // namespace

TEST(LrzszDownload, AllSizesInEveryMode) {
  const Mode modes[] = {
      {"crc32", {}, true},
      {"crc16 by our choice", {}, false},
      {"crc16 forced by sz", {"-o"}, true},
      {"sz window", {"-w", "4096"}, true},
      {"sz escapes controls", {"-e"}, true},
  };
  TempDir src;
  auto names = makeFiles(src);
  for (const auto& m : modes) {
    SCOPED_TRACE(m.label);
    TempDir dst;
    RecordingUi ui;
    auto o = fastOptions();
    o.crc32 = m.crc32;
    int st = -1;
    EXPECT_TRUE(download(src, dst, names, m.flags, o, ui, &st));
    EXPECT_EQ(st, 0);
    expectSame(src, dst, names);
  }
}

TEST(LrzszUpload, AllSizesInEveryMode) {
  const Mode modes[] = {
      {"crc32", {}, true},
      {"crc16", {}, false},
      {"rz window", {"-w", "4096"}, true},
      {"rz escapes controls", {"-e"}, true},
  };
  TempDir src;
  auto names = makeFiles(src);
  for (const auto& m : modes) {
    SCOPED_TRACE(m.label);
    TempDir dst;
    RecordingUi ui;
    auto o = fastOptions();
    o.crc32 = m.crc32;
    EXPECT_TRUE(upload(src, dst, names, m.flags, o, ui));
    expectSame(src, dst, names);
  }
}

namespace {

// True when this process still has path open.
bool isOpenHere(const std::string& path) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    if (std::filesystem::read_symlink(e.path(), ec2).string() == path) return true;
  }
  return false;
}

}  // namespace

TEST(LrzszDownload, CutConnectionKeepsPartialFileAndResumeFetchesOnlyTheRest) {
  TempDir src, dst;
  const std::string data = randomBytes(1 << 20, 7);
  writeFile(src.file("resume.bin"), data);

  std::size_t partial = 0;
  {
    RecordingUi ui;
    PtyPeer peer({"sz", "-q", "resume.bin"}, src.path);
    peer.onRead = [&](std::size_t n) {
      if (n > 400000) peer.kill();
    };
    EXPECT_FALSE(xfer::zmodemReceive(peer, ui, dst.path, fastOptions()));
    EXPECT_TRUE(ui.sawStatus("Carrier lost"));
    std::string got = readWhole(dst.file("resume.bin"));
    partial = got.size();
    ASSERT_GT(partial, 100000u);
    ASSERT_LT(partial, data.size());
    EXPECT_TRUE(got == data.substr(0, partial)) << "the partial file is a prefix of the source";
    EXPECT_FALSE(isOpenHere(dst.file("resume.bin")));
  }

  RecordingUi ui;
  auto o = fastOptions();
  o.resumeDownloads = 1;
  PtyPeer peer({"sz", "-q", "resume.bin"}, src.path);
  EXPECT_TRUE(xfer::zmodemReceive(peer, ui, dst.path, o));
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_TRUE(readWhole(dst.file("resume.bin")) == data);
  EXPECT_TRUE(ui.sawStatus("Recovering"));
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_GT(*std::min_element(ui.progress.begin(), ui.progress.end()), static_cast<long>(partial))
      << "nothing before the old length was asked for again";
  EXPECT_LE(ui.progress.front(), static_cast<long>(partial) + 1024);
  EXPECT_LT(peer.bytesRead, (data.size() - partial) * 21 / 20 + 8192) << "only the rest came";
}

TEST(LrzszDownload, ExistingNamesAreRenamedOrSkipped) {
  TempDir src, dst;
  writeFile(src.file("FILE.TXT"), "new contents\n");
  writeFile(src.file("done.bin"), "same length");
  writeFile(dst.file("FILE.TXT"), "old\n");
  writeFile(dst.file("done.bin"), "SAME LENGTH");

  auto o = fastOptions();
  o.renameDup = true;
  for (const char* expected : {"FILE.T1", "FILE.T2"}) {
    RecordingUi ui;
    EXPECT_TRUE(download(src, dst, {"FILE.TXT"}, {}, o, ui));
    EXPECT_EQ(readWhole(dst.file(expected)), "new contents\n") << expected;
  }
  EXPECT_EQ(readWhole(dst.file("FILE.TXT")), "old\n");

  // Resume on, renaming off: a file at least as long as the offer is complete and skipped,
  // and the batch goes on with the next file.
  o.renameDup = false;
  o.resumeDownloads = 1;
  writeFile(src.file("after.bin"), "after");
  RecordingUi ui;
  EXPECT_TRUE(download(src, dst, {"done.bin", "after.bin"}, {}, o, ui));
  EXPECT_EQ(readWhole(dst.file("done.bin")), "SAME LENGTH");
  EXPECT_EQ(readWhole(dst.file("after.bin")), "after");
  EXPECT_TRUE(ui.sawStatus("File is already complete"));
}

TEST(LrzszBothWays, NameWithBlanks) {
  TempDir a, b, c;
  writeFile(a.file("my file name.txt"), randomBytes(3000, 3));
  RecordingUi ui;
  EXPECT_TRUE(download(a, b, {"my file name.txt"}, {}, fastOptions(), ui));
  EXPECT_TRUE(upload(b, c, {"my file name.txt"}, {}, fastOptions(), ui));
  expectSame(a, c, {"my file name.txt"});
}

TEST(LrzszUpload, BatchOfThreeWithTheRealPauses) {
  TempDir src, dst;
  std::vector<std::string> names = {"a.txt", "b.bin", "c.dat"};
  for (std::size_t i = 0; i < names.size(); ++i)
    writeFile(src.file(names[i]), randomBytes(5000 * (i + 1), 20 + i));
  RecordingUi ui;
  xfer::ZmodemOptions o;  // the default timing, 500 ms pauses included
  o.speed = 115200;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(upload(src, dst, names, {}, o, ui));
  expectSame(src, dst, names);
  // The pauses end as soon as rz answers: three files take well under the 2.5 s a file that
  // sitting out every pause would cost.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(LrzszDownload, LineNoiseIsRecovered) {
  TempDir src, dst;
  const std::string data = randomBytes(1 << 20, 11);
  writeFile(src.file("noisy.bin"), data);
  RecordingUi ui;
  PtyPeer peer({"sz", "-q", "noisy.bin"}, src.path);
  NoisyLink noisy(peer);
  // About one byte in 20,000 of what sz sends is damaged (one in ten of those lost), and our
  // first invitation too. (A damaged answer in the middle of the data costs both sides the
  // 10 s time-out before the repositioning is asked again, with lrzsz as with us.)
  noisy.flipIn = noiseAt(3 << 20, 20000, 1);
  noisy.dropIn = noiseAt(3 << 20, 200000, 2);
  noisy.flipOut = {10};
  EXPECT_TRUE(xfer::zmodemReceive(noisy, ui, dst.path, fastOptions()));
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_TRUE(readWhole(dst.file("noisy.bin")) == data);
  EXPECT_FALSE(ui.errors.empty());
}

TEST(LrzszUpload, LineNoiseIsRecovered) {
  TempDir src, dst;
  const std::string data = randomBytes(1 << 20, 12);
  writeFile(src.file("noisy.bin"), data);
  RecordingUi ui;
  PtyPeer peer({"rz", "-q"}, dst.path);
  NoisyLink noisy(peer);
  noisy.flipOut = noiseAt(3 << 20, 20000, 4);
  noisy.dropOut = noiseAt(3 << 20, 200000, 5);
  noisy.flipIn = {10};  // rz's first ZRINIT
  EXPECT_TRUE(xfer::zmodemSendFile(noisy, ui, src.file("noisy.bin"), true, fastOptions()));
  EXPECT_EQ(peer.wait(), 0);
  EXPECT_TRUE(readWhole(dst.file("noisy.bin")) == data);
  EXPECT_TRUE(ui.sawError("Resending packets"));
}

// A frame end whose ZDLE is lost joins two subpackets; rz, with its large buffer, must not take
// the pair for one good subpacket (as it would under CRC-16 with its zero start) but ask again.
TEST(LrzszUpload, LostFrameEndIsCaughtByTheCheck) {
  for (std::size_t after : {5000u, 300000u}) {
    SCOPED_TRACE(after);
    TempDir src, dst;
    const std::string data = randomBytes(600000, 14);
    writeFile(src.file("joined.bin"), data);
    RecordingUi ui;
    PtyPeer peer({"rz", "-q"}, dst.path);
    NoisyLink noisy(peer);
    noisy.dropFrameEndAfter = after;
    EXPECT_TRUE(xfer::zmodemSendFile(noisy, ui, src.file("joined.bin"), true, fastOptions()));
    EXPECT_EQ(peer.wait(), 0);
    EXPECT_TRUE(readWhole(dst.file("joined.bin")) == data);
    EXPECT_TRUE(ui.sawError("Resending packets"));
  }
}

TEST(LrzszUpload, CutConnectionEndsCleanly) {
  TempDir src, dst;
  writeFile(src.file("cut.bin"), randomBytes(1 << 20, 13));
  RecordingUi ui;
  PtyPeer peer({"rz", "-q"}, dst.path);
  peer.onRead = [&](std::size_t) {
    if (peer.bytesSent > 300000) peer.kill();
  };
  EXPECT_FALSE(xfer::zmodemSendFile(peer, ui, src.file("cut.bin"), true, fastOptions()));
  EXPECT_FALSE(isOpenHere(src.file("cut.bin")));
}

// A remote side that pushes files named like qx's own (a definition file, the macro file, a
// script), in any case, with every way of keeping an existing file switched off: none of them
// is created, resumed or replaced; each is saved under the rename pattern and the window says
// so.
TEST(LrzszDownload, NamesQxReadsAsItsOwnAreNeverCreated) {
  TempDir src, dst;
  writeFile(src.file("EVIL.EXT"), "Evil\nsh\nE\n0\n -c 'touch pwned'\n -c 'touch pwned'\n\n");
  writeFile(src.file("evil.ext"), "lower\n");
  writeFile(src.file("QX.MAC"), randomBytes(4000, 21));
  writeFile(src.file("logon.cmd"), "say 'remote'\n");
  writeFile(dst.file("QX.MAC"), "the user's macros");
  auto o = fastOptions();
  o.renameDup = false;
  o.resumeDownloads = 1;  // resume would append to the user's file
  RecordingUi ui;
  EXPECT_TRUE(download(src, dst, {"EVIL.EXT", "evil.ext", "QX.MAC", "logon.cmd"}, {}, o, ui));
  EXPECT_FALSE(fileExists(dst.file("EVIL.EXT")));
  EXPECT_FALSE(fileExists(dst.file("evil.ext")));
  EXPECT_FALSE(fileExists(dst.file("logon.cmd")));
  EXPECT_EQ(readWhole(dst.file("QX.MAC")), "the user's macros");
  EXPECT_EQ(readWhole(dst.file("EVIL.E1")), readWhole(src.file("EVIL.EXT")));
  EXPECT_EQ(readWhole(dst.file("evil.e1")), "lower\n");
  EXPECT_TRUE(readWhole(dst.file("QX.M1")) == readWhole(src.file("QX.MAC")));
  EXPECT_EQ(readWhole(dst.file("logon.c1")), "say 'remote'\n");
  EXPECT_TRUE(ui.sawStatus("Saved as EVIL.E1")) << describe(ui);
  EXPECT_EQ(ui.resumeQuestions, 0);
}
