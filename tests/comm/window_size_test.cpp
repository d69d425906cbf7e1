// The remote side is told the rows it really has: a program on a pseudo-terminal sees its
// window change (SIGWINCH), a telnet server gets a new window size, and switching the status
// line or the line mode tells the port; TERM of a program follows the emulation.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_port.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/commands.h"
#include "platform/console.h"
#include "platform/netmodem.h"
#include "platform/port_telnet.h"
#include "support/globals.h"
#include "ui/terminal_screen.h"

namespace {

namespace t = platform::telnet;

// Reads from a device until text has arrived (or ten seconds pass); what came.
std::string readUntil(platform::PortDevice& dev, const std::string& text) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::uint8_t buf[256];
    // A negative count ends the loop at once; otherwise reading goes on until the text appears or
    // ten seconds pass.
    long n = dev.read(buf, sizeof buf);
    if (n < 0) break;
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
  }
  return got;
}

TEST(WindowSizeTest, AProgramOnItsTerminalSeesTheNewSizeAndTheEmulationsTerm) {
  // The global cfg is saved and put back, because remoteTerminalOptions reads its settings from
  // there.
  config::ConfigRecord saved = config::cfg;
  config::setDefaults(config::cfg);
  config::cfg.screen.terminalRows = 25;
  config::cfg.screen.statusLine = 1;
  config::cfg.files.emulation = 3;
  // Options are taken while the test settings are in cfg; cfg is put back before the device opens.
  platform::NetModemOptions o = comm::remoteTerminalOptions("exec:sh");
  EXPECT_EQ(comm::remoteTerminalOptions("bbs.example.org:23").termType, "ANSI");
  config::cfg = saved;
  // 25 terminal rows less the status line.
  EXPECT_EQ(o.rows, 24);
  EXPECT_EQ(o.cols, 80);
  // The shell prints TERM and its size once, then its size again on every SIGWINCH; the sleep loop
  // keeps it running.
  auto dev = platform::openNetModem(
      "exec:trap 'echo size $(stty size)' WINCH; echo \"term $TERM size $(stty size)\"; "
      "while :; do sleep 0.05; done",
      o);
  ASSERT_TRUE(dev);
  EXPECT_NE(readUntil(*dev, "term vt102 size 24 80").find("term vt102 size 24 80"),
            std::string::npos);
  // setWindowSize takes columns then rows, while stty prints rows then columns, hence "size 50
  // 80".
  dev->setWindowSize(80, 50);
  EXPECT_NE(readUntil(*dev, "size 50 80").find("size 50 80"), std::string::npos);
  dev->shutdown();
}

TEST(WindowSizeTest, TelnetSendsTheNewSizeOnceTheOptionIsAgreed) {
  platform::TelnetCodec codec(platform::TelnetOptions{"ANSI", 80, 24});
  std::vector<std::uint8_t> reply;
  // Before the server sends DO NAWS, a resize queues nothing.
  codec.resize(80, 49, reply);
  EXPECT_TRUE(reply.empty()) << "nothing before the server asks for it";
  const std::uint8_t doNaws[] = {t::kIac, t::kDo, t::kOptNaws};
  std::uint8_t out[8];
  // The answer to DO NAWS is WILL plus the size as last resized, 49 rows, not the 24 given at
  // construction.
  codec.receive(doNaws, sizeof doNaws, out, reply);
  const std::vector<std::uint8_t> agreed = {
      t::kIac, t::kWill, t::kOptNaws, t::kIac, t::kSb, t::kOptNaws, 0, 80, 0, 49, t::kIac, t::kSe};
  EXPECT_EQ(reply, agreed);
  reply.clear();
  codec.resize(80, 255, reply);  // 255 is doubled as any IAC in the data
  const std::vector<std::uint8_t> resized = {t::kIac, t::kSb, t::kOptNaws, 0,       80,
                                             0,       255,    255,         t::kIac, t::kSe};
  EXPECT_EQ(reply, resized);
}

// A telnet server of the test's own: it asks for the window size and keeps every size report.
TEST(WindowSizeTest, ATelnetServerIsToldTheRowsAndEveryChange) {
  // The listener binds to loopback with port 0, so the kernel picks a free port, read back through
  // getsockname.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // first is the report the test expects when the server asks, second the one it expects after the
  // resize.
  const std::string first = std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9);
  const std::string second = std::string("\xFF\xFA\x1F\x00\x50\x00\x32\xFF\xF0", 9);
  std::string heard;
  std::atomic<bool> gotFirst{false};
  std::thread server([&] {
    int c = ::accept(listener, nullptr, nullptr);
    // A 10 s receive timeout ends the server loop if the client stops sending.
    timeval tv{10, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::uint8_t doNaws[] = {t::kIac, t::kDo, t::kOptNaws};
    ::send(c, doNaws, sizeof doNaws, 0);
    char buf[256];
    while (heard.find(second) == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      heard.append(buf, static_cast<std::size_t>(n));
      if (heard.find(first) != std::string::npos) gotFirst = true;
    }
    // Set on every exit, so the client loop never waits on a server that has given up.
    gotFirst = true;
    ::close(c);
  });
  platform::NetModemOptions o;
  o.rows = 24;
  auto dev = platform::openNetModem("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), o);
  ASSERT_TRUE(dev);
  // The server's question is answered as its bytes are read.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::uint8_t buf[64];
  while (!gotFirst && std::chrono::steady_clock::now() < until) dev->read(buf, sizeof buf);
  dev->setWindowSize(80, 50);
  server.join();
  dev->shutdown();
  ::close(listener);
  EXPECT_NE(heard.find(first), std::string::npos) << "80 x 24 when asked";
  // find gives npos when the later report is missing, which also fails this comparison.
  EXPECT_LT(heard.find(first), heard.find(std::string("\xFF\xFA\x1F\x00\x50\x00\x32", 7)))
      << "then 80 x 50";
}

// A device that keeps the sizes it is told.
class SizeDevice : public platform::PortDevice {
 public:
  int pollHandle() const override { return -1; }
  long available() override { return 0; }
  long read(std::uint8_t*, std::size_t) override { return 0; }
  long write(const std::uint8_t*, std::size_t n) override { return static_cast<long>(n); }
  bool connected() override { return true; }
  void shutdown() override {}
  // Each size is kept as cols * 1000 + rows, so 80 x 25 is stored as 80025.
  void setWindowSize(int cols, int rows) override { sizes.push_back(cols * 1000 + rows); }
  std::vector<int> sizes;
};

class WindowSizeCommands : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;
  void SetUp() override {
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    config::setFieldText(config::cfg.port.pipeName, "exec:test");
    // The factory hands the port this same SizeDevice, so the sizes it records can be checked
    // afterwards.
    comm::commPort().SetDeviceFactory(
        [this](int, const std::string&) -> std::shared_ptr<platform::PortDevice> {
          return device;
        });
    comm::commPort().Open(9, 38400, 0, 8, 1);
    ui::terminalScreen().Create(24);
  }
  void TearDown() override {
    comm::commPort().Close();
    comm::commPort().SetDeviceFactory(nullptr);
    platform::setConsole(nullptr);
  }
  platform::Console console;
  std::shared_ptr<SizeDevice> device = std::make_shared<SizeDevice>();
};

TEST_F(WindowSizeCommands, StatusLineAndLineModeSwitchesTellThePort) {
  config::cfg.screen.statusLine = 1;
  core::RunCommand("STATUS");  // off: all 25 rows
  core::RunCommand("STATUS");  // on: 24
  core::RunCommand("EGA43");   // 50 lines with the status line
  core::RunCommand("STATUS");  // off: 50
  core::RunCommand("CGA25");   // 25 lines, still no status line
  // Each switch sends exactly one size, in order: 80 columns with 25, 24, 49, 50 and 25 rows.
  EXPECT_EQ(device->sizes, (std::vector<int>{80025, 80024, 80049, 80050, 80025}));
}

}  // namespace
