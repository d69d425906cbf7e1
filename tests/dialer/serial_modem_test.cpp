// The serial path end to end: a modem simulator of our own on the master side of a
// pseudo-terminal answers AT commands as a serial modem does (echo, OK, BUSY or CONNECT after a
// delay), and the dial loop drives it through the real port and receive buffer as COM1.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_port.h"
#include "comm/receive_buffer.h"
#include "config/config.h"
#include "dialer/dial_loop.h"

namespace {

using namespace std::chrono_literals;

class ModemSimulator {
 public:
  // answers: what each dial gets, after delay.
  explicit ModemSimulator(std::vector<std::pair<std::chrono::milliseconds, std::string>> answers)
      : answers_(answers.begin(), answers.end()) {
    termios raw{};
    cfmakeraw(&raw);
    char name[128];
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) return;
    path_ = name;
    thread_ = std::thread([this] { run(); });
  }
  ~ModemSimulator() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  const std::string& path() const { return path_; }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
  }

 private:
  void run() {
    std::string line;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char c;
      if (::read(master_, &c, 1) != 1) continue;
      ::write(master_, &c, 1);  // command echo
      if (c != '\r') {
        line.push_back(c);
        continue;
      }
      {
        std::lock_guard<std::mutex> g(m_);
        if (!line.empty()) commands_.push_back(line);
      }
      if (line.rfind("ATD", 0) == 0 && !answers_.empty()) {
        auto [delay, text] = answers_.front();
        answers_.pop_front();
        std::this_thread::sleep_for(delay);
        std::string reply = "\r\n" + text + "\r\n";
        ::write(master_, reply.data(), reply.size());
      } else if (line.rfind("AT", 0) == 0) {
        ::write(master_, "\r\nOK\r\n", 6);
      }
      line.clear();
    }
  }

  int master_ = -1, slave_ = -1;
  std::string path_;
  std::deque<std::pair<std::chrono::milliseconds, std::string>> answers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> commands_;
};

// The real port and buffer; no keys are ever pressed.
struct QuietIo : dialer::PortDialIo {
  using PortDialIo::PortDialIo;
  ui::KeyCode peekKey() override { return 0; }
  ui::KeyCode readKey() override { return 0; }
};

TEST(SerialModem, BusyThenConnectThroughThePseudoTerminal) {
  ModemSimulator modem({{300ms, "BUSY"}, {1500ms, "CONNECT 14400"}});
  ASSERT_FALSE(modem.path().empty());
  ::setenv("QX_COM1", modem.path().c_str(), 1);
  config::setDefaults(config::cfg);
  config::cfg.port.port = 1;
  config::cfg.port.speed = 2400;
  config::cfg.port.rtsCts = 0;
  config::cfg.files.connectTimeout = 5;
  config::cfg.files.redialWait = 0;
  config::cfg.files.dialPacing = 0;

  comm::CommPort port;
  comm::ReceiveBuffer rb(port);
  port.AttachReceiveBuffer(&rb);
  port.Open(1, 2400, 0, 8, 1);
  ASSERT_EQ(port.OpenPort(), 1);
  rb.StartPortPoll();

  dialer::PhoneBook book;
  dialer::clearPhoneBook(book, dialer::BlankValues{});
  dialer::setText(book.entries[3].name, "Shadow Valley");
  dialer::setText(book.entries[3].number, "555-0100");
  book.entries[3].speed = 9600;
  book.marks[3] = dialer::kMarked;
  QuietIo io(port, rb);
  auto start = std::chrono::steady_clock::now();
  dialer::DialResult r = dialer::dialMarked(book, 3, 10, io);
  auto took = std::chrono::steady_clock::now() - start;
  rb.StopPortPoll();
  port.Close();
  ::unsetenv("QX_COM1");

  EXPECT_EQ(r.connected, 1);
  EXPECT_EQ(config::cfg.port.speed, 14400);
  EXPECT_EQ(book.entries[3].totalCalls, 1);
  auto commands = modem.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], "ATDT555-0100");
  EXPECT_EQ(commands[1], "ATDT555-0100");
  EXPECT_GE(took, 2800ms);  // the busy answer, the pause of one second, the connect delay
}

}  // namespace
