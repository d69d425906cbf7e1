// The receive and send commands with the Xmodem and Ymodem rows, through the program's own port
// and receive buffer: an exec: connection puts a program (sb, or a shell that plays a sender's
// bytes) on the far side of a pseudo-terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "comm/port.h"
#include "config/config.h"
#include "core/usage_log.h"
#include "platform/console.h"
#include "support/globals.h"
#include "test_links.h"
#include "ui/keyboard.h"
#include "xfer/crc.h"
#include "xfer/protocols.h"
#include "xfer/transfer_commands.h"

using namespace xfertest;

namespace {

// Table rows of the built-in protocols, 0-based.
constexpr int kXmodemCrcRow = 2;
constexpr int kYmodemRow = 4;

// Xmodem CRC blocks 1..n of data (a multiple of 128 bytes), as a sender puts them on the line.
std::string xmodemCrcBlocks(const std::string& data) {
  std::string out;
  for (std::size_t at = 0, n = 1; at < data.size(); at += 128, ++n) {
    out += '\x01';
    out += static_cast<char>(n);
    out += static_cast<char>(255 - n);
    out += data.substr(at, 128);
    const auto crc = xfer::crc16(reinterpret_cast<const std::uint8_t*>(data.data() + at), 128);
    out += static_cast<char>(crc >> 8);
    out += static_cast<char>(crc & 0xFF);
  }
  return out;
}

class BlockCommands : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  platform::Console console;
  TempDir dir, remote;

  void SetUp() override {
    platform::setConsole(&console);
    config::cfg.files.ignoreCarrier = 0;
    xfer::buildProtocolTable();
    config::setFieldText(config::cfg.files.logFile, dir.file("use.log"));
    config::setFieldText(config::cfg.files.downloadDir, dir.path);
    core::openUsageLog();
    console.writeAt(1, 1, "terminal text", 0x07);
    comm::receiveBuffer().StartPortPoll();
  }
  void TearDown() override {
    xfer::transferArgument().clear();
    comm::receiveBuffer().StopPortPoll();
    comm::commPort().Close();
    core::closeUsageLog();
    platform::setConsole(nullptr);
  }

  // Runs command in the remote directory on the far side of the port, on a raw line, and gives
  // it time to set the line up before anything is sent to it.
  void connect(const std::string& command) {
    config::setFieldText(config::cfg.port.pipeName,
                         "exec:cd '" + remote.path + "' && stty raw -echo && " + command);
    comm::commPort().Open(comm::kPortPipe, 115200, 0, 8, 1);
    ASSERT_EQ(comm::commPort().OpenPort(), comm::kPortPipe);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  std::string logText() {
    core::closeUsageLog();
    std::string s = readWhole(dir.file("use.log"));
    core::openUsageLog();
    return s;
  }
  bool screenBack() {
    return console.rowText(1).substr(0, 13) == "terminal text" &&
           console.rowText(13).find("File Transfer Information") == std::string::npos;
  }
};

TEST_F(BlockCommands, YmodemRowDownloadsABatchFromSbIntoTheDownloadDirectory) {
  const std::string big = randomBytes(70000, 7);
  writeFile(remote.file("big.bin"), big);
  writeFile(remote.file("my notes.txt"), "some text\r\n");
  connect("exec sb -q big.bin 'my notes.txt'");
  EXPECT_EQ(xfer::receiveCommand(kYmodemRow), 0);
  EXPECT_TRUE(readWhole(dir.file("big.bin")) == big);
  EXPECT_EQ(readWhole(dir.file("my notes.txt")), "some text\r\n");
  EXPECT_TRUE(screenBack());
  const std::string log = logText();
  EXPECT_NE(log.find("Receive to " + dir.path + " using Ymodem batch protocol"), std::string::npos);
  EXPECT_NE(log.find("File(s) received successfully"), std::string::npos);
}

// The sender's first two blocks arrive, then the line goes quiet: ESC ends the transfer, the
// cancel sequence reaches the remote side (which records what it is sent) and the two blocks
// stay on disk.
TEST_F(BlockCommands, EscDuringXmodemSendsTheCancelAndKeepsThePartialFile) {
  const std::string data = randomBytes(256, 3);
  writeFile(remote.file("stream"), xmodemCrcBlocks(data));
  connect("cat stream && exec cat > back");
  std::atomic<bool> done{false};
  std::thread esc([&] {
    // 'C' and two ACKs came back: the receiver waits for the third block.
    while (!done && readWhole(remote.file("back")).size() < 3)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    console.pushKey(ui::kKeyEsc);
  });
  xfer::transferArgument() = dir.file("part.bin");
  EXPECT_NE(xfer::receiveCommand(kXmodemCrcRow), 0);
  done = true;
  esc.join();
  EXPECT_TRUE(readWhole(dir.file("part.bin")) == data);
  std::string back;
  for (int i = 0;
       i < 100 && back.find(std::string(10, '\x18') + std::string(10, '\x08')) == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    back = readWhole(remote.file("back"));
  }
  EXPECT_EQ(back.substr(0, 3), "C\x06\x06");
  EXPECT_NE(back.find(std::string(10, '\x18') + std::string(10, '\x08')), std::string::npos);
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Error while receiving files, transfer terminated"), std::string::npos);
  // The terminal goes on: the key is not left over and the port is still open.
  EXPECT_EQ(console.keysQueued(), 0u);
  EXPECT_EQ(comm::commPort().OpenPort(), comm::kPortPipe);
}

TEST_F(BlockCommands, CarrierLossDuringXmodemKeepsThePartialFile) {
  const std::string data = randomBytes(256, 4);
  writeFile(remote.file("stream"), xmodemCrcBlocks(data));
  connect("cat stream && sleep 1");
  xfer::transferArgument() = dir.file("part.bin");
  EXPECT_NE(xfer::receiveCommand(kXmodemCrcRow), 0);
  EXPECT_TRUE(readWhole(dir.file("part.bin")) == data);
  EXPECT_TRUE(screenBack());
  EXPECT_NE(logText().find("Error while receiving files, transfer terminated"), std::string::npos);
}

}  // namespace
