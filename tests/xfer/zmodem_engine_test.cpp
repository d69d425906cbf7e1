// The receiver and the sender against scripted peers in memory: names from a hostile remote,
// renaming and resume choices, the sender's block sizes, windows, skips and CRC requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>

#include "core/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "test_links.h"
#include "xfer/crc.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_names.h"

using namespace xfer;
using namespace xfertest;

namespace {

const std::uint8_t* bytes(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Decodes what the engine sent and encodes the peer's answers into the engine's input.
struct PeerBase {
  explicit PeerBase(MemoryLink& l) : link(l) {
    enc.options.pauseMs = 0;
    dec.speed = 1 << 20;
  }
  void pull() {
    decLink.feed(link.sent.substr(seen));
    seen = link.sent.size();
  }
  void push() {
    link.feed(encLink.sent);
    encLink.sent.clear();
  }
  void hex(int type, std::uint32_t pos = 0, std::uint8_t zf0 = 0) {
    enc.zSetPosition(pos);
    if (zf0) enc.txHeader[ZF0] = zf0;
    enc.zSendHexHeader(type, enc.txHeader);
    push();
  }
  MemoryLink& link;
  std::size_t seen = 0;
  MemoryLink decLink, encLink;
  RecordingUi quiet;
  ZmodemSession dec{decLink, quiet}, enc{encLink, quiet};
};

// A sender offering a list of files (the name field exactly as sent), then ZFIN.
struct ScriptedSender : PeerBase {
  using PeerBase::PeerBase;
  std::vector<std::pair<std::string, std::string>> files;
  std::string command;  // sent as ZCOMMAND instead of files when set
  std::size_t next = 0;
  std::string current;
  int zfins = 0, zcompls = 0;
  std::vector<std::string> finReplies;  // what follows each of the receiver's ZFINs ("OO" after)

  void operator()() {
    pull();
    for (int h; (h = dec.zGetHeader(dec.rxHeader)) >= 0;) react(h);
  }
  void react(int h) {
    if (h == ZRINIT || h == ZSKIP) {
      if (!command.empty()) {
        enc.zSetPosition(0);
        enc.zSendBinHeader(ZCOMMAND, enc.txHeader);
        enc.zSendData(bytes(command), static_cast<int>(command.size() + 1), ZCRCW);
        push();
        command.clear();
      } else if (next < files.size()) {
        auto& [field, content] = files[next++];
        current = content;
        enc.zSetPosition(0);
        enc.zSendBinHeader(ZFILE, enc.txHeader);
        std::string info = field;
        if (info.find('\0') == std::string::npos)
          info += '\0' + std::to_string(content.size()) + " 0 600";
        info += '\0';
        enc.zSendData(bytes(info), static_cast<int>(info.size()), ZCRCW);
        push();
      } else {
        hex(ZFIN);
      }
    } else if (h == ZRPOS) {
      std::uint32_t pos = dec.rxPos;
      enc.zSetPosition(pos);
      enc.zSendBinHeader(ZDATA, enc.txHeader);
      for (std::size_t at = pos; at <= current.size(); at += 1024) {
        std::size_t n = std::min<std::size_t>(1024, current.size() - at);
        enc.zSendData(bytes(current) + at, static_cast<int>(n),
                      at + n < current.size() ? ZCRCG : ZCRCE);
        if (at + n == current.size()) break;
      }
      enc.zSetPosition(static_cast<std::uint32_t>(current.size()));
      enc.zSendBinHeader(ZEOF, enc.txHeader);
      push();
    } else if (h == ZFIN) {
      link.feed(zfins < static_cast<int>(finReplies.size()) ? finReplies[zfins] : "OO");
      ++zfins;
    } else if (h == ZCOMPL) {
      ++zcompls;
      hex(ZFIN);
    }
  }
};

struct EngineTest : ::testing::Test {
  platform::FakeClock clock;
  MemoryLink link;
  RecordingUi ui;
  TempDir root;
  std::string dl;
  ZmodemOptions options;
  void SetUp() override {
    platform::setClock(&clock);
    dl = root.file("dl");
    std::filesystem::create_directory(dl);
    options.resumeDownloads = 0;
  }
  void TearDown() override { platform::setClock(nullptr); }
  std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST(ZmodemNames, CleaningShorteningAndRenaming) {
  const std::pair<std::string, std::string> clean[] = {
      {"C:\\DIR\\SUB\\FILE.TXT", "FILE.TXT"},
      {"../../etc/passwd", "passwd"},
      {"/abs/path/x.bin", "x.bin"},
      {"a:b:c.txt", "c.txt"},
      {"..", ""},
      {"dir/..", ""},
      {"", ""},
      {"trailing/", ""},
      {"...", "..."},
      {"my file.txt", "my file.txt"},
      {std::string(300, 'n'), std::string(255, 'n')},
  };
  for (const auto& [in, out] : clean) EXPECT_EQ(cleanIncomingName(in), out) << in;

  const std::pair<const char*, const char*> fat[] = {
      {"a long name.text", "a_long_n.me."},
      {"LONGFILENAME.TXT", "LONGFILE.AME"},
      {"MY FILE.TEXT", "MY_FILE.TEX"},
      {"SHORT.TXT", "SHORT.TXT"},
      {"NODOT", "NODOT"},
  };
  for (const auto& [in, out] : fat) EXPECT_EQ(shortenFatName(in), out) << in;

  struct Rename {
    const char* pattern;
    const char* name;
    int n;
    const char* out;
  };
  const Rename renames[] = {
      {"%f.%1e%n", "FILE.TXT", 1, "FILE.T1"},
      {"%f.%1e%n", "FILE.TXT", 999, "FILE.T999"},
      {"%f.%1e%n", "NOEXT", 2, "NOEXT.2"},
      {"%w", "FILE.TXT", 1, "FILE.TXT"},
      {"%3f_%n%%%e%q", "ABCDEF.ZIP", 7, "ABC_7%ZIP"},
  };
  for (const auto& r : renames) {
    int n = r.n;
    EXPECT_EQ(renameCandidate(r.pattern, r.name, n), r.out) << r.pattern;
    EXPECT_EQ(
        n, std::string(r.pattern).find("%n") != std::string::npos ? std::min(r.n + 1, 999) : r.n);
  }
}

TEST_F(EngineTest, HostileNamesStayInTheDownloadDirectory) {
  ScriptedSender peer(link);
  peer.files = {
      {"../evil1", "1"}, {"/etc/evil2", "2"}, {"..\\..\\evil3", "3"},          {"C:..", "x"},
      {"", "x"},         {"up/../..", "x"},   {std::string(300, 'L'), "long"},
  };
  link.peer = std::ref(peer);
  EXPECT_TRUE(zmodemReceive(link, ui, dl, options));
  EXPECT_EQ(listing(root.path), std::vector<std::string>{"dl"});
  EXPECT_EQ(listing(dl),
            (std::vector<std::string>{std::string(255, 'L'), "evil1", "evil2", "evil3"}));
  EXPECT_EQ(readWhole(dl + "/evil1"), "1");
  EXPECT_EQ(peer.zfins, 1);
}

TEST_F(EngineTest, SymlinkInTheDownloadDirectoryIsNeverFollowed) {
  writeFile(root.file("outside.txt"), "keep");
  ASSERT_EQ(symlink(root.file("outside.txt").c_str(), (dl + "/link.txt").c_str()), 0);
  ScriptedSender peer(link);
  peer.files = {{"link.txt", "overwritten"}};
  link.peer = std::ref(peer);
  for (int resume : {0, 1}) {
    options.resumeDownloads = resume;
    options.renameDup = false;
    zmodemReceive(link, ui, dl, options);
    EXPECT_EQ(readWhole(root.file("outside.txt")), "keep");
  }
}

TEST_F(EngineTest, RemoteCommandIsAcknowledgedNeverRun) {
  std::string marker = root.file("pwned");
  ScriptedSender peer(link);
  peer.command = "touch " + marker;
  link.peer = std::ref(peer);
  EXPECT_TRUE(zmodemReceive(link, ui, dl, options));
  EXPECT_EQ(peer.zcompls, 1);
  EXPECT_FALSE(fileExists(marker));
}

TEST_F(EngineTest, BatchEndingBeforeAnyFileSucceeds) {
  ScriptedSender peer(link);
  link.peer = std::ref(peer);
  EXPECT_TRUE(zmodemReceive(link, ui, dl, options));
  EXPECT_EQ(peer.zfins, 1);
  EXPECT_TRUE(listing(dl).empty());
}

// After the receiver's ZFIN the line may already belong to a shell: its text is no answer, gets
// no second ZFIN and stays to be shown; only the sender repeating its own ZFIN does. A sender on
// a pseudo-terminal may lose its "OO" altogether (it flushes its terminal's output as it resets
// it on the way out), so the shell's text can come at once.
TEST_F(EngineTest, ClosingExchangeLeavesTheShellAlone) {
  const std::string senderFin =
      "**\x18"
      "B0800000000022d\r\n";
  struct Case {
    const char* label;
    std::vector<std::string> replies;
    int zfins;
    std::string shown;  // what is left to be shown afterwards
  };
  const Case cases[] = {
      {"OO at once", {"OO"}, 1, ""},
      {"OO, then the shell", {"OOAFTER-42\r\nrem> "}, 1, "AFTER-42\r\nrem> "},
      {"the OO lost, the shell's text at once", {"AFTER-42\r\nrem> "}, 1, "AFTER-42\r\nrem> "},
      {"the OO lost after the header's line end",
       {"\r\x8a"
        "AFTER-42\r\nrem> "},
       1,
       "AFTER-42\r\nrem> "},
      {"the OO lost, a prompt beginning with O", {"OK> "}, 1, "OK> "},
      {"a shell prompt instead",
       {"\r\nsh: 1: B0800000000022d: not found\r\nrem> "},
       1,
       "sh: 1: B0800000000022d: not found\r\nrem> "},
      {"silence", {""}, 1, ""},
      {"the sender repeats its ZFIN", {senderFin, "OO"}, 2, ""},
      // Its repeat crossed our ZFIN and it answered ours at once: nothing more goes out, and
      // what the shell sends next stays to be shown.
      {"the repeat and the OO together", {senderFin + "OOAFTER-42\r\n"}, 1, "AFTER-42\r\n"},
      {"the repeat as a binary header, then OO",
       {std::string("*\x18"
                    "A\x08\0\0\0\0\x02-",
                    10) +
        "OO$ "},
       1,
       "$ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryLink line;
    line.holdInput = true;  // reads take all that waits, as from a port
    ScriptedSender peer(line);
    peer.finReplies = c.replies;
    line.peer = std::ref(peer);
    EXPECT_TRUE(zmodemReceive(line, ui, dl, options));
    EXPECT_EQ(peer.zfins, c.zfins) << ::testing::PrintToString(line.sent);
    int sentFins = 0;
    for (std::size_t at = 0; (at = line.sent.find("\x18"
                                                  "B08",
                                                  at)) != std::string::npos;
         ++at)
      ++sentFins;
    EXPECT_EQ(sentFins, c.zfins);
    // What was not the protocol's is still there to be shown, held or waiting.
    const std::uint8_t* held = nullptr;
    const std::size_t n = line.held(&held);
    std::string rest = n ? std::string(reinterpret_cast<const char*>(held), n) : "";
    rest.append(line.input.begin(), line.input.end());
    EXPECT_EQ(rest, c.shown);
  }
}

TEST_F(EngineTest, ExistingFileChoices) {
  struct Case {
    const char* label;
    int resume;
    bool answer;
    bool renameDup;
    const char* pattern;
    std::string expectFile, expectContent, expectStatus;
  };
  const std::string full = "0123456789";
  const Case cases[] = {
      {"resume on", 1, false, false, "", "FILE.TXT", full, "Recovering"},
      {"ask, yes", 2, true, false, "", "FILE.TXT", full, "Recovering"},
      {"ask, no", 2, false, false, "", "FILE.TXT", "0123", "File is already complete"},
      {"off, rename", 0, false, true, "%f.%1e%n", "FILE.T1", full, ""},
      {"off, pattern that cannot change", 0, false, true, "%w", "FILE.TXT", "0123",
       "Unable to rename file!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dl);
    std::filesystem::create_directory(dl);
    // A partial file whose first bytes differ from the sender's: resuming must keep them.
    writeFile(dl + "/FILE.TXT", "0123");
    MemoryLink l;
    ScriptedSender peer(l);
    peer.files = {{"FILE.TXT", full}};
    l.peer = std::ref(peer);
    RecordingUi u;
    u.resumeAnswer = c.answer;
    options.resumeDownloads = c.resume;
    options.renameDup = c.renameDup;
    options.renameFormat = c.pattern;
    EXPECT_TRUE(zmodemReceive(l, u, dl, options));
    EXPECT_EQ(readWhole(dl + "/" + c.expectFile), c.expectContent);
    if (!c.expectStatus.empty()) {
      EXPECT_TRUE(u.sawStatus(c.expectStatus));
    }
    EXPECT_EQ(u.resumeQuestions, c.resume == 2 ? 1 : 0);
  }
}

// A hostile sender's file information: control characters in the name, a size of more digits
// than any integer holds. The name lands with '_' in their place and nothing raw is logged.
TEST_F(EngineTest, HostileFileInformation) {
  ScriptedSender peer(link);
  peer.files = {
      {std::string("red\x1b[31m\nname\0", 14) + "123456789012345678901234567890 0 600", "data"},
      {std::string("tab\tbell\a") + '\0' + "99999999999999999999 0 0", "x"},
  };
  link.peer = std::ref(peer);
  EXPECT_TRUE(zmodemReceive(link, ui, dl, options));
  EXPECT_EQ(listing(dl), (std::vector<std::string>{"red_[31m_name", "tab_bell_"}));
  EXPECT_EQ(readWhole(dl + "/red_[31m_name"), "data");
  EXPECT_EQ(ui.total, std::numeric_limits<long>::max());
  for (const auto& l : ui.logs)
    for (char c : l) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << l;
}

// A name the receiver refuses (a link, a directory) is passed over and the batch goes on; a
// hard link is never resumed, so a file outside the download directory cannot grow.
TEST_F(EngineTest, RefusedNamesAreSkippedAndHardLinksNeverResumed) {
  writeFile(root.file("outside.txt"), "0123");
  ASSERT_EQ(::link(root.file("outside.txt").c_str(), (dl + "/hard.txt").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (dl + "/sym").c_str()), 0);
  std::filesystem::create_directory(dl + "/adir");
  ScriptedSender peer(link);
  peer.files = {{"sym", "a"}, {"adir", "b"}, {"hard.txt", "0123456789"}, {"good.txt", "ok"}};
  link.peer = std::ref(peer);
  options.resumeDownloads = 1;
  options.renameDup = true;
  options.renameFormat = "%f.%1e%n";
  EXPECT_TRUE(zmodemReceive(link, ui, dl, options));
  EXPECT_EQ(readWhole(root.file("outside.txt")), "0123");
  EXPECT_EQ(readWhole(dl + "/hard.t1"), "0123456789");
  EXPECT_EQ(readWhole(dl + "/good.txt"), "ok");
  EXPECT_TRUE(std::filesystem::is_symlink(dl + "/sym"));
  EXPECT_FALSE(ui.sawStatus("Recovering"));
}

// The last bytes of a file sit in its buffer until the end: a disk that fills up then fails the
// transfer with the disk error instead of reporting success.
TEST_F(EngineTest, FullDiskAtTheEndOfAFileFails) {
  constexpr rlim_t kLimit = 64 * 1024;
  std::string content(kLimit + 100, 'z');
  ScriptedSender peer(link);
  peer.files = {{"big.bin", content}};
  link.peer = std::ref(peer);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = zmodemReceive(link, ui, dl, options);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ui.sawStatus("Disk write error"));
  EXPECT_TRUE(ui.sawError("Disk write error"));  // in the error field, past the cancel's status
}

// A run that ends at once (a signal, a fatal error) still writes what a transfer had buffered.
TEST(ZmodemFiles, EndingTheRunFlushesTheFileBeingWritten) {
  TempDir root;
  std::string path = root.file("partial.bin");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MemoryLink l;
    RecordingUi u;
    ZmodemSession s(l, u);
    s.adoptFile(std::fopen(path.c_str(), "wb"));
    std::fwrite("buffered", 1, 8, s.file.get());
    platform::Console console;
    platform::setConsole(&console);
    core::ExitProcess(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(readWhole(path), "buffered");
}

namespace {

// A receiver that takes one file with a chosen buffer length, answers or injects requests,
// and records the subpackets it got.
struct ScriptedReceiver : PeerBase {
  using PeerBase::PeerBase;
  int bufLen = 0;
  bool crcFirst = false, skip = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rpos;    // once at .first, ZRPOS .second
  std::vector<std::tuple<std::uint32_t, int, int>> subpackets;  // position, length, end
  std::string info, data;
  int zfileZf0 = -1, zfiles = 0, zfins = 0, datas = 0;
  std::uint32_t crcAnswer = 0;
  bool inData = false;
  std::uint32_t pos = 0;

  void operator()() {
    pull();
    for (;;) {
      if (inData) {
        std::uint8_t buf[1024];
        int r = dec.zReceiveData(buf, 1024);
        if (r < GOTCRCE) break;
        subpackets.emplace_back(pos, dec.rxCount, r & 0xFF);
        data.resize(pos);
        data.append(reinterpret_cast<char*>(buf), dec.rxCount);
        pos += dec.rxCount;
        if (r == GOTCRCE || r == GOTCRCW) inData = false;
        if (r == GOTCRCW) hex(ZACK, pos);
        if (!rpos.empty() && pos >= rpos.front().first) {
          hex(ZRPOS, rpos.front().second);
          rpos.erase(rpos.begin());
          inData = false;
        }
        continue;
      }
      int h = dec.zGetHeader(dec.rxHeader);
      if (h < 0) break;
      if (h == ZRQINIT) {
        hex(ZRINIT, static_cast<std::uint32_t>(bufLen), CANFDX | CANOVIO | CANFC32);
      } else if (h == ZFILE) {
        ++zfiles;
        zfileZf0 = dec.rxHeader[ZF0];
        std::uint8_t buf[1024];
        dec.zReceiveData(buf, 1024);
        info.assign(reinterpret_cast<char*>(buf), dec.rxCount);
        if (crcFirst) {
          crcFirst = false;
          hex(ZCRC);
        } else {
          hex(skip ? ZSKIP : ZRPOS, 0);
        }
      } else if (h == ZCRC) {
        crcAnswer = dec.rxPos;
      } else if (h == ZDATA) {
        ++datas;
        pos = dec.rxPos;
        inData = true;
      } else if (h == ZEOF) {
        hex(ZRINIT, static_cast<std::uint32_t>(bufLen), CANFDX | CANOVIO | CANFC32);
      } else if (h == ZFIN) {
        ++zfins;
        hex(ZFIN);
      }
    }
  }
};

struct SenderTest : EngineTest {
  std::string path;
  std::string content;
  void SetUp() override {
    EngineTest::SetUp();
    options.pauseMs = 500;
    path = root.file("TEST.TXT");
    content = randomBytes(8000, 5);
    writeFile(path, content);
  }
};

}  // namespace

TEST_F(SenderTest, FileInformationBlockAndResumeFlag) {
  writeFile(path, std::string(1000, 'x'));
  ScriptedReceiver peer(link);
  link.peer = std::ref(peer);
  options.resumeUploads = true;
  EXPECT_TRUE(zmodemSendFile(link, ui, path, true, options));
  std::string expected = std::string(
      "TEST.TXT\0"
      "1000 0 600\0",
      20);
  expected.resize(1024, '\0');
  EXPECT_EQ(peer.info, expected);
  EXPECT_EQ(peer.zfileZf0, ZCRESUM);
  EXPECT_EQ(peer.data, std::string(1000, 'x'));
  EXPECT_EQ(link.sent.substr(0, 3), "rz\r");
  EXPECT_EQ(peer.zfins, 1);
}

TEST_F(SenderTest, BufferLengthGivesAckedWindows) {
  ScriptedReceiver peer(link);
  peer.bufLen = 2048;
  link.peer = std::ref(peer);
  EXPECT_TRUE(zmodemSendFile(link, ui, path, true, options));
  EXPECT_EQ(peer.data, content);
  std::string ends;
  for (auto& [at, len, end] : peer.subpackets) {
    if (end != ZCRCE) {
      EXPECT_EQ(len, 1024);
    }
    ends += static_cast<char>(end);
  }
  EXPECT_EQ(ends, "ikikikih");  // 8000 bytes: seven full blocks, a ZCRCW on every second
}

TEST_F(SenderTest, RepositioningShrinksTheBlocks) {
  ScriptedReceiver peer(link);
  // The second request comes while the blocks are still a quarter size.
  peer.rpos = {{2048, 1024}, {1792, 1536}};
  link.peer = std::ref(peer);
  EXPECT_TRUE(zmodemSendFile(link, ui, path, true, options));
  EXPECT_EQ(peer.data, content);
  EXPECT_TRUE(ui.sawStatus("Repositioning..."));
  EXPECT_TRUE(ui.sawError("Resending packets"));
  // The first subpacket after each request starts there, a quarter the size of the one before.
  auto firstAt = [&](std::uint32_t at, std::size_t from) {
    for (std::size_t i = from; i < peer.subpackets.size(); ++i)
      if (std::get<0>(peer.subpackets[i]) == at) return i;
    return peer.subpackets.size();
  };
  std::size_t i = firstAt(1024, 2);
  ASSERT_LT(i, peer.subpackets.size());
  EXPECT_EQ(std::get<1>(peer.subpackets[i]), 256);
  std::size_t j = firstAt(1536, firstAt(1536, i + 1) + 1);  // the second time 1536 is sent
  ASSERT_LT(j, peer.subpackets.size());
  EXPECT_EQ(std::get<1>(peer.subpackets[j]), 64);
}

TEST_F(SenderTest, CrcRequestThenSkip) {
  ScriptedReceiver peer(link);
  peer.crcFirst = true;
  peer.skip = true;
  link.peer = std::ref(peer);
  EXPECT_TRUE(zmodemSendFile(link, ui, path, false, options));
  EXPECT_EQ(peer.crcAnswer, ~crc32(bytes(content), content.size()));
  EXPECT_EQ(peer.zfiles, 2) << "the offer is made again after the CRC";
  EXPECT_EQ(peer.datas, 0);
  EXPECT_EQ(peer.zfins, 0) << "not the last name: no ZFIN";
}

TEST_F(SenderTest, MissingFileAndUserAbort) {
  {
    ScriptedReceiver peer(link);
    link.peer = std::ref(peer);
    EXPECT_FALSE(zmodemSendFile(link, ui, root.file("nope"), true, options));
    EXPECT_TRUE(ui.sawStatus("Unable to find/open file"));
  }
  // ESC in the middle of the data: cancel sent, the file closed, false.
  MemoryLink l;
  ScriptedReceiver peer(l);
  l.peer = std::ref(peer);
  l.escAtSent = 3000;  // in the middle of the data
  RecordingUi u;
  EXPECT_FALSE(zmodemSendFile(l, u, path, true, options));
  EXPECT_TRUE(u.sawStatus("Cancelling transfer"));
  EXPECT_NE(l.sent.find(std::string(8, '\x18') + std::string(8, '\b')), std::string::npos);
}
