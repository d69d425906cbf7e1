#include "record/recording_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "config/config.h"
#include "keys/keys_fixture.h"
#include "record/capture.h"
#include "record/line_recorder.h"
#include "record/screen_dump.h"
#include "record/scrollback.h"
#include "record/usage_log.h"
#include "ui/keyboard.h"

namespace {

// A temporary directory, an in-memory console, a fixed clock at 2023-11-14 22:13:20 UTC and a
// printer command that copies the print job to "printed.txt".
class RecordingTest : public keystest::KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    const char* tz = std::getenv("TZ");
    oldTz = tz ? tz : "";
    hadTz = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    const char* printer = std::getenv("QX_PRINTER");
    oldPrinter = printer ? printer : "";
    setenv("QX_PRINTER", "tee printed.txt", 1);
    config::cfg.files.scrollBack = 1;
    config::setFieldText(config::cfg.files.logFile, "usage.log");
    sb.Enable();
  }
  void TearDown() override {
    record::capture().stopCapture();
    record::capture().stopPrinter();
    record::closeUsageLog();
    if (hadTz)
      setenv("TZ", oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    if (oldPrinter.empty())
      unsetenv("QX_PRINTER");
    else
      setenv("QX_PRINTER", oldPrinter.c_str(), 1);
    KeysTest::TearDown();
  }
  // Lines as the emulations finish them.
  void receive(const std::string& text) {
    for (char c : text) {
      if (c == '\n')
        rec.endLine();
      else
        rec.putChar(static_cast<unsigned char>(c));
    }
  }
  std::string scrollText() const {
    std::string out;
    for (const auto& l : sb.lines()) out += l.text + "\n";
    return out;
  }

  record::ScrollBack sb;
  record::LineRecorder rec{&sb};
  std::string oldTz, oldPrinter;
  bool hadTz = false;
};

constexpr const char kStamp[] = "Tue Nov 14 22:13:20 2023 | ";

// The messages of a usage log, one per line, after checking that every line carries the date
// of the fixed clock (the status windows' half-second waits move it on by a second or two).
std::vector<std::string> messages(const std::string& log) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    std::string line = log.substr(at, end - at);
    EXPECT_EQ(line.substr(0, 17), "Tue Nov 14 22:13:") << line;
    EXPECT_EQ(line.substr(19, 8), " 2023 | ") << line;
    out.push_back(line.size() > 27 ? line.substr(27) : "");
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return out;
}

}  // namespace

TEST_F(RecordingTest, CaptureAndPrinterGetTheLinesOfTheScrollBack) {
  ASSERT_TRUE(record::StartUsageLog(false));
  record::ToggleCapture("cap.txt");  // a script naming the file
  ASSERT_TRUE(record::capture().captureOn());
  record::TogglePrinter(-1);
  ASSERT_TRUE(record::capture().printerOn());
  rec.setWrap(true);
  receive("first line   \n\n\n" + std::string(85, 'w') + "\nlast\n");
  record::TogglePrinter(-1);  // off: form feed and two bells
  EXPECT_FALSE(record::capture().printerOn());
  record::ToggleCapture();  // CAPTURE with capture on turns it off
  EXPECT_FALSE(record::capture().captureOn());
  receive("not captured\n");

  // The scroll-back keeps five lines; the wrapped one has no newline between its parts.
  // Capture and printer get every line end, also those of the empty lines the scroll-back
  // keeps once.
  const std::string lines = "first line\n\n\n" + std::string(85, 'w') + "\nlast\n";
  EXPECT_EQ(scrollText(), "first line   \n\n" + std::string(80, 'w') + "\n" + std::string(5, 'w') +
                              "\nlast\n" + "not captured\n");
  EXPECT_EQ(readText("cap.txt"), lines);
  EXPECT_EQ(readText("printed.txt"), "\a" + lines + "\f\a\a");
  EXPECT_EQ(messages(readText("usage.log")),
            (std::vector<std::string>{"Logging started", "Capture to cap.txt started",
                                      "Printer capture started", "Printer capture off",
                                      "Capture turned off"}));
}

TEST_F(RecordingTest, CaptureAsksForItsFileAndAppends) {
  writeText("session.cap", "old\n");
  config::setFieldText(config::cfg.files.captureFile, "session.cap");
  con->pushKeys({ui::kKeyEnter});  // the prompt starts with captureFile
  record::ToggleCapture();
  EXPECT_EQ(con->keysQueued(), 0u);
  ASSERT_TRUE(record::capture().captureOn());
  receive("new\n");
  record::CaptureOff();
  EXPECT_EQ(readText("session.cap"), "old\nnew\n");

  // ESC at the prompt leaves capture off.
  con->pushKeys({ui::kKeyEsc});
  record::ToggleCapture();
  EXPECT_FALSE(record::capture().captureOn());
  // A script naming a file that cannot be opened leaves capture off.
  record::ToggleCapture("no/such/dir/x.cap");
  EXPECT_FALSE(record::capture().captureOn());
}

TEST_F(RecordingTest, PrinterThatCannotBeOpenedStaysOff) {
  setenv("QX_PRINTER", "/no/such/printer", 1);
  record::TogglePrinter(1);
  EXPECT_FALSE(record::capture().printerOn());
}

TEST_F(RecordingTest, UsageLogStartsStopsAndTogglesWithTheFixedClock) {
  EXPECT_EQ(record::usageLogLine(1700000000, "Drop to OS/2 executed"),
            std::string(kStamp) + "Drop to OS/2 executed\n");
  config::cfg.files.usageLog = 0;
  ASSERT_FALSE(exists("usage.log"));
  ASSERT_TRUE(record::StartUsageLog(false));  // a missing log is created
  EXPECT_EQ(config::cfg.files.usageLog, 1);
  record::LogUsage("Offline : Carrier dropped");
  record::ToggleUsageLog();  // LOG while on: off, and usageLog 0
  EXPECT_EQ(config::cfg.files.usageLog, 0);
  record::LogUsage("not written");
  // LOG while off asks for the file; Enter takes the one set.
  con->pushKeys({ui::kKeyEnter});
  record::ToggleUsageLog();
  EXPECT_TRUE(record::usageLogOpen());
  record::StopUsageLog(1);  // at shutdown the setting stays on
  EXPECT_EQ(config::cfg.files.usageLog, 1);
  const std::string log = readText("usage.log");
  EXPECT_EQ(log.substr(0, 43), std::string(kStamp) + "Logging started\n");
  EXPECT_EQ(messages(log), (std::vector<std::string>{"Logging started", "Offline : Carrier dropped",
                                                     "Log off", "Logging started", "Log off"}));
}

TEST_F(RecordingTest, UsageLogLineHoldsNoControlCharacter) {
  // A remote file name forging a second line and colouring a later look at the log.
  EXPECT_EQ(record::usageLogLine(1700000000, "Received a\x1B[31mb\nFri Nov 14 | fake\r\x7F\t"),
            std::string(kStamp) + "Received a_[31mb_Fri Nov 14 | fake___\n");
  // Text beyond ASCII (a UTF-8 name) is left as it is.
  EXPECT_EQ(record::usageLogLine(1700000000, "caf\xC3\xA9"), std::string(kStamp) + "caf\xC3\xA9\n");
}

TEST_F(RecordingTest, ScreenDumpOf25And50LineScreens) {
  for (int rows : {25, 50}) {
    con->setMode(rows);
    config::cfg.screen.terminalRows = static_cast<std::int16_t>(rows);
    con->window(1, 1, 80, rows);
    con->textAttr(7);
    con->clearWindow();
    con->writeAt(1, 1, "top  ", 7);
    con->writeAt(1, 2, std::string(80, 'F'), 7);  // a full row: no newline after it
    con->writeAt(5, rows, "bottom", 7);
    const std::string name = "dump" + std::to_string(rows) + ".txt";
    record::DumpScreen(name);
    std::string want = "top\n" + std::string(80, 'F');
    for (int y = 3; y < rows; ++y) want += "\n";
    want += "    bottom\n";
    EXPECT_EQ(readText(name), want) << rows;
  }
  // All rows full: not a single newline.
  for (int y = 1; y <= 50; ++y) con->writeAt(1, y, std::string(80, 'a' + y % 26), 7);
  EXPECT_EQ(record::screenDumpText(*con, 50).find('\n'), std::string::npos);
  // Asked for: the prompt starts with dumpFile; the dump is logged when the log is open.
  ASSERT_TRUE(record::StartUsageLog(false));
  config::setFieldText(config::cfg.files.dumpFile, "asked.dmp");
  con->pushKeys({ui::kKeyEnter});
  record::DumpScreen();
  EXPECT_EQ(readText("asked.dmp").size(), 50u * 80u);
  EXPECT_NE(readText("usage.log").find("| Screen dump to asked.dmp\n"), std::string::npos);
}

TEST_F(RecordingTest, AnsiColourSequences) {
  const struct {
    int fg, bg;
    const char* seq;
  } cases[] = {
      {7, 0, "\x1b[0;37;40m"},   // the default, white on black
      {12, 1, "\x1b[1;31;44m"},  // light red on blue
      {14, 6, "\x1b[1;33;43m"},  // yellow on brown
      {1, 4, "\x1b[0;34;41m"},   // blue on red
      {8, 7, "\x1b[1;30;47m"},   // dark grey on light grey
  };
  for (const auto& c : cases) EXPECT_EQ(record::ansiColourSequence(c.fg, c.bg), c.seq) << c.fg;
}
