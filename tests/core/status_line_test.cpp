/*
 * Drives StatusLine::build with a chosen time and a StatusSources set of callbacks, then checks
 * the text it returns. The fixture pins the time zone to UTC so at() maps to a fixed clock
 * reading, fixes port 2 at 38400, and routes the carrier and XOFF callbacks to member flags the
 * tests flip between calls. The cases cover the 80-column layout, the 12-hour clock, skipping a
 * redraw within the same second, the online timer with its usage-log line per dropped carrier, and
 * the priority special lines. A separate test covers the usage log's line format.
 */
#include "core/status_line.h"
#include "support/globals.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "core/usage_log.h"

namespace {

// Seconds since the epoch of a UTC time of day on 2026-12-12.
std::time_t at(int h, int m, int s) {
  // The fixed base is the day's midnight in UTC; for example, at(1, 2, 3) adds 3600 + 120 + 3 =
  // 3723 seconds, the same offset UsageLog.LineFormat uses.
  return 1797033600 + h * 3600 + m * 60 + s;
}

class StatusLineTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override {
    // TZ is set before tzset so time formatting uses UTC; without this the clock text would depend
    // on the host's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    config::setDefaults(config::cfg);
    config::cfg.port.port = 2;
    config::cfg.port.speed = 38400;
    // The carrier and XOFF lambdas capture this, so flipping the member flags changes what the
    // next build sees without rebuilding src.
    src.portOpen = [] { return true; };
    src.carrier = [this] { return carrier; };
    src.xoffHeld = [this] { return xoff; };
  }
  core::StatusSources src;
  bool carrier = false;
  bool xoff = false;
};

TEST_F(StatusLineTest, FullLineIsEightyColumns) {
  config::cfg.files.emulation = 3;
  core::StatusLine sl;
  // at(0, 30, 5) is half past midnight, which the line must show as 12:30:05A. The COM2 38400 N81
  // block comes from the port settings made in SetUp.
  std::string line = sl.build(at(0, 30, 5), src);
  EXPECT_EQ(line.size(), 80u) << line;
  // rfind with start position 0 only matches at the very beginning, so this checks the line's
  // prefix.
  EXPECT_EQ(line.rfind("\xB1 QX \xB1 COM2 38400 N81 \xB1", 0), 0u) << line;
  EXPECT_NE(line.find(" Offline  \xB1 12:30:05A \xB1"), std::string::npos) << line;
  EXPECT_NE(line.find("\xB1 VT-102        \xB1"), std::string::npos) << line;
}

TEST_F(StatusLineTest, ClockIsTwelveHour) {
  struct Case {
    int h, m, s;
    const char* text;
  } cases[] = {{0, 30, 1, "12:30:01A"},
               {13, 5, 9, " 1:05:09P"},
               {12, 0, 0, "12:00:00P"},
               {11, 59, 59, "11:59:59A"}};
  for (const auto& c : cases) {
    core::StatusLine sl;
    std::string line = sl.build(at(c.h, c.m, c.s), src);
    EXPECT_NE(line.find(c.text), std::string::npos) << c.text << " in " << line;
  }
}

// An empty result means nothing needs redrawing: a second build in the same second returns empty,
// and the next second draws again. The other tests advance the second on every call so their lines
// are never blanked.
TEST_F(StatusLineTest, SameSecondDrawsNothing) {
  core::StatusLine sl;
  EXPECT_FALSE(sl.build(at(1, 2, 3), src).empty());
  EXPECT_TRUE(sl.build(at(1, 2, 3), src).empty());
  EXPECT_FALSE(sl.build(at(1, 2, 4), src).empty());
}

TEST_F(StatusLineTest, OnlineTimerAndOneDropLinePerConnection) {
  // The log name "USE.LOG" is relative, so the test works in its own directory named by process id
  // and switches back at the end.
  auto dir = std::filesystem::temp_directory_path() / ("qxstatus" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  config::setFieldText(config::cfg.files.logFile, "USE.LOG");
  ASSERT_TRUE(core::openUsageLog());

  core::StatusLine sl;
  carrier = true;
  // Carrier comes up at 10:00:00, so at 11:02:03 the online timer reads 3723 seconds, shown as
  // 1:02:03.
  sl.build(at(10, 0, 0), src);
  std::string line = sl.build(at(11, 2, 3), src);
  EXPECT_NE(line.find("  1:02:03 \xB1"), std::string::npos) << line;
  carrier = false;
  // The drop at 11:02:04 writes one log line. The build at 11:02:05 is still offline and must not
  // write another. Reconnecting at 11:02:06 restarts the timer at 0:00:00, and the drop at
  // 11:02:07 writes the second line.
  sl.build(at(11, 2, 4), src);
  sl.build(at(11, 2, 5), src);  // still offline: no second line
  carrier = true;
  line = sl.build(at(11, 2, 6), src);
  EXPECT_NE(line.find("  0:00:00 "), std::string::npos) << line;  // a new connection
  carrier = false;
  sl.build(at(11, 2, 7), src);
  core::closeUsageLog();

  std::ifstream in("USE.LOG");
  std::string l;
  int drops = 0;
  while (std::getline(in, l)) {
    // The first 24 characters are the ctime-style timestamp that usageLogLine puts before " | ".
    EXPECT_EQ(l.substr(24), " | Offline : Carrier dropped");
    ++drops;
  }
  EXPECT_EQ(drops, 2);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

// Three special lines, each built at a new second so none is blanked. The XOFF notice appears when
// XON/XOFF is enabled and XOFF is held. Doorway mode names its exit key in a padded field. With
// portOpen false the port block is replaced by PORT NOT READY.
TEST_F(StatusLineTest, SpecialLines) {
  config::cfg.files.xonXoff = 1;
  xoff = true;
  core::StatusLine sl;
  EXPECT_EQ(sl.build(at(1, 0, 0), src),
            "\xB1 QX \xB1 XOFF received. No keys will work until XON is recieved or you press ESC "
            "\xB1");
  xoff = false;
  config::cfg.files.doorway = 1;
  src.doorwayKeyName = [] { return std::string("Alt-="); };
  EXPECT_EQ(sl.build(at(1, 0, 1), src),
            "\xB1 QX \xB1 Doorway Mode \xB1 No commands available. Press Alt-=        to turn it "
            "off \xB1");
  config::cfg.port.port = 3;
  src.portOpen = [] { return false; };
  config::cfg.files.doorway = 0;
  EXPECT_NE(sl.build(at(1, 0, 2), src).find("\xB1 QX \xB1 PORT NOT READY \xB1 Offline  "),
            std::string::npos);
}

TEST(UsageLog, LineFormat) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 1797033600 + 3723 is 01:02:03 in UTC, and the message ends with a newline.
  EXPECT_EQ(core::usageLogLine(1797033600 + 3723, "Hello"), "Sat Dec 12 01:02:03 2026 | Hello\n");
}

}  // namespace
