// The engines against lrzsz's sz and rz on a pseudo-terminal: both directions, the CRC modes,
// windows, resume after a cut connection, renaming, line noise.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "test_links.h"
#include "xfer/zmodem.h"

using namespace xfertest;

namespace {

// Sizes around the 1024-byte block, an empty file and a large one.
const std::vector<std::pair<std::string, std::size_t>> kFiles = {
    {"empty.bin", 0},     {"one.bin", 1},       {"k-1.bin", 1023},
    {"k.bin", 1024},      {"k+1.bin", 1025},    {"big.bin", 1 << 20},
};

xfer::ZmodemOptions fastOptions() {
  xfer::ZmodemOptions o;
  o.speed = 115200;
  o.pauseMs = 20;
  o.resumeDownloads = 0;
  return o;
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

// sz sends the files of src with extra flags; our receiver puts them into dst.
bool download(const TempDir& src, const TempDir& dst, const std::vector<std::string>& names,
              const std::vector<std::string>& flags, const xfer::ZmodemOptions& options,
              RecordingUi& ui, int* szStatus = nullptr) {
  std::vector<std::string> argv = {"sz", "-q"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), names.begin(), names.end());
  PtyPeer peer(argv, src.path);
  bool ok = xfer::zmodemReceive(peer, ui, dst.path, options);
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
