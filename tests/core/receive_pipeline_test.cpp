// The receive pipeline on sinks of its own: watchers in a list, a translation table, the remote
// character set, the ANSI emulation on a screen of its own (or an emulation that logs what it
// is given), fed bytes directly, without threads, port or console.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/fakes.h"
#include "config/config.h"
#include "core/receive_pipeline.h"
#include "core/session.h"
#include "emul/driver.h"
#include "record/line_recorder.h"
#include "record/scrollback.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace {

// The ANSI emulation on a screen, line recorder and scroll-back of its own.
struct Terminal {
  Terminal() {
    screen.Create(24);
    scrollBack.Enable();
    ctx.screen = &screen;
    ctx.recorder = &recorder;
    set = std::make_unique<emul::EmulationSet>(ctx);
    set->select(emul::kAnsi);
  }
  // Every cell (character and attribute), the cursor and the recorded lines.
  std::string dump() const {
    std::string out = "cursor " + std::to_string(screen.WhereX()) + "," +
                      std::to_string(screen.cursorRow()) + "\n";
    for (int y = 1; y <= screen.rows(); ++y) {
      std::string text, attrs;
      for (int x = 1; x <= 80; ++x) {
        const auto cell = screen.cellAt(x, y);
        text += static_cast<char>(cell.ch);
        attrs += static_cast<char>('A' + (cell.attr & 0x3F));
      }
      out += "|" + text + "|" + attrs + "\n";
    }
    for (const auto& l : scrollBack.lines()) out += "> " + l.text + "\n";
    return out;
  }
  // Row y as text, trailing blanks cut.
  std::string row(int y) const {
    std::string r;
    for (int x = 1; x <= 80; ++x) r += static_cast<char>(screen.cellAt(x, y).ch);
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
  ui::TerminalScreen screen;
  record::ScrollBack scrollBack;
  record::LineRecorder recorder{&scrollBack};
  emul::EmulationContext ctx;
  std::unique_ptr<emul::EmulationSet> set;
};

// An emulation that keeps what it is given and how: runs and single bytes.
class RunLog : public emul::EmulationDriver {
 public:
  int start() override { return 0; }
  int stop() override { return 0; }
  int receiveByte(std::uint8_t raw, std::uint8_t translated) override {
    ++bytes;
    this->raw += static_cast<char>(raw);
    this->translated += static_cast<char>(translated);
    return 1;
  }
  void receiveRun(const std::uint8_t* r, const std::uint8_t* t, std::size_t n) override {
    runs.push_back(n);
    raw.append(reinterpret_cast<const char*>(r), n);
    translated.append(reinterpret_cast<const char*>(t), n);
  }
  int setup() override { return 0; }
  emul::KeyCode mapKey(emul::KeyCode code) override { return code; }
  void bell() override {}
  void backspace() override {}
  void refresh() override {}

  std::vector<std::size_t> runs;
  int bytes = 0;
  std::string raw, translated;
};

const std::uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

void feed(core::ReceivePipeline& p, const std::string& s) {
  p.feed(bytesOf(s), s.size());
}

class ReceivePipelineTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override { config::setDefaults(config::cfg); }
  commtest::FakeClockScope clock;
};

// What the watchers of one feeding pattern were given.
struct Watched {
  std::string each;    // a watcher that takes bytes one by one
  std::string runs;    // one that takes plain text and whole lines, and acts on '#'
  std::string spaced;  // one that takes plain text with little room, and whole lines up to 3
  int reads = 0;       // reads announced
  std::string screen;  // the terminal afterwards
};

// The stream fed in pieces of the given lengths (the rest in a last piece) through a pipeline on
// a fresh terminal with three watchers.
Watched feedInPieces(const std::string& stream, const std::vector<std::size_t>& cuts, bool utf8,
                     const keys::XlateTable& table) {
  Watched seen;
  Terminal term;
  std::vector<core::ReceiveWatcher> watchers(3);
  watchers[0].each = [&seen](std::uint8_t c) { seen.each += static_cast<char>(c); };
  watchers[0].newRead = [&seen] { ++seen.reads; };
  auto append = [](std::string& to) {
    return [&to](const std::uint8_t* b, std::size_t n) {
      to.append(reinterpret_cast<const char*>(b), n);
    };
  };
  watchers[1].each = [&seen](std::uint8_t c) { seen.runs += static_cast<char>(c); };
  watchers[1].plain = append(seen.runs);
  watchers[1].run = append(seen.runs);
  watchers[1].quiet = [](const std::uint8_t* b, std::size_t n) {
    const void* hash = std::memchr(b, '#', n);
    return hash ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hash) - b) : n;
  };
  watchers[2].each = [&seen](std::uint8_t c) { seen.spaced += static_cast<char>(c); };
  watchers[2].plain = append(seen.spaced);
  watchers[2].room = [] { return std::size_t{2}; };
  watchers[2].run = append(seen.spaced);
  watchers[2].quiet = [](const std::uint8_t*, std::size_t n) {
    return std::min<std::size_t>(n, 3);
  };
  core::ReceiveSinks sinks;
  sinks.watchers = &watchers;
  sinks.input = &table;
  sinks.utf8 = [utf8] { return utf8; };
  sinks.emulation = [&term] { return term.set->current(); };
  core::ReceivePipeline pipeline(std::move(sinks));
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    pipeline.feed(bytesOf(stream) + at, cut - at);
    at = cut;
  }
  pipeline.feed(bytesOf(stream) + at, stream.size() - at);
  seen.screen = term.dump();
  return seen;
}

TEST_F(ReceivePipelineTest, BytesSplitAnywhereAcrossReadsShowAndWatchAsInOneRead) {
  // Colours and cursor moves, a CR at the end of a line and alone, an LF alone, CR LF, a '#'
  // the run watcher acts on, a two-byte and a three-byte UTF-8 sequence (code page 437 bytes
  // when the remote side does not speak UTF-8), and a last CR.
  const std::string stream =
      "\x1b[1;33mcaf\xC3\xA9\x1b[0m plain text #1 here\r\n"
      "\x1b[2;5Hbox \xE2\x94\x80\xE2\x94\x80 end\rover\nnext line x\r\n\x1b[Kdone\r";
  const keys::XlateTable remapped = [] {
    keys::XlateTable t = keys::identityTable();
    t['x'] = 'y';
    t['\n'] = '\r';  // a translated byte may become a line end
    return t;
  }();
  const keys::XlateTable identity = keys::identityTable();
  for (int lineFeeds : {0, 1}) {
    for (bool utf8 : {false, true}) {
      for (const keys::XlateTable* table : {&identity, &remapped}) {
        config::cfg.files.lineFeeds = static_cast<std::uint16_t>(lineFeeds);
        SCOPED_TRACE(std::string(utf8 ? "UTF-8" : "CP437") + (lineFeeds ? ", line feeds" : "") +
                     (table == &remapped ? ", translated" : ""));
        const Watched whole = feedInPieces(stream, {}, utf8, *table);
        EXPECT_EQ(whole.reads, 1);
        EXPECT_EQ(whole.runs, whole.each);
        EXPECT_EQ(whole.spaced, whole.each);
        if (utf8) {
          EXPECT_NE(whole.screen.find("caf\x82"), std::string::npos) << whole.screen;
        }
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
          const Watched split = feedInPieces(stream, {cut}, utf8, *table);
          SCOPED_TRACE("split after byte " + std::to_string(cut));
          EXPECT_EQ(split.reads, 2);
          EXPECT_EQ(split.each, whole.each);
          EXPECT_EQ(split.runs, whole.each);
          EXPECT_EQ(split.spaced, whole.each);
          EXPECT_EQ(split.screen, whole.screen);
        }
        // One byte per read.
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
        const Watched bytewise = feedInPieces(stream, everyByte, utf8, *table);
        EXPECT_EQ(bytewise.each, whole.each);
        EXPECT_EQ(bytewise.runs, whole.each);
        EXPECT_EQ(bytewise.screen, whole.screen);
      }
    }
  }
}

TEST_F(ReceivePipelineTest, PlainTextReachesTheEmulationInRunsWhateverTheWatchers) {
  std::string text;
  for (int i = 0; text.size() < 5000; ++i) text += "line " + std::to_string(i) + " of text\r\n";
  keys::XlateTable table = keys::identityTable();
  table['t'] = 'T';
  std::atomic<bool> watching{false};
  std::string seen;
  std::vector<core::ReceiveWatcher> watchers(1);
  watchers[0].each = [&seen](std::uint8_t c) { seen += static_cast<char>(c); };
  watchers[0].active = &watching;
  std::string translated = text;
  std::replace(translated.begin(), translated.end(), 't', 'T');
  for (bool translate : {false, true}) {
    for (bool active : {false, true}) {
      SCOPED_TRACE(std::string(translate ? "translated" : "identity") +
                   (active ? ", a byte watcher active" : ""));
      RunLog log;
      core::ReceiveSinks sinks;
      sinks.watchers = &watchers;
      if (translate) sinks.input = &table;
      sinks.emulation = [&log]() -> emul::EmulationDriver* { return &log; };
      core::ReceivePipeline pipeline(std::move(sinks));
      watching = active;
      seen.clear();
      feed(pipeline, text);
      EXPECT_EQ(log.bytes, 0);
      // Runs as long as the pipeline holds (2048 bytes), however the watchers take them.
      EXPECT_EQ(log.runs, (std::vector<std::size_t>{2048, 2048, text.size() - 4096}));
      EXPECT_EQ(log.raw, text);
      EXPECT_EQ(log.translated, translate ? translated : text);
      EXPECT_EQ(seen, active ? log.translated : "");
    }
  }
}

TEST_F(ReceivePipelineTest, AWatcherJudgesTheLinesThatFollowWithTheCellsDecodedBeforeThem) {
  // A watcher that acts at the end of a line holding an e with an acute accent (0x82), and
  // takes the other lines in runs: it must be asked about a run knowing the cell before it.
  config::cfg.files.lineFeeds = 0;
  struct LineWatch {
    std::string line;
    std::vector<std::string> acted;
    int missed = 0;  // lines it would have acted on that came in a run
    void take(std::uint8_t c, bool inRun) {
      if (c != '\r' && c != '\n') {
        line += static_cast<char>(c);
        return;
      }
      if (line.find('\x82') != std::string::npos) {
        if (inRun)
          ++missed;
        else
          acted.push_back(line);
      }
      line.clear();
    }
  } watch;
  std::vector<core::ReceiveWatcher> watchers(1);
  watchers[0].each = [&watch](std::uint8_t c) { watch.take(c, false); };
  watchers[0].plain = [&watch](const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) watch.take(b[i], false);
  };
  watchers[0].quiet = [&watch](const std::uint8_t* b, std::size_t n) {
    bool holds = watch.line.find('\x82') != std::string::npos;
    for (std::size_t i = 0; i < n; ++i) {
      if (b[i] == '\r' || b[i] == '\n') {
        if (holds) return i;
        holds = false;
      } else if (b[i] == 0x82) {
        holds = true;
      }
    }
    return n;
  };
  watchers[0].run = [&watch](const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) watch.take(b[i], true);
  };
  core::ReceiveSinks sinks;
  sinks.watchers = &watchers;
  sinks.utf8 = [] { return true; };
  core::ReceivePipeline pipeline(std::move(sinks));
  feed(pipeline, "caf\xC3\xA9 au lait\r\nplain line\r\n");
  EXPECT_EQ(watch.acted, std::vector<std::string>{"caf\x82 au lait"});
  EXPECT_EQ(watch.missed, 0);
}

TEST_F(ReceivePipelineTest, AWatcherThatTakesTheLineOverFindsWhatCameBeforeShownAndTheRestBack) {
  config::cfg.files.lineFeeds = 0;
  Terminal term;
  std::string rowWhenActing, handedBack, seen;
  std::vector<core::ReceiveWatcher> watchers(1);
  watchers[0].each = [&](std::uint8_t c) {
    seen += static_cast<char>(c);
    if (c != '\n' || !rowWhenActing.empty()) return;
    core::returnRestOfReceivedChunk();  // as a download starting here does
    rowWhenActing = term.row(1);
  };
  watchers[0].plain = [&seen](const std::uint8_t* b, std::size_t n) {
    seen.append(reinterpret_cast<const char*>(b), n);
  };
  core::ReceiveSinks sinks;
  sinks.watchers = &watchers;
  sinks.emulation = [&term] { return term.set->current(); };
  sinks.handBack = [&handedBack](const std::uint8_t* b, std::size_t n) {
    handedBack.append(reinterpret_cast<const char*>(b), n);
  };
  core::ReceivePipeline pipeline(std::move(sinks));
  EXPECT_EQ(core::ReceivePipeline::running(), nullptr);
  feed(pipeline, "the line before\r\nthe protocol's bytes");
  EXPECT_EQ(rowWhenActing, "the line before");
  EXPECT_EQ(handedBack, "the protocol's bytes");
  EXPECT_EQ(seen, "the line before\r\n");  // nothing after the take-over
  EXPECT_EQ(pipeline.left(), 0u);
  EXPECT_EQ(core::ReceivePipeline::running(), nullptr);
  // What the protocol leaves is a new read.
  feed(pipeline, "after\r\n");
  EXPECT_EQ(term.row(2), "after");
}

TEST_F(ReceivePipelineTest, AReaderThatStopsBetweenStepsHandsTheRestBackAndASequenceGoesOn) {
  Terminal term;
  std::string handedBack, seen;
  std::vector<core::ReceiveWatcher> watchers(1);
  watchers[0].each = [&seen](std::uint8_t c) { seen += static_cast<char>(c); };
  core::ReceiveSinks sinks;
  sinks.watchers = &watchers;
  sinks.utf8 = [] { return true; };
  sinks.emulation = [&term] { return term.set->current(); };
  sinks.handBack = [&handedBack](const std::uint8_t* b, std::size_t n) {
    handedBack.append(reinterpret_cast<const char*>(b), n);
  };
  core::ReceivePipeline pipeline(std::move(sinks));
  const std::string read = "ab\xC3\xA9  cd";
  pipeline.startRead(bytesOf(read), read.size());
  pipeline.take(3);  // through the first byte of the e with an acute accent
  EXPECT_EQ(pipeline.left(), read.size() - 3);
  EXPECT_EQ(term.row(1), "ab");  // each step is shown at its end
  pipeline.handBackRest();
  EXPECT_EQ(pipeline.left(), 0u);
  EXPECT_EQ(handedBack, "\xA9  cd");
  feed(pipeline, handedBack);  // read again: the sequence is finished
  EXPECT_EQ(term.row(1), "ab\x82  cd");
  EXPECT_EQ(seen, "ab\x82  cd");
}

TEST_F(ReceivePipelineTest, EveryReadIsAnnouncedToEveryWatcherBeforeItsBytes) {
  std::string seen;
  std::atomic<bool> active{false};
  std::vector<core::ReceiveWatcher> watchers(1);
  watchers[0].each = [&seen](std::uint8_t c) { seen += static_cast<char>(c); };
  watchers[0].newRead = [&seen] { seen += '|'; };
  watchers[0].active = &active;  // announced even while it watches nothing
  core::ReceiveSinks sinks;
  sinks.watchers = &watchers;
  core::ReceivePipeline pipeline(std::move(sinks));
  feed(pipeline, "ab");
  active = true;
  feed(pipeline, "c\r");
  feed(pipeline, "");
  EXPECT_EQ(seen, "||c\r|");
}

TEST_F(ReceivePipelineTest, WatchersSeeEveryByteInOrderWhetherInRunsOrOneByOne) {
  Terminal term;
  config::cfg.files.lineFeeds = 1;
  // A line of more than eight characters (text is looked at eight bytes at a time), a CR alone,
  // an LF alone, and an e with an acute accent in UTF-8.
  const std::string read = "some text, x marks a caf\xC3\xA9 line\r\nnext\rline\nend";
  // Seen in order: each byte goes to `each`, runs of plain text to `plain`; together in the
  // order they came they make the stream.
  std::string order;
  // With runs of lines (runMost > 0) the watcher takes at most runMost bytes at a time and would
  // act on every 'l' (which then comes through `each`).
  auto watcher = [&order](std::size_t room, std::size_t runMost) {
    core::ReceiveWatcher w;
    w.each = [&order](std::uint8_t c) { order += static_cast<char>(c); };
    w.plain = [&order](const std::uint8_t* b, std::size_t n) {
      order.append(reinterpret_cast<const char*>(b), n);
    };
    if (room) w.room = [room] { return room; };
    if (runMost) {
      w.quiet = [runMost](const std::uint8_t* b, std::size_t n) {
        const void* l = std::memchr(b, 'l', std::min(n, runMost));
        return l ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(l) - b)
                 : std::min(n, runMost);
      };
      w.run = w.plain;
    }
    return w;
  };
  for (bool remap : {false, true}) {
    keys::XlateTable table = keys::identityTable();
    if (remap) table['x'] = 'y';
    const std::string x = remap ? "y" : "x";
    const std::string expected =
        "some te" + x + "t, " + x + " marks a caf\xC3\xA9 line\r\n\nne" + x + "t\r\nline\nend";
    // From a UTF-8 remote side, the two bytes of the e with an acute accent are one cell.
    const std::string expectedUtf8 =
        "some te" + x + "t, " + x + " marks a caf\x82 line\r\n\nne" + x + "t\r\nline\nend";
    for (bool utf8 : {false, true}) {
      for (auto [room, runMost] :
           {std::pair<std::size_t, std::size_t>{0, 0}, {3, 0}, {7, 0}, {7, 1}, {7, 5}, {7, 4096}}) {
        for (bool plainOnly : {true, false}) {
          SCOPED_TRACE("room " + std::to_string(room) + ", runs of " + std::to_string(runMost) +
                       (plainOnly ? "" : ", with a byte watcher") + (utf8 ? ", UTF-8" : ", CP437") +
                       (remap ? ", x translated" : ""));
          order.clear();
          std::vector<core::ReceiveWatcher> watchers{watcher(room, runMost)};
          std::string bytewise;
          if (!plainOnly) {
            core::ReceiveWatcher w;
            w.each = [&bytewise](std::uint8_t c) { bytewise += static_cast<char>(c); };
            watchers.push_back(std::move(w));
          }
          core::ReceiveSinks sinks;
          sinks.watchers = &watchers;
          sinks.input = &table;
          sinks.utf8 = [utf8] { return utf8; };
          sinks.emulation = [&term] { return term.set->current(); };
          core::ReceivePipeline pipeline(std::move(sinks));
          feed(pipeline, read);
          const std::string& wanted = utf8 ? expectedUtf8 : expected;
          EXPECT_EQ(order, wanted);
          if (!plainOnly) {
            EXPECT_EQ(bytewise, wanted);
          }
        }
      }
    }
  }
}

}  // namespace
