#include "record/scrollback_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/modem_strings.h"
#include "config/config.h"
#include "keys/keys_fixture.h"
#include "platform/clock.h"
#include "record/capture.h"
#include "ui/keyboard.h"

namespace {

using keystest::rowOf;
using ui::KeyCode;

// A buffer of n lines "LINE1" .. "LINEn", each padded with two trailing spaces.
class ViewTest : public keystest::KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    config::cfg.files.scrollBack = 1;
    config::cfg.screen.terminalRows = 25;
    config::cfg.screen.statusLine = 1;
    sb.Enable();
  }
  void fill(int n) {
    for (int i = 1; i <= n; ++i) sb.AddLine("LINE" + std::to_string(i) + "  ");
  }
  // A view of the buffer on a 25-row terminal with the status line, as the viewer starts it.
  record::ScrollBackView view() {
    record::ScrollBackView v(sb, 25, 24);
    v.place();
    return v;
  }
  record::ScrollBack sb;
};

struct KeyCase {
  const char* name;
  std::vector<KeyCode> keys;
  long current, first;
};

}  // namespace

TEST_F(ViewTest, KeysMoveCurrentAndFirstLine) {
  fill(200);  // indices 0..199; a page is 24 lines, 23 below the first
  const KeyCase cases[] = {
      {"start shows the newest page", {}, 176, 176},
      {"Home", {ui::kKeyHome}, 0, 0},
      {"Home then Up stays", {ui::kKeyHome, ui::kKeyUp}, 0, 0},
      {"End moves the window back a page", {ui::kKeyEnd}, 199, 176},
      {"Up above the window drags it", {ui::kKeyUp}, 175, 175},
      {"Down past the newest stops", std::vector<KeyCode>(30, ui::kKeyDown), 199, 176},
      {"PgUp", {ui::kKeyPgUp}, 152, 152},
      {"PgUp twice from Home stays", {ui::kKeyHome, ui::kKeyPgUp, ui::kKeyPgUp}, 0, 0},
      {"PgDn from Home", {ui::kKeyHome, ui::kKeyPgDn}, 24, 24},
      {"PgDn at the end", {ui::kKeyPgDn}, 199, 176},
      {"Down from Home scrolls after 23",
       std::vector<KeyCode>{ui::kKeyHome, ui::kKeyDown, ui::kKeyDown}, 2, 0},
      {"other keys do nothing", {'x', ui::kKeyLeft}, 176, 176},
  };
  for (const auto& c : cases) {
    auto v = view();
    for (KeyCode k : c.keys) EXPECT_EQ(v.key(k), record::ViewAction::None) << c.name;
    EXPECT_EQ(v.current(), c.current) << c.name;
    EXPECT_EQ(v.first(), c.first) << c.name;
  }
  // 24 Downs from Home: the current line leaves the window at its bottom, which follows.
  auto v = view();
  v.key(ui::kKeyHome);
  for (int i = 0; i < 24; ++i) v.key(ui::kKeyDown);
  EXPECT_EQ(v.current(), 24);
  EXPECT_EQ(v.first(), 1);
}

TEST_F(ViewTest, LetterKeysGiveTheirActions) {
  fill(3);
  auto v = view();
  const std::pair<KeyCode, record::ViewAction> cases[] = {
      {ui::kKeyEsc, record::ViewAction::Leave}, {'f', record::ViewAction::Find},
      {'A', record::ViewAction::Again},         {'s', record::ViewAction::Save},
      {'C', record::ViewAction::Clear},         {'q', record::ViewAction::Quote},
  };
  for (auto [k, act] : cases) EXPECT_EQ(v.key(k), act) << std::hex << k;
}

TEST_F(ViewTest, FindSearchesOlderLinesWithoutCaseAndFailsToTheOldest) {
  fill(200);
  auto v = view();  // current LINE177
  v.search("line15");
  EXPECT_EQ(v.current(), 158);  // LINE159, the newest older line holding it
  EXPECT_EQ(v.first(), 158);
  v.search("LINE15");  // again: starts with the line before the current one
  EXPECT_EQ(v.current(), 157);
  v.search("no such text");
  EXPECT_EQ(v.current(), 0);
  EXPECT_EQ(v.first(), 0);
  v.key(ui::kKeyEnd);
  v.search("LINE200");  // the current line itself is not searched
  EXPECT_EQ(v.current(), 0);
}

TEST_F(ViewTest, RowsShowCurrentLineAndBlockInReverse) {
  fill(5);
  auto v = view();  // all five shown, current the oldest
  v.key(ui::kKeyDown);
  v.key('b');
  v.key(ui::kKeyDown);
  v.key(ui::kKeyDown);
  v.key('E');
  EXPECT_TRUE(v.blockValid());
  auto rows = v.rows();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0].text, "LINE1" + std::string(75, ' '));
  EXPECT_EQ(rows[0].attr, 0x07);
  EXPECT_EQ(rows[1].attr, 0x70);
  EXPECT_EQ(rows[2].attr, 0x70);
  EXPECT_EQ(rows[3].text,
            "\x10"
            "INE4" +
                std::string(75, ' '));
  EXPECT_EQ(rows[3].attr, 0x70);
  EXPECT_EQ(rows[4].attr, 0x07);
  EXPECT_EQ(rows[5].text, std::string(80, ' '));

  // A block begun after its end is no block: only the current line is reversed.
  v.key('B');
  v.key(ui::kKeyUp);
  v.key(ui::kKeyUp);
  v.key('e');
  EXPECT_FALSE(v.blockValid());
  rows = v.rows();
  int reversed = 0;
  for (const auto& r : rows) reversed += r.attr == 0x70;
  EXPECT_EQ(reversed, 1);
}

TEST_F(ViewTest, EmptyOrDisabledBufferSaysNothing) {
  auto v = view();
  EXPECT_EQ(v.rows()[0].text.substr(0, 24), "Nothing in scroll-back. ");
  EXPECT_EQ(v.key(ui::kKeyUp), record::ViewAction::None);
  v.search("x");
  EXPECT_EQ(v.current(), -1);
  fill(2);
  sb.Disable();
  EXPECT_EQ(record::ScrollBackView(sb, 25, 24).rows()[0].text.substr(0, 23),
            "Nothing in scroll-back.");
}

TEST_F(ViewTest, SaveTextHasHeaderAndNoTrailingSpaces) {
  sb.AddLine("first   ");
  sb.AddLine("");
  sb.AddLine("  third");
  EXPECT_EQ(record::scrollSaveText(sb, 0, 2), "Quixmere Scroll-Back Save\n\nfirst\n\n  third\n");
  EXPECT_EQ(record::scrollSaveText(sb, 1, 1), "Quixmere Scroll-Back Save\n\n\n");
}

TEST_F(ViewTest, QuoteSendsQuoteStringLineAndCrWithPacing) {
  sb.AddLine("ab  ");
  sb.AddLine("c^Md");  // the caret rules apply to the line as to any sent string
  std::string sent;
  std::vector<long> at;
  auto start = clock.now();
  record::QuoteLink link;
  link.sendString = [&](std::string_view text, int pacing) {
    comm::SendString(
        [&](std::uint8_t b) {
          sent += static_cast<char>(b);
          at.push_back(std::chrono::duration_cast<platform::Millis>(clock.now() - start).count());
        },
        text, pacing);
  };
  EXPECT_EQ(record::quoteLines(sb, 0, 1, "> ", 10, link), 2);
  EXPECT_EQ(sent, "> ab\r> c\rd\r");
  // Each character of quote and line is followed by 10 ms; the closing CR is not paced.
  EXPECT_EQ(at, (std::vector<long>{0, 10, 20, 30, 40, 40, 50, 60, 70, 80, 90}));

  // A key pressed stops the quote before the next line.
  sent.clear();
  int asked = 0;
  link.keyPressed = [&] { return ++asked > 1; };
  EXPECT_EQ(record::quoteLines(sb, 0, 1, "", 0, link), 1);
  EXPECT_EQ(sent, "ab\r");
}

TEST_F(ViewTest, BufferKeepsTheNewestLinesUpToItsLimit) {
  EXPECT_EQ(sb.limit(), 100000u);
  for (int i = 0; i < 100005; ++i) sb.AddLine("x");
  EXPECT_EQ(sb.lines().size(), 100000u);
  EXPECT_EQ(sb.lines().front().number, 6);
  EXPECT_EQ(sb.lines().back().number, 100005);

  sb.Clear();
  sb.setLimit(3);
  for (const char* t : {"a", "b", "c", "d", "e"}) sb.AddLine(t);
  std::vector<std::string> kept;
  for (const auto& l : sb.lines()) kept.push_back(l.text + std::to_string(l.number));
  EXPECT_EQ(kept, (std::vector<std::string>{"c3", "d4", "e5"}));
  sb.setLimit(1);  // lowering the limit drops at once
  EXPECT_EQ(sb.lines().size(), 1u);
  EXPECT_EQ(sb.lines().front().text, "e");
}

namespace {

// The viewer on a console of its own that keeps every screen showing the viewer's help line.
class ViewerTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    auto backend = std::make_unique<keystest::RecordingBackend>("[S]ave", 25);
    frames = backend.get();
    screen = std::make_unique<platform::Console>(std::move(backend));
    platform::setConsole(screen.get());
    screen->writeAt(1, 3, "terminal text", 0x1E);
  }
  void run(const std::vector<KeyCode>& keys) {
    screen->pushKeys(keys);
    record::QuoteLink link;
    link.sendString = [this](std::string_view t, int pacing) {
      comm::SendString([this](std::uint8_t b) { sent += static_cast<char>(b); }, t, pacing);
    };
    link.keyPressed = [] { return false; };
    record::ScrollBackViewer(sb, link);
    EXPECT_EQ(screen->keysQueued(), 0u);
  }
  static std::vector<KeyCode> typed(const std::string& s) {
    std::vector<KeyCode> out;
    for (char c : s) out.push_back(static_cast<KeyCode>(static_cast<unsigned char>(c)));
    return out;
  }
  std::unique_ptr<platform::Console> screen;
  keystest::RecordingBackend* frames = nullptr;
  std::string sent;
};

}  // namespace

TEST_F(ViewerTest, FindMarkBlockAndSaveIt) {
  fill(200);
  config::setFieldText(config::cfg.files.scrollSaveFile, "block.sav");
  std::vector<KeyCode> keys = {ui::kKeyEnd, 'F'};
  for (KeyCode k : typed("line150")) keys.push_back(k);
  keys.insert(keys.end(), {ui::kKeyEnter, 'b', ui::kKeyDown, ui::kKeyDown, 'e', 'S', ui::kKeyEnter,
                           ui::kKeyEsc});
  run(keys);
  EXPECT_EQ(readText("block.sav"), "Quixmere Scroll-Back Save\n\nLINE150\nLINE151\nLINE152\n");
  // The found line was drawn at the top with the marker; the terminal came back afterwards.
  bool shown = false;
  for (const auto& f : frames->frames) shown = shown || rowOf(f, 1).substr(0, 8) == "\x10INE150 ";
  EXPECT_TRUE(shown);
  EXPECT_EQ(screen->rowText(3).substr(0, 13), "terminal text");
  EXPECT_EQ(screen->cellAt(1, 3).attr, 0x1E);
}

TEST_F(ViewerTest, SaveWithoutBlockWritesTheWholeBufferAndQuoteSendsNothing) {
  fill(3);
  config::setFieldText(config::cfg.files.scrollSaveFile, "all.sav");
  // Begin after end: S saves everything, Q leaves without sending.
  run({ui::kKeyEnd, 'B', ui::kKeyHome, 'E', 's', ui::kKeyEnter, 'Q'});
  EXPECT_EQ(readText("all.sav"), "Quixmere Scroll-Back Save\n\nLINE1\nLINE2\nLINE3\n");
  EXPECT_EQ(sent, "");
}

TEST_F(ViewerTest, QuoteSendsTheBlockAndClearAsksFirst) {
  fill(3);
  config::setFieldText(config::cfg.files.quoteString, ">");
  run({ui::kKeyHome, 'B', ui::kKeyDown, 'E', 'q'});
  EXPECT_EQ(sent, ">LINE1\r>LINE2\r");
  run({'c', 'n'});
  EXPECT_EQ(sb.lines().size(), 3u);
  run({'C', 'Y'});
  EXPECT_TRUE(sb.lines().empty());
  EXPECT_TRUE(sb.enabled());
}
