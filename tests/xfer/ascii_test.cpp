// The plain-text transfers: the exact bytes (and waits) of the ASCII upload's line-end options and
// of the message upload's wrapping, and the three transfers on the fake clock with an in-memory
// line.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "support/globals.h"
#include "test_links.h"
#include "xfer/ascii.h"

using namespace xfertest;

namespace {

std::string bytesOf(const std::vector<xfer::PacedByte>& out) {
  std::string s;
  for (const auto& p : out) s += static_cast<char>(p.byte);
  return s;
}

std::string upload(const std::string& file, const xfer::AsciiSettings& s) {
  xfer::AsciiUploadEncoder e(s);
  std::vector<xfer::PacedByte> out;
  for (char c : file) e.feed(static_cast<std::uint8_t>(c), out);
  return bytesOf(out);
}

std::string message(const std::string& file) {
  xfer::MessageEncoder e;
  std::vector<xfer::PacedByte> out;
  for (char c : file) e.feed(static_cast<std::uint8_t>(c), out);
  return bytesOf(out);
}

TEST(AsciiUploadEncoder, LineEndOptionsGiveTheseBytes) {
  const std::string crlf = "ab\r\n\r\ncd\r\n";
  const std::string lf = "ab\n\ncd\n";
  const std::string cr = "ab\r\rcd\r";
  auto with = [](auto change) {
    xfer::AsciiSettings s;
    change(s);
    return s;
  };
  const xfer::AsciiSettings defaults;
  const auto noStrip = with([](auto& s) { s.stripLf = false; });
  const auto lfToCrLf = with([](auto& s) { s.lfToCrLf = true; });
  const auto crToCrLf = with([](auto& s) { s.crToCrLf = true; });
  const auto stripBoth = with([](auto& s) { s.stripCr = true; });
  const auto noExpand = with([](auto& s) { s.expandBlank = false; });
  struct Case {
    const char* label;
    const std::string& file;
    xfer::AsciiSettings settings;
    std::string want;
  };
  const Case cases[] = {
      // With the defaults a CR LF file goes out with CR line ends, an empty line as blank CR.
      {"crlf defaults", crlf, defaults, "ab\r \rcd\r"},
      // LF only: stripped, and nothing converts it.
      {"lf defaults", lf, defaults, "abcd"},
      {"cr defaults", cr, defaults, "ab\r \rcd\r"},
      // Not stripped, the LF of CR LF comes at a line start: the blank goes before it.
      {"crlf no strip", crlf, noStrip, "ab\r \n \r \ncd\r \n"},
      {"lf no strip", lf, noStrip, "ab\n \ncd\n"},
      // The conversion asked for wins over stripping the same character.
      {"lf to crlf", lf, lfToCrLf, "ab\r\n \r\ncd\r\n"},
      {"crlf, lf to crlf", crlf, lfToCrLf, "ab\r \r\n \r \r\ncd\r \r\n"},
      {"crlf, cr to crlf", crlf, crToCrLf, "ab\r\n \r\ncd\r\n"},
      {"cr, cr to crlf", cr, crToCrLf, "ab\r\n \r\ncd\r\n"},
      {"crlf strip both", crlf, stripBoth, "abcd"},
      {"crlf no blank lines", crlf, noExpand, "ab\r\rcd\r"},
      {"^Z is not sent",
       "ab\x1a"
       "c",
       defaults, "abc"},
      {"leading empty line", "\r\nx", defaults, " \rx"},
  };
  for (const Case& c : cases) EXPECT_EQ(upload(c.file, c.settings), c.want) << c.label;
}

TEST(AsciiUploadEncoder, CharactersAndLineEndsCarryTheirPacing) {
  xfer::AsciiSettings s;
  s.charPacing = 7;
  s.linePacing = 30;
  s.lfToCrLf = true;
  xfer::AsciiUploadEncoder e(s);
  std::vector<xfer::PacedByte> out;
  for (char c : std::string("a\n\n")) e.feed(static_cast<std::uint8_t>(c), out);
  const std::vector<xfer::PacedByte> want = {{'a', 7}, {'\r', 30}, {'\n', 30},
                                             {' ', 7}, {'\r', 30}, {'\n', 30}};
  EXPECT_EQ(out, want);
}

TEST(MessageEncoder, WrapsAtTheSeventiethCountedByte) {
  const std::string x68(68, 'x'), x69(69, 'x');
  struct Case {
    const char* label;
    std::string file;
    std::string want;
  };
  const Case cases[] = {
      // Without line ends: '-' CR before the 70th byte, then counting starts again.
      {"long line", std::string(100, 'x'), x69 + "-\r" + std::string(31, 'x')},
      {"twice", std::string(140, 'x'), x69 + "-\r" + std::string(70, 'x') + "-\r" + "x"},
      // After CR LF the LF counts: 68 characters of text, then the wrap.
      {"after crlf", "ab\r\n" + x68 + "yz\r\n", "ab\r\n" + x68 + "-\ryz \r\n"},
      {"69 fit", "\r" + x69 + "\r", " \r" + x69 + "\r"},
      // An empty line after a text line: CR, LF, blank, CR, LF.
      {"empty line", "ab\r\n\r\n", "ab\r\n \r\n"},
      {"one-character line", "k\r", "k \r"},
      {"two characters and CR", "ok\r", "ok\r"},
      {"0x0B counted, not sent",
       "a\x0b"
       "b",
       "ab"},
      {"CR at the 70th", x69 + "\r", x69 + "\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.file), c.want) << c.label;
}

// The line in memory: what is sent is collected, input is taken from a queue; onEmpty runs when
// a read finds nothing (once), so a test can press a key at that moment.
struct MemoryAsciiLine : xfer::AsciiLine {
  std::string sent;
  std::deque<std::uint8_t> input;
  std::function<void()> onEmpty;
  void sendByte(std::uint8_t b) override { sent += static_cast<char>(b); }
  std::size_t waiting() override { return input.size(); }
  int takeByte() override {
    if (input.empty()) {
      if (onEmpty) std::exchange(onEmpty, nullptr)();
      return -1;
    }
    const int c = input.front();
    input.pop_front();
    return c;
  }
  void feed(const std::string& s) { input.insert(input.end(), s.begin(), s.end()); }
};

struct AsciiTransfers : ::testing::Test {
  qxtest::ProgramGlobals globals_;
  platform::Console console;
  platform::FakeClock clock;
  MemoryAsciiLine line;
  TempDir dir;
  void SetUp() override {
    platform::setConsole(&console);
    platform::setClock(&clock);
  }
  void TearDown() override {
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
  }
};

TEST_F(AsciiTransfers, DownloadStopsAtCtrlZWhichEndsTheFile) {
  line.feed(
      "hello\r\n\x1a"
      "after");
  EXPECT_TRUE(xfer::asciiDownload(line, "@ASCII " + dir.file("log file.txt")));
  EXPECT_EQ(readWhole(dir.file("log file.txt")), "hello\r\n\x1a");
  EXPECT_EQ(line.input.size(), 5u);  // the rest stays for the terminal
  EXPECT_EQ(console.rowText(1).substr(0, 5), "hello");
  EXPECT_NE(console.rowText(25).find("Downloading ascii file"), std::string::npos);
}

TEST_F(AsciiTransfers, DownloadStopsAtAKeyAndLeavesItWaiting) {
  line.feed("abc");
  line.onEmpty = [&] { console.pushKey('q'); };
  EXPECT_TRUE(xfer::asciiDownload(line, "@ASCII " + dir.file("x.txt")));
  EXPECT_EQ(readWhole(dir.file("x.txt")), "abc");
  EXPECT_EQ(console.keysQueued(), 1u);
  EXPECT_FALSE(xfer::asciiDownload(line, "@ASCII " + dir.file("no/such/dir")));
}

TEST_F(AsciiTransfers, UploadIsPacedOnTheClockAndShowsWhatComesBack) {
  writeFile(dir.file("up.txt"), "ab\r\n\r\n");
  line.feed(std::string(21, 'r'));
  const auto before = clock.elapsed();
  EXPECT_TRUE(xfer::asciiUpload(line, "@ASCII " + dir.file("up.txt"), xfer::AsciiSettings{}));
  EXPECT_EQ(line.sent, "ab\r \r");
  // a, b: 20 ms each; CR: 25; the blank: 20; CR: 25.
  EXPECT_EQ((clock.elapsed() - before).count(), 110);
  // More than 20 bytes waited: they are shown in the receive window, below the divider.
  EXPECT_EQ(line.input.size(), 0u);
  EXPECT_EQ(console.rowText(13).substr(0, 21), std::string(21, 'r'));
  EXPECT_EQ(console.rowText(12).substr(0, 20), "\xC6\xCD\xCD\xCD Send window \x18 \xCD");
  EXPECT_EQ(console.rowText(1).substr(0, 2), "ab");
}

TEST_F(AsciiTransfers, AKeyStopsAnUploadAndIsTaken) {
  writeFile(dir.file("up.txt"), "abcdef");
  console.pushKey('x');
  EXPECT_TRUE(xfer::asciiUpload(line, "@ASCII " + dir.file("up.txt"), xfer::AsciiSettings{}));
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(console.keysQueued(), 0u);
  writeFile(dir.file("m.txt"), "abcdef");
  console.pushKey('x');
  EXPECT_TRUE(xfer::messageUpload(line, "@MESSAGE " + dir.file("m.txt")));
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(console.keysQueued(), 0u);
}

TEST_F(AsciiTransfers, MessageUploadWrapsAndWaitsTwentyMsPerByte) {
  writeFile(dir.file("msg.txt"), std::string(100, 'x'));
  const auto before = clock.elapsed();
  EXPECT_TRUE(xfer::messageUpload(line, "@MESSAGE " + dir.file("msg.txt")));
  EXPECT_EQ(line.sent, std::string(69, 'x') + "-\r" + std::string(31, 'x'));
  EXPECT_EQ((clock.elapsed() - before).count(), 2000);
  EXPECT_NE(console.rowText(25).find("Uploading message"), std::string::npos);
}

}  // namespace
