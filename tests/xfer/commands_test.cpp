// The transfer commands with recording engines in place of the Zmodem ones: what the engines
// are given, the abort point, the usage-log lines, the screen put back; the name splitting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/usage_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "xfer/protocols.h"
#include "xfer/transfer_commands.h"
#include "xfer/window.h"

namespace {

namespace fs = std::filesystem;

// Blanks split names, and a quote starts or ends a name that may contain blanks even in the middle
// of a word. An unclosed quote takes the rest of the string, trailing blank included, and a string
// of only blanks gives no names.
TEST(SendNames, SplitAtBlanksAndQuotes) {
  struct Case {
    const char* names;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"A.ZIP B.ZIP ", {"A.ZIP", "B.ZIP"}},
      {"\"my file.txt\" other ", {"my file.txt", "other"}},
      {"a\"b c\"d ", {"a", "b c", "d"}},
      {"   ", {}},
      {"one", {"one"}},
      {"\"unclosed name ", {"unclosed name "}},
  };
  for (const Case& c : cases) EXPECT_EQ(xfer::splitSendNames(c.names), c.want) << c.names;
}

TEST(CompletePath, RelativeNamesAreTakenFromTheCurrentDirectory) {
  const std::string cwd = fs::current_path().string();
  // An empty name gives the current directory itself.
  EXPECT_EQ(xfer::completePath(""), cwd);
  EXPECT_EQ(xfer::completePath("dl/"), cwd + "/dl");
  // Trailing slashes are removed, however many there are, but the root keeps its single slash.
  EXPECT_EQ(xfer::completePath("/tmp/x//"), "/tmp/x");
  EXPECT_EQ(xfer::completePath("/"), "/");
}

// Swaps the Zmodem engines for test lambdas that record their calls, on the fake clock and a
// console with a marker in row 1.
struct CommandFixture : ::testing::Test {
  platform::Console console;
  platform::FakeClock clock;
  fs::path dir;
  struct Call {
    std::string path;
    bool isLast;
  };
  std::vector<Call> calls;
  // The real engines, kept so TearDown can put them back whatever a test replaced.
  xfer::ZmodemEngines saved;

  void SetUp() override {
    platform::setConsole(&console);
    platform::setClock(&clock);
    config::cfg = {};
    config::cfg.files.ignoreCarrier = 1;  // no port is open here
    xfer::buildProtocolTable();
    // The process id keeps concurrent runs from sharing a directory or a usage log.
    dir = fs::temp_directory_path() / ("qx-commands-" + std::to_string(getpid()));
    fs::create_directories(dir);
    config::setFieldText(config::cfg.files.logFile, (dir / "use.log").string());
    core::openUsageLog();
    saved = xfer::zmodemEngines();
    xfer::transferArgument().clear();
    xfer::defaultFileName().clear();
    // screenBack looks for this marker to prove the command restored the terminal screen.
    console.writeAt(1, 1, "terminal text", 0x07);
  }
  void TearDown() override {
    xfer::zmodemEngines() = saved;
    xfer::transferArgument().clear();
    core::closeUsageLog();
    fs::remove_all(dir);
    platform::setConsole(nullptr);
    platform::setClock(nullptr);
  }
  std::string logText() {
    // The log is closed to flush it to disk and reopened afterwards, so later commands can still
    // log.
    core::closeUsageLog();
    std::ifstream in(dir / "use.log");
    std::stringstream s;
    s << in.rdbuf();
    core::openUsageLog();
    return s.str();
  }
  bool screenBack() {
    // The marker must be back in row 1 and row 25 must no longer show the transfer status line.
    return console.rowText(1).substr(0, 13) == "terminal text" &&
           console.rowText(25).find("Transferring") == std::string::npos;
  }
};

TEST_F(CommandFixture, ReceiveRunsTheEngineInTheTargetAndLogs) {
  std::string target;
  bool windowShown = false;
  xfer::zmodemEngines().receive = [&](xfer::Link&, xfer::TransferUi& ui, const std::string& d,
                                      const xfer::ZmodemOptions&) {
    target = d;
    // Recorded inside the engine, so it proves the information window is open while the transfer
    // runs.
    windowShown = console.rowText(13).find("File Transfer Information") != std::string::npos;
    ui.showProgress(10);
    return true;
  };
  // The trailing slash is dropped on the way to the engine, so the target ends in "down".
  config::setFieldText(config::cfg.files.downloadDir, (dir / "down/").string());
  // Row 0 is logged as Zmodem-32.
  EXPECT_EQ(xfer::receiveCommand(0), 0);
  EXPECT_EQ(target, (dir / "down").string());
  EXPECT_TRUE(windowShown);
  EXPECT_TRUE(screenBack());
  std::string log = logText();
  EXPECT_NE(log.find("Receive to " + target + " using Zmodem-32 batch protocol"),
            std::string::npos);
  EXPECT_NE(log.find("File(s) received successfully"), std::string::npos);
}

TEST_F(CommandFixture, AnAbortFromTheWindowComesBackToTheCommandAsFailure) {
  xfer::zmodemEngines().receive = [&](xfer::Link&, xfer::TransferUi& ui, const std::string&,
                                      const xfer::ZmodemOptions&) {
    console.pushKey(ui::kKeyEsc);
    // The engine never returns from here, so the ADD_FAILURE below only fires if the abort did not
    // unwind it.
    ui.showProgress(2048);  // the poll takes the ESC and unwinds past the engine
    ADD_FAILURE() << "the abort returned";
    return true;
  };
  // The abort reaches the command as a non-zero result, and the screen and the log are still
  // handled.
  EXPECT_NE(xfer::receiveCommand(0), 0);
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Error while receiving files, transfer terminated"), std::string::npos);
}

TEST_F(CommandFixture, SendGoesThroughTheNamesAndAnAbortEndsTheList) {
  xfer::zmodemEngines().send = [&](xfer::Link&, xfer::TransferUi& ui, const std::string& p,
                                   bool isLast, const xfer::ZmodemOptions&) {
    calls.push_back({p, isLast});
    if (p == "stop") {
      console.pushKey(ui::kKeyEsc);
      ui.showFile(p);
    }
    return true;
  };
  xfer::transferArgument() = "a.bin \"b c.bin\" d";
  // The argument is split as splitSendNames does, and each name goes to the engine in order with
  // isLast set only on the final one.
  EXPECT_EQ(xfer::sendCommand(0), 0);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].path, "b c.bin");
  EXPECT_FALSE(calls[0].isLast);
  EXPECT_FALSE(calls[1].isLast);
  EXPECT_TRUE(calls[2].isLast);
  // The log quotes the argument as it was typed, followed by two spaces before "using".
  EXPECT_NE(logText().find("Send file(s) a.bin \"b c.bin\" d  using Zmodem-32 batch protocol"),
            std::string::npos);

  calls.clear();
  xfer::transferArgument() = "x stop y";
  // ESC while "stop" is shown aborts the list, so "y" is never sent and the command fails.
  EXPECT_NE(xfer::sendCommand(0), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Error while sending files, transfer terminated"), std::string::npos);
}

TEST_F(CommandFixture, BatchProtocolsCollectTheirNamesInTheSendBatchScreen) {
  bool ran = false;
  xfer::zmodemEngines().send = [&](xfer::Link&, xfer::TransferUi&, const std::string&, bool,
                                   const xfer::ZmodemOptions&) { return ran = true; };
  console.pushKey(ui::kKeyEsc);
  // With no argument the command opens the send batch screen; ESC there gives 1 without calling
  // the engine.
  EXPECT_EQ(xfer::sendCommand(0), 1);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(screenBack());
  // The files a typed pattern names go to the engine, in order, the last one marked.
  fs::create_directories(dir / "up");
  std::ofstream(dir / "up" / "f.z") << "f";
  std::ofstream(dir / "up" / "g h.Z") << "g";
  config::setFieldText(config::cfg.files.uploadDir, (dir / "up").string());
  // "*.z" matches both "f.z" and "g h.Z", so the match ignores case. The first Enter adds the
  // pattern and the second starts the batch.
  console.pushKeys({'*', '.', 'z', ui::kKeyEnter, ui::kKeyEnter});
  xfer::zmodemEngines().send = [&](xfer::Link&, xfer::TransferUi&, const std::string& p,
                                   bool isLast, const xfer::ZmodemOptions&) {
    calls.push_back({p, isLast});
    return true;
  };
  EXPECT_EQ(xfer::sendCommand(0), 0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, (dir / "up" / "f.z").string());
  EXPECT_EQ(calls[1].path, (dir / "up" / "g h.Z").string());
  EXPECT_TRUE(calls[1].isLast);
  // Ymodem too: its engine gets the quoted names.
  int ymodem = -1;
  // The Ymodem row is found in the protocol table by the kind of its first send command, not by a
  // fixed index.
  for (int i = 0; i < xfer::kProtocolSlots && ymodem < 0; ++i)
    if (xfer::protocolKind(config::fieldText(config::cfg.protocols[i].sendCmd1)) ==
        xfer::ProtocolKind::kYmodem)
      ymodem = i;
  ASSERT_GE(ymodem, 0);
  std::string list;
  // The block engines are kept and restored by hand, because TearDown only puts back the Zmodem
  // ones.
  const xfer::BlockEngines keep = xfer::blockEngines();
  xfer::blockEngines().send = [&](xfer::Link&, xfer::TransferUi&, xfer::XyMode,
                                  const std::string& names) {
    list = names;
    return 0;
  };
  console.pushKeys({'f', '*', ui::kKeyEnter, ui::kKeyEnter});
  EXPECT_EQ(xfer::sendCommand(ymodem), 0);
  xfer::blockEngines() = keep;
  // The Ymodem engine gets a single string with each name quoted and followed by a blank; "f*"
  // matches only f.z.
  EXPECT_EQ(list, "\"" + (dir / "up" / "f.z").string() + "\" ");
}

}  // namespace
