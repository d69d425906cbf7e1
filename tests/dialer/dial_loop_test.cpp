// The dial loop on a fake clock with a scripted modem: each dial string gets the next scripted
// answer after its delay, keys arrive at set times, and the status area's texts are recorded.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "dialer/dial_loop.h"
#include "platform/clock.h"

namespace {

using namespace dialer;
using platform::Millis;

// One scripted modem reply: afterMs counts from the CR that ended the dial line until the text
// becomes readable.
struct Answer {
  long afterMs;
  std::string text;  // what the modem sends back; empty: nothing at all
};

// Fake port and screen for dialMarked. Bytes are collected into a line until a CR; a line starting
// with ATDT is recorded as a dial and takes the next Answer, while any other line (such as bare
// CRs) takes none. Keys become visible only once the fake clock reaches their time, and every
// screen write is kept by position.
class ScriptedIo : public DialIo {
 public:
  explicit ScriptedIo(platform::FakeClock& clock) : clock_(clock) {}

  void openPort(long speed, int parity, int dataBits, int stopBits) override {
    opens.push_back(std::to_string(speed) + "/" + std::to_string(parity) +
                    std::to_string(dataBits) + std::to_string(stopBits));
  }
  void flush() override {}
  void setXonXoff(int) override {}
  void sendByte(std::uint8_t b) override {
    sent.push_back(static_cast<char>(b));
    // sendTimes stays index-aligned with sent, which lets the pacing test time consecutive bytes.
    sendTimes.push_back(ms());
    if (b != 13) {
      line_.push_back(static_cast<char>(b));
      return;
    }
    if (line_.rfind("ATDT", 0) == 0) {
      dials.push_back(line_);
      // When the script runs out, the dial is still recorded but the modem stays silent.
      if (!answers.empty()) {
        Answer a = answers.front();
        answers.pop_front();
        // An empty reply schedules nothing, so that attempt can only end by timeout or a key.
        if (!a.text.empty()) incoming_.push_back({ms() + a.afterMs, a.text});
      }
    }
    line_.clear();
  }
  // Counts only the bytes whose delivery time has come; later replies are invisible to the loop.
  long waiting() override {
    long n = 0;
    for (const auto& [at, text] : incoming_)
      if (at <= ms()) n += static_cast<long>(text.size());
    return n;
  }
  int readByte() override {
    // -1 tells the loop no byte is due yet. Only the front reply is looked at, and each byte read
    // shortens it until it is removed.
    if (incoming_.empty() || incoming_.front().first > ms()) return -1;
    auto& front = incoming_.front().second;
    int b = static_cast<unsigned char>(front[0]);
    front.erase(0, 1);
    if (front.empty()) incoming_.pop_front();
    return b;
  }
  ui::KeyCode peekKey() override {
    // 0 means no key is due; readKey pops only when a key was actually returned.
    return !keys.empty() && keys.front().first <= ms() ? keys.front().second : 0;
  }
  ui::KeyCode readKey() override {
    ui::KeyCode k = peekKey();
    if (k) keys.pop_front();
    return k;
  }
  void drawStatusArea() override {}
  void showEntry(int index) override { shownEntries.push_back(index); }
  void showAt(int col, int row, const std::string& text) override {
    screen[{col, row}] = text;
    // Column 69 of row 2 holds the countdown text, so each write there is recorded in order for
    // the countdown tests.
    if (col == 69 && row == 2) times.push_back(text);
  }
  void helpLine(const std::string& text) override { help = text; }
  void redrawBook() override { ++redraws; }
  void selectEmulation(int number) override { emulation = number; }
  void selectProtocol(char hotkey) override { protocol = hotkey; }
  void logUsage(const std::string& message) override { log.push_back(message); }
  void beep(int frequency) override { beeps.push_back(frequency); }
  void popUp(bool take) override { popUps.push_back(take); }
  void startLearning(const std::string& script) override { learning = script; }

  long ms() { return static_cast<long>(clock_.elapsed().count()); }
  std::string at(int col, int row) { return screen[{col, row}]; }
  // The last message is read at column 15 of row 4 with its padding trimmed, to compare against
  // shown().
  std::string lastMessage() {
    std::string s = at(15, 4);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  std::deque<Answer> answers;
  std::deque<std::pair<long, ui::KeyCode>> keys;
  std::vector<std::string> opens, dials, log, times;
  std::vector<int> shownEntries, beeps;
  std::vector<bool> popUps;
  std::vector<long> sendTimes;
  std::string sent, help, learning;
  std::map<std::pair<int, int>, std::string> screen;
  int redraws = 0;
  int emulation = -1;
  char protocol = 0;

 private:
  platform::FakeClock& clock_;
  std::string line_;
  std::deque<std::pair<long, std::string>> incoming_;
};

// A last message as the status area shows it: its first 39 characters.
std::string shown(const std::string& message) {
  // For example, "Removed Shadow Valley from the redial list" is 42 characters and is cut to
  // "Removed Shadow Valley from the redial l".
  std::string s = message.substr(0, 39);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class DialLoopTest : public ::testing::Test {
 protected:
  // The fake clock is installed before anything reads the time. Dial pacing and music are turned
  // off so only the script's delays move the clock. lineFeeds is set to 1 so a later test can
  // check it is put back after a connect.
  void SetUp() override {
    platform::setClock(&clock);
    config::setDefaults(config::cfg);
    config::cfg.files.dialPacing = 0;
    config::cfg.files.music = 0;
    config::cfg.files.lineFeeds = 1;
    config::setFieldText(config::cfg.modem.errorMsg, "ERROR");
    clearPhoneBook(book, BlankValues{});
    add(0, "Shadow Valley", "555-0100", 2400);
    add(1, "Ice Station", "555-0101", 9600);
  }
  void TearDown() override { platform::setClock(nullptr); }
  void add(int i, const char* name, const char* number, long speed) {
    setText(book.entries[i].name, name);
    setText(book.entries[i].number, number);
    book.entries[i].speed = speed;
  }
  DialResult dial(int s = 0) { return dialMarked(book, s, 10, io); }

  // The starting clock value also fixes the day written into lastCall on a connect.
  platform::FakeClock clock{1700000000};
  PhoneBook book;
  ScriptedIo io{clock};
};

// Each case marks entry 0, has the modem answer after two seconds, and presses Esc eight seconds
// in, during the pause after the failed attempt. Busy is recognized in any case, and failures
// leave the entry marked.
TEST_F(DialLoopTest, ResponsesEndTheAttemptWithTheirMessages) {
  setText(book.entries[0].name, "BBS");  // short enough for whole messages in 39 columns
  struct Case {
    const char* response;
    const char* message;
  } cases[] = {
      {"\r\nBUSY\r\n", "BBS was busy"},
      {"\r\nbusy\r\n", "BBS was busy"},
      {"\r\nNO DIAL TONE\r\n", "Unable to connect to BBS: NO DIAL TONE"},
      {"\r\nVOICE\r\n", "Unable to connect to BBS: VOICE"},
      {"\r\nNO CARRIER\r\n", "Unable to connect to BBS: NO CARRIER"},
      {"\r\nERROR\r\n", "Error response : ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    book.marks = {};
    book.marks[0] = kMarked;
    io.answers = {{2000, c.response}};
    io.keys = {{io.ms() + 8000, ui::kKeyEsc}};  // in the pause after the attempt
    DialResult r = dial();
    EXPECT_EQ(r.connected, 0);
    EXPECT_EQ(io.lastMessage(), shown(c.message));
    EXPECT_EQ(book.marks[0], kMarked);  // a failed entry stays marked
  }
  // Busy wins over a changed first fail message.
  config::setFieldText(config::cfg.modem.failMsg[0], "LINE BUSY");
  book.marks[0] = kMarked;
  io.answers = {{1000, "busy\r"}};
  io.keys = {{io.ms() + 5000, ui::kKeyEsc}};
  dial();
  EXPECT_EQ(io.lastMessage(), "BBS was busy");
}

// opens.front() is the port opened for dialing and opens.back() the one after the connect. A plain
// CONNECT keeps the entry's 2400. CONNECT 14400 and 115200 become the configured speed, while
// CONNECT 57600 leaves 2400 as the expectations show. With a locked port, the dial opens at the
// configured 38400 and the speed stays there.
TEST_F(DialLoopTest, ConnectSpeeds) {
  struct Case {
    const char* response;
    int locked;
    long configSpeed;
  } cases[] = {
      {"CONNECT\r", 0, 2400},          {"CONNECT 14400\r", 0, 14400}, {"CONNECT 57600\r", 0, 2400},
      {"CONNECT 115200\r", 0, 115200}, {"CONNECT 14400\r", 1, 38400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    config::cfg.port.speed = 38400;
    config::cfg.port.lockedPort = static_cast<std::int16_t>(c.locked);
    book.marks = {};
    book.marks[0] = kMarked;
    io.opens.clear();
    io.answers = {{3000, c.response}};
    DialResult r = dial();
    ASSERT_EQ(r.connected, 1);
    EXPECT_EQ(config::cfg.port.speed, c.configSpeed);
    // Dialed at the entry's speed, or at the locked speed; connected at the configuration's.
    EXPECT_EQ(io.opens.front(), std::string(c.locked ? "38400" : "2400") + "/081");
    EXPECT_EQ(io.opens.back(), std::to_string(c.configSpeed) + "/081");
  }
}

// On connect the entry's settings flow into the configuration: duplex 1 turns echo on, emulation
// 'A' selects number 1, and the protocol hotkey is passed through. The call count goes up,
// lastCall is stamped, the entry is unmarked and flagged modified, one usage line is logged, and
// the connect pop-up is shown and then taken down, with no redraw of the book.
TEST_F(DialLoopTest, ConnectionTakesTheEntrysSettings) {
  PhoneEntry& e = book.entries[1];
  e.parity = 1;
  e.dataBits = 7;
  e.stopBits = 2;
  e.duplex = 1;
  e.emulation = 'A';
  e.protocol = 'Z';
  e.totalCalls = 9;
  setText(e.password, "sesame");
  setText(e.script, "ICE.CMD");
  book.marks[1] = kMarked;
  config::cfg.files.connectPopup = 1;
  config::cfg.files.music = 1;
  io.answers = {{1500, "\r\nCONNECT 9600\r\n"}};
  DialResult r = dial(1);
  ASSERT_EQ(r.connected, 1);
  EXPECT_EQ(r.connectScript, "ICE.CMD");
  EXPECT_EQ(r.password, "sesame");
  EXPECT_EQ(book.currentDialerEntry, 1);
  EXPECT_EQ(book.marks[1], kUnmarked);
  EXPECT_EQ(e.totalCalls, 10);
  EXPECT_EQ(text(e.lastCall), "11/14/23");  // the fake clock's day
  EXPECT_EQ(e.modified, 1);
  EXPECT_EQ(config::cfg.port.parity, 1);
  EXPECT_EQ(config::cfg.port.dataBits, 7);
  EXPECT_EQ(config::cfg.port.stopBits, 2);
  EXPECT_EQ(config::cfg.files.echo, 1);
  EXPECT_EQ(config::cfg.files.emulation, 1);
  EXPECT_EQ(io.emulation, 1);
  EXPECT_EQ(io.protocol, 'Z');
  EXPECT_EQ(config::cfg.files.lineFeeds, 1);  // put back
  EXPECT_EQ(io.log, std::vector<std::string>{"Connected to Ice Station"});
  EXPECT_EQ(io.beeps.size(), 9u);  // three turns with a script
  EXPECT_EQ(io.popUps, (std::vector<bool>{true, false}));
  EXPECT_EQ(io.redraws, 0);

  // Mark 2: the call is learned into the script instead.
  book.marks[0] = kMarkedLearn;
  setText(book.entries[0].script, "NEW.CMD");
  io.answers = {{100, "CONNECT\r"}};
  r = dial();
  EXPECT_EQ(r.connectScript, "");
  EXPECT_EQ(io.learning, "NEW.CMD");
}

// A silent modem with a 45-second timeout: the countdown starts at the timeout plus two (047) and
// reaches 000, which makes 48 writes. It then gives the no-response message, redraws the book once
// and reopens the port at the configuration's settings.
TEST_F(DialLoopTest, CountDownFiguresAndNoResponse) {
  config::cfg.files.connectTimeout = 45;
  book.marks[0] = kMarked;
  io.answers = {{0, ""}};
  long start = io.ms();
  io.keys = {{start + 60000, ui::kKeyEsc}};
  dial();
  ASSERT_GE(io.times.size(), 48u);
  EXPECT_EQ(io.times[0], "Time 047");
  EXPECT_EQ(io.times[47], "Time 000");
  EXPECT_EQ(io.lastMessage(), "No response from Shadow Valley");
  EXPECT_EQ(io.redraws, 1);
  EXPECT_EQ(io.opens.back(), "2400/081");  // the configuration's settings again
}

TEST_F(DialLoopTest, KeysDuringTheCountDown) {
  config::cfg.files.connectTimeout = 10;
  config::cfg.files.redialWait = 0;
  book.marks[0] = kMarked;
  book.marks[1] = kMarked;
  // Space skips entry 0; '+' gives entry 1 five more seconds; Esc then stops.
  long t = io.ms();
  io.answers = {{0, ""}, {0, ""}};
  // Entry 0 still shows as marked afterwards: skipping moves on to the next marked entry without
  // unmarking. The "Time 015" written after '+' proves the extension; the second attempt is shown
  // as Attempt 2.
  io.keys = {{t + 2000, 0x3920}, {t + 4000, 0x4E2B}, {t + 7000, ui::kKeyEsc}};
  DialResult r = dial();
  EXPECT_EQ(r.connected, 0);
  EXPECT_EQ(io.dials.size(), 2u);
  EXPECT_EQ(io.shownEntries, (std::vector<int>{0, 1}));
  EXPECT_NE(std::find(io.times.begin(), io.times.end(), "Time 015"), io.times.end());
  EXPECT_EQ(io.at(56, 2), "Attempt 2  ");
  EXPECT_EQ(book.marks[0], kMarked);

  // U takes the entry off the list; the last one unmarked ends the loop.
  io.keys = {{io.ms() + 1000, 'u'}};
  book.marks[1] = kUnmarked;
  r = dial();
  EXPECT_EQ(io.lastMessage(), shown("Removed Shadow Valley from the redial list"));
  EXPECT_EQ(book.marks[0], kUnmarked);
  EXPECT_EQ(io.at(15, 3), "000");
}

// With one entry marked, skipping redials the same entry. The second scripted reply connects, and
// a redial wait of 0 still leaves a one-second pause between the two dials.
TEST_F(DialLoopTest, SkipShowsItsMessageAndRedialWaitZeroStillPausesOneSecond) {
  config::cfg.files.redialWait = 0;
  book.marks[0] = kMarked;
  long t = io.ms();
  io.keys = {{t + 1000, ' '}};
  io.answers = {{0, ""}, {0, "CONNECT\r"}};
  DialResult r = dial();
  EXPECT_EQ(r.connected, 1);
  ASSERT_EQ(io.dials.size(), 2u);
  EXPECT_EQ(io.at(2, 2).substr(0, 8), "Dialing ");
  // Between the two dials: the quarter second of the abandoning CRs and one second of pause.
  EXPECT_EQ(io.at(56, 2), "Attempt 2  ");
}

TEST_F(DialLoopTest, DialStringsWithCodesAndPacing) {
  config::cfg.files.dialPacing = 40;
  // The leading 'a' of the number is replaced by the first dialing code, which makes the dial
  // string "ATDT9,12".
  setText(book.dialingCodes[0], "9,");
  setText(book.entries[0].number, "a12");
  book.marks[0] = kMarked;
  io.answers = {{0, "CONNECT\r"}};
  dial();
  ASSERT_FALSE(io.dials.empty());
  EXPECT_EQ(io.dials[0], "ATDT9,12");
  // Each digit waits the pacing before the next byte goes out.
  std::size_t one = io.sent.find("12");
  ASSERT_NE(one, std::string::npos);
  // With pacing at 40, the byte after '1' goes out exactly 40 ms after it on the fake clock.
  EXPECT_EQ(io.sendTimes[one + 1] - io.sendTimes[one], 40);

  // An empty number is dialed all the same: prefix and suffix only.
  setText(book.entries[1].number, "");
  setText(book.entries[1].name, "Nameless");
  book.marks[1] = kMarked;
  io.answers = {{0, "CONNECT\r"}};
  dial(1);
  EXPECT_EQ(io.dials.back(), "ATDT");
}

// About 2000 lines of RING all arrive at time zero. A 3-second timeout counts from 3 + 2, so the
// attempt must still take at least five seconds of clock time, however many lines are read.
TEST_F(DialLoopTest, FloodOfLinesDoesNotHurryTheCountDown) {
  config::cfg.files.connectTimeout = 3;
  book.marks[0] = kMarked;
  std::string flood;
  for (int i = 0; i < 2000; ++i)
    flood += "RING RING RING RING RING RING RING RING RING RING RING\r\n";
  io.answers = {{0, flood}};
  io.keys = {{io.ms() + 30000, ui::kKeyEsc}};
  long start = io.ms();
  dial();
  EXPECT_EQ(io.lastMessage(), "No response from Shadow Valley");
  EXPECT_GE(io.ms() - start, 5000);  // the count went down by the clock
}

}  // namespace
