// The engines through the program's own port: an exec: connection runs sz or rz on a
// pseudo-terminal, the receive buffer's poll thread fills the buffer, PortLink carries the bytes
// both ways. This is the path a transfer takes in the running program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "comm/receive_buffer.h"
#include "config/config.h"
#include "config/config_record.h"
#include "support/globals.h"
#include "test_links.h"
#include "xfer/port_link.h"
#include "xfer/zmodem.h"

using namespace xfertest;

namespace {

class PortLinkPeer : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override { rb.StartPortPoll(); }
  void TearDown() override {
    rb.StopPortPoll();
    port.Close();
  }

  // Runs command in dir on the far side of the port, on a raw terminal.
  void connect(const std::string& dir, const std::string& command) {
    config::setFieldText(config::cfg.port.pipeName,
                         "exec:cd '" + dir + "' && stty raw -echo && exec " + command);
    port.Open(comm::kPortPipe, 115200, 0, 8, 1);
    ASSERT_EQ(port.OpenPort(), comm::kPortPipe);
  }

  static xfer::ZmodemOptions options() {
    xfer::ZmodemOptions o;
    o.speed = 115200;
    o.resumeDownloads = 0;
    return o;
  }

  comm::CommPort port;
  comm::ReceiveBuffer rb{port};
  xfer::PortLink link{port, rb, false, [] { return false; }};
};

TEST_F(PortLinkPeer, DownloadsABatchFromSz) {
  TempDir src, dst;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"small.txt", "hello\r\n"}, {"big.bin", randomBytes(300000, 41)}, {"empty", ""}};
  std::string names;
  for (const auto& [name, bytes] : files) {
    writeFile(src.file(name), bytes);
    names += " " + name;
  }
  connect(src.path, "sz -q" + names);
  // As the automatic download starts: the terminal has taken sz's "rz" line and ZRQINIT.
  std::string seen;
  for (int c; seen.find("B00000000000000") == std::string::npos && (c = link.readByte(50)) >= 0;)
    seen += static_cast<char>(c);
  ASSERT_NE(seen.find("rz\r"), std::string::npos);
  link.purgeInput();

  RecordingUi ui;
  EXPECT_TRUE(xfer::zmodemReceive(link, ui, dst.path, options()));
  for (const auto& [name, bytes] : files) EXPECT_TRUE(readWhole(dst.file(name)) == bytes) << name;
  EXPECT_EQ(ui.files, (std::vector<std::string>{"small.txt", "big.bin", "empty"}));
}

TEST_F(PortLinkPeer, UploadsToRzAndEndsWithItsExit) {
  TempDir src, dst;
  writeFile(src.file("one.bin"), randomBytes(100000, 42));
  writeFile(src.file("two.txt"), "second\n");
  connect(dst.path, "rz -q");
  RecordingUi ui;
  EXPECT_TRUE(xfer::zmodemSendFile(link, ui, src.file("one.bin"), false, options()));
  EXPECT_TRUE(xfer::zmodemSendFile(link, ui, src.file("two.txt"), true, options()));
  EXPECT_TRUE(readWhole(dst.file("one.bin")) == readWhole(src.file("one.bin")));
  EXPECT_EQ(readWhole(dst.file("two.txt")), "second\n");
  // rz has left after the closing exchange: the far side of the port hangs up.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !link.carrier();
    if (!gone) link.waitInput(50);
  }
  EXPECT_TRUE(gone) << "rz ended";
}

}  // namespace
