/*
 * Checks the modem string senders and the script string converter against a table of caret
 * escapes, and checks their timing against a fake clock. Each sender writes to a ByteSink.
 * Recorder captures each byte together with the fake clock's reading at that moment, so a test can
 * check both the bytes and when each one went out. The tests also read the clock after a send to
 * see how long the sender waited in total.
 */
#include "comm/modem_strings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/config_record.h"
#include "fakes.h"

namespace {

using commtest::FakeClockScope;
using commtest::Sent;

// Records every byte a sender emits, with the fake clock's time. The sink lambda captures this, so
// a Recorder must outlive any send that uses its sink.
struct Recorder {
  explicit Recorder(FakeClockScope& c) : clock(c) {}
  comm::ByteSink sink() {
    return [this](std::uint8_t b) { sent.push_back({b, clock.ms()}); };
  }
  std::string bytes() const {
    std::string s;
    for (auto& x : sent) s.push_back(static_cast<char>(x.byte));
    return s;
  }
  FakeClockScope& clock;
  std::vector<Sent> sent;
};

// The three forms of the caret rules side by side.
TEST(CaretRules, Table) {
  struct Case {
    const char* text;
    std::string modem;    // SendModemString / SendString
    std::string script;   // script send
    std::string convert;  // script text conversion
  };
  // The columns are the input, then the bytes from SendModemString, from ScriptSendString and from
  // ScriptConvertString. They differ on a doubled caret and on ^~. A lone trailing caret produces
  // nothing in all three.
  const Case cases[] = {
      {"AT^M", "AT\r", "AT\r", "AT\r"},
      {"at^m", "at\r", "at\r", "at\r"},
      {"^^", "^", "\x1E", "^"},
      {"^^M", "^M", "\x1EM", "^M"},
      {"x^^^M", "x^\r", "x\x1E\r", "x^\r"},
      {"a^", "a", "a", "a"},
      {"^", "", "", ""},
      {"^~", "", "", "\x3E"},
      {"^[[0m", "\x1B[0m", "\x1B[0m", "\x1B[0m"},
      {"^a^z^J", "\x01\x1A\n", "\x01\x1A\n", "\x01\x1A\n"},
      {"^?", "\xFF", "\xFF", "\xFF"},
      {"^@", std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\0')},
      {"\r", "\r", "\r", "\r"},
  };
  FakeClockScope clk;
  for (const Case& c : cases) {
    Recorder modem(clk), script(clk);
    // Zero pacing and zero CR delay keep timing out of this table.
    comm::SendModemString(modem.sink(), c.text, 0, 0);
    comm::ScriptSendString(script.sink(), c.text, 0, nullptr);
    EXPECT_EQ(modem.bytes(), c.modem) << c.text;
    EXPECT_EQ(script.bytes(), c.script) << c.text;
    EXPECT_EQ(comm::ScriptConvertString(c.text), c.convert) << c.text;
  }
}

TEST(SendModemString, PacingAndCrDelay) {
  FakeClockScope clk;
  Recorder r(clk);
  comm::SendModemString(r.sink(), "AT^M", 10, 1000);
  // Each unit costs 10 ms of pacing: A at 0, T at 10, CR at 20. The CR from ^M then adds the 1000
  // ms CR delay, so the clock ends at 3 × 10 + 1000 = 1030.
  EXPECT_EQ(r.sent, (std::vector<Sent>{{'A', 0}, {'T', 10}, {'\r', 20}}));
  EXPECT_EQ(clk.ms(), 1030);

  // A raw CR gets no CR delay; a trailing caret still costs its pacing.
  Recorder raw(clk);
  long start = clk.ms();
  comm::SendModemString(raw.sink(), "A\r^", 10, 1000);
  EXPECT_EQ(raw.bytes(), "A\r");
  EXPECT_EQ(clk.ms() - start, 30);
}

TEST(SendModemString, DefaultHangupCommand) {
  FakeClockScope clk;
  Recorder r(clk);
  // The times show each ^~ waiting 500 ms. The two before the plus signs give 1000, and the three
  // before ATH0 bring it to 2500. With zero pacing, the other bytes go out with no gap.
  comm::SendString(r.sink(), "^~^~+++^~^~^~ATH0^M", 0);
  EXPECT_EQ(r.bytes(), "+++ATH0\r");
  EXPECT_EQ(r.sent[0].at, 1000);
  EXPECT_EQ(r.sent[2].at, 1000);
  EXPECT_EQ(r.sent[3].at, 2500);
  EXPECT_EQ(r.sent.back().at, 2500);
  EXPECT_EQ(clk.ms(), 2500);
}

TEST(InitModem, Sequence) {
  FakeClockScope clk;
  std::strcpy(config::cfg.modem.modemInit, "AT^M");
  Recorder r(clk);
  comm::InitModem(r.sink());
  EXPECT_EQ(r.sent, (std::vector<Sent>{{'\r', 500},
                                       {'\r', 500},
                                       {'\r', 500},
                                       {'A', 1000},
                                       {'T', 1010},
                                       {'\r', 1020},
                                       {'\r', 2530}}));
  // Clears the global init string so later tests don't inherit it.
  config::cfg.modem.modemInit[0] = 0;
}

TEST(ScriptSendString, PacingBeforeEachUnitAndHalt) {
  FakeClockScope clk;
  Recorder r(clk);
  comm::ScriptSendString(r.sink(), "ab^~c", 100, nullptr);
  // Pacing comes before each unit, ^~ included: a at 100 and b at 200. Then 100 of pacing plus the
  // 500 ms wait takes the clock to 800, and c's pacing puts it at 900.
  EXPECT_EQ(r.sent, (std::vector<Sent>{{'a', 100}, {'b', 200}, {'c', 900}}));

  Recorder h(clk);
  // The halt callback turns true once two bytes are recorded, so c through f are never sent.
  comm::ScriptSendString(h.sink(), "abcdef", 0, [&] { return h.sent.size() >= 2; });
  EXPECT_EQ(h.bytes(), "ab");
}

}  // namespace
