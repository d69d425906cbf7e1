// The port against real peers: a socat pseudo-terminal pair as a serial line, a telnet server
// of the test's own, plain TCP and Unix-domain servers, and programs run through exec:.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "comm/comm_port.h"
#include "comm/receive_buffer.h"
#include "config/config_record.h"
#include "fakes.h"
#include "platform/serial.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads from the buffer until want bytes came (or the time is up).
std::string receive(comm::ReceiveBuffer& rb, std::size_t want,
                    std::chrono::milliseconds limit = 5s) {
  std::string got;
  auto end = Clock::now() + limit;
  std::uint8_t buf[65536];
  while (got.size() < want && Clock::now() < end) {
    // Waits in 200 ms slices so the deadline is rechecked even when nothing arrives.
    if (!rb.WaitForData(platform::Millis(200))) continue;
    // Reads at most what is still missing, so the result never grows past want bytes.
    int n = rb.Read(buf, static_cast<int>(std::min(sizeof buf, want - got.size())));
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
  }
  return got;
}

// Reads from the buffer until the text contains what (or the time is up).
std::string receiveUntil(comm::ReceiveBuffer& rb, const std::string& what) {
  std::string got;
  auto end = Clock::now() + 5s;
  while (got.find(what) == std::string::npos && Clock::now() < end) {
    // A negative result means nothing came within 200 ms; the loop then rechecks the deadline.
    int b = rb.ReadByte(platform::Millis(200));
    if (b >= 0) got.push_back(static_cast<char>(b));
  }
  return got;
}

// Waits (real time) until cond holds.
template <typename F>
bool eventually(F cond, std::chrono::milliseconds limit = 5s) {
  auto end = Clock::now() + limit;
  while (!cond()) {
    // cond is polled every 5 ms. The function gives false once limit has passed with cond still
    // false.
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Reads n bytes from fd, or what came before it fell silent for `quiet` (a lost byte is a failed
// comparison, not a test that never ends).
std::string readExactly(int fd, std::size_t n, std::chrono::milliseconds quiet = 20s) {
  std::string s;
  char buf[65536];
  while (s.size() < n) {
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or error ends the read early and returns what arrived so far.
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
    ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - s.size()));
    if (r <= 0) break;
    s.append(buf, static_cast<std::size_t>(r));
  }
  return s;
}

void writeAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t r = ::write(fd, s.data() + done, s.size() - done);
    // Stops on a write error or a zero-length write, leaving the rest unwritten.
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937_64 rng(seed);
  // Only whole 8-byte words are filled, so the last n % 8 bytes stay zero; for example, n = 12
  // gives 8 random bytes and 4 zeros. A fixed seed gives the same bytes on every run.
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

void setPipeName(const std::string& s) {
  // Stores the network address in the global config, truncated to the field's size.
  std::snprintf(config::cfg.port.pipeName, sizeof config::cfg.port.pipeName, "%s", s.c_str());
}

// ---- serial line over a socat pseudo-terminal pair ----

class SocatPair : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qxcommXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    a_ = dir_ + "/a";
    b_ = dir_ + "/b";
    std::string la = "pty,raw,echo=0,link=" + a_, lb = "pty,raw,echo=0,link=" + b_;
    // socat links two raw, echo-free pseudo-terminals at a_ and b_, so bytes written to one come
    // out of the other.
    socat_ = ::fork();
    if (socat_ == 0) {
      // The child discards socat's stderr. _exit(127) ends the child if socat cannot be started.
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      ::execlp("socat", "socat", la.c_str(), lb.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    struct stat st;
    // The links appear only once socat is running, so the test waits until both paths exist.
    ASSERT_TRUE(eventually([&] {
      return ::stat(a_.c_str(), &st) == 0 && ::stat(b_.c_str(), &st) == 0;
    })) << "socat did not make its pseudo-terminals";
    ::setenv("QX_COM1", a_.c_str(), 1);
    config::cfg.port.rtsCts = 0;
  }
  void TearDown() override {
    // The port is closed before socat is killed and reaped; then the links and the directory are
    // removed.
    port.Close();
    if (socat_ > 0) {
      ::kill(socat_, SIGTERM);
      ::waitpid(socat_, nullptr, 0);
    }
    ::unsetenv("QX_COM1");
    ::unlink(a_.c_str());
    ::unlink(b_.c_str());
    ::rmdir(dir_.c_str());
  }
  // This is the far end. O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  int openOtherEnd() { return ::open(b_.c_str(), O_RDWR | O_NOCTTY); }

  std::string dir_, a_, b_;
  pid_t socat_ = -1;
  comm::CommPort port;
};

TEST_F(SocatPair, BulkDataBothWays) {
  comm::ReceiveBuffer rb(port);
  rb.StartPortPoll();
  port.Open(1, 115200, 0, 8, 1);
  ASSERT_EQ(port.OpenPort(), 1);
  int other = openOtherEnd();
  ASSERT_GE(other, 0);

  // 64 MiB from seed 1. A separate writer thread fills the pty while receive drains it, since a
  // single thread doing both would block once the pty's buffer filled.
  const std::string data = randomBytes(64u << 20, 1);
  auto t0 = Clock::now();
  std::thread writer([&] { writeAll(other, data); });
  std::string got = receive(rb, data.size(), 20s);
  writer.join();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  // Records the throughput in MB/s as a property in the test report.
  RecordProperty("receive_MBps", static_cast<int>(data.size() / secs / 1e6));
  ASSERT_EQ(got.size(), data.size()) << "after " << secs << " s";
  // Compared with == so a failure prints a short message rather than both 64 MiB strings.
  EXPECT_TRUE(got == data) << "bytes differ";

  const std::string out = randomBytes(1u << 20, 2);
  std::string echoed;
  // The reader starts first so the 1 MiB from SendBlock can drain from the pty while it is being
  // written.
  std::thread reader([&] { echoed = readExactly(other, out.size()); });
  EXPECT_EQ(port.SendBlock(out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  reader.join();
  EXPECT_TRUE(echoed == out);
  ::close(other);
}

TEST_F(SocatPair, LineSettingsReachTheDeviceAndAreRestored) {
  // A second descriptor on the same pty sees what the port programs. It also supplies the original
  // settings, which are compared again after Close.
  int probe = ::open(a_.c_str(), O_RDWR | O_NOCTTY);
  termios before;
  ASSERT_EQ(::tcgetattr(probe, &before), 0);

  struct Case {
    long speed;
    int parity, dataBits, stopBits;
    speed_t code;
    tcflag_t cflag;  // the CSIZE, PARENB, PARODD and CSTOPB bits
  };
  // A pseudo-terminal always reports 8 data bits without parity (the kernel forces that on
  // every pty), so the character format is checked as built and the pty is checked for what
  // it keeps: speed, stop bits and the odd-parity flag.
  const tcflag_t kKept = PARODD | CSTOPB;
  const tcflag_t kFormat = CSIZE | PARENB | PARODD | CSTOPB;
  const Case cases[] = {
      {38400, 1, 7, 2, B38400, CS7 | PARENB | CSTOPB},
      {115200, 2, 8, 1, B115200, CS8 | PARENB | PARODD},
      {9600, 0, 8, 1, B9600, CS8},
      {460800, 0, 7, 1, B460800, CS7},
  };
  int handle = -1;
  for (const Case& c : cases) {
    // Open is repeated on the still-open port for each row. The handle check shows that the
    // settings are applied to the same descriptor.
    port.Open(1, c.speed, c.parity, c.dataBits, c.stopBits);
    ASSERT_EQ(port.OpenPort(), 1);
    if (handle < 0) handle = port.Handle();
    EXPECT_EQ(port.Handle(), handle) << "re-programmed, not re-opened";
    termios t;
    ASSERT_EQ(::tcgetattr(probe, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), c.code) << c.speed;
    EXPECT_EQ(::cfgetispeed(&t), c.code) << c.speed;
    EXPECT_EQ(t.c_cflag & kKept, c.cflag & kKept) << c.speed;
    // The full character format is checked on a termios that applyLineSettings builds from the
    // original settings. With true as the last argument, CRTSCTS is expected to be set.
    termios built = before;
    EXPECT_TRUE(
        platform::applyLineSettings(built, {c.speed, c.parity, c.dataBits, c.stopBits}, true));
    EXPECT_EQ(built.c_cflag & kFormat, c.cflag) << c.speed;
    EXPECT_TRUE(built.c_cflag & CRTSCTS);
    EXPECT_EQ(::cfgetospeed(&built), c.code);
  }
  // A rate without a B-constant goes through the kernel's arbitrary-speed interface.
  port.Open(1, 250000, 0, 8, 1);
  termios custom;
  ASSERT_EQ(::tcgetattr(probe, &custom), 0);
  EXPECT_EQ(::cfgetospeed(&custom), static_cast<speed_t>(CBAUDEX))
      << "the kernel's other-speed code";

  port.Close();
  termios after;
  ASSERT_EQ(::tcgetattr(probe, &after), 0);
  // After Close, the pty has its original flags and speed again.
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  ::close(probe);
}

TEST_F(SocatPair, ModemControlOnAPseudoTerminal) {
  commtest::FakeClockScope clk;
  config::cfg.port.rtsCts = 1;
  port.Open(1, 57600, 0, 8, 1);
  ASSERT_EQ(port.OpenPort(), 1);
  EXPECT_EQ(port.ModemStatus(), 0xB0) << "no modem signals: all shown present";
  EXPECT_TRUE(port.RtsCtsActive());
  port.RaiseDtr();
  port.DropDtr();
  port.SendBreak();
  // HangUp gives 0 on a serial line; the network port gives 1.
  EXPECT_EQ(port.HangUp(), 0);
  port.Flush();
  EXPECT_EQ(port.EnableFifo(), 0);
  EXPECT_EQ(clk.ms(), 50 + 250 + 250);  // CTS check, break, hang-up
  // Still a working line afterwards.
  int other = openOtherEnd();
  port.SendBlock("ok", 2);
  EXPECT_EQ(readExactly(other, 2), "ok");
  ::close(other);
}

TEST_F(SocatPair, LockFiles) {
  std::string lock = platform::serialLockPath(a_);
  ASSERT_FALSE(lock.empty());
  auto writeLock = [&](pid_t pid) {
    // The lock holds the pid right-aligned in ten characters, then a newline. For example, pid
    // 4321 is written as six spaces, 4321 and a newline.
    std::ofstream(lock) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
  };

  writeLock(::getppid());  // a live process that is not us
  port.Open(1, 9600, 0, 8, 1);
  EXPECT_EQ(port.OpenPort(), 0) << "a port locked by a live process is refused";

  // A child that exits at once and is reaped leaves a pid with no process behind it, and the lock
  // then names that pid.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  writeLock(dead);  // stale
  port.Open(1, 9600, 0, 8, 1);
  EXPECT_EQ(port.OpenPort(), 1) << "a stale lock is removed";
  std::ifstream in(lock);
  long owner = 0;
  in >> owner;
  // Opening rewrites the lock with this process's pid.
  EXPECT_EQ(owner, ::getpid());
  port.Close();
  EXPECT_NE(::access(lock.c_str(), F_OK), 0) << "closing removes the lock";
}

// ---- network modem ----

// A listening TCP socket on 127.0.0.1 with an ephemeral port.
class TcpServer {
 public:
  // Port 0 in the zeroed address lets the kernel pick a free port; getsockname then reads the one
  // it chose.
  TcpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_, 4);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~TcpServer() { ::close(fd_); }
  // Blocks until a client connects. The accepted socket is close-on-exec, so exec'd children don't
  // inherit it.
  int accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

// Builds a three-byte telnet command: 0xFF, the command byte, then the option byte.
std::string telnetCmd(int c, int opt) {
  return {'\xFF', static_cast<char>(c), static_cast<char>(opt)};
}

class NetModem : public ::testing::Test {
 protected:
  // rb is declared after port and holds a reference to it. TearDown stops polling before it closes
  // the port.
  void SetUp() override { rb.StartPortPoll(); }
  void TearDown() override {
    rb.StopPortPoll();
    port.Close();
  }
  comm::CommPort port;
  comm::ReceiveBuffer rb{port};
};

TEST_F(NetModem, TelnetServer) {
  TcpServer server;
  setPipeName("127.0.0.1:" + std::to_string(server.port()));
  // Port 9 takes its address from pipeName. This address has no scheme, so it parses as a telnet
  // connection.
  port.Open(9, 0, 0, 8, 1);
  ASSERT_EQ(port.OpenPort(), 9);
  int conn = server.accept();
  ASSERT_GE(conn, 0);
  // Nine bytes: the three commands the port sends on connecting, before any data.
  EXPECT_EQ(readExactly(conn, 9), telnetCmd(251, 0) + telnetCmd(253, 0) + telnetCmd(253, 3))
      << "our opening offers";

  // The server negotiates and sends data with a doubled IAC.
  writeAll(conn, telnetCmd(251, 1) + telnetCmd(253, 24) +
                     std::string("\xFF\xFA\x18\x01\xFF\xF0", 6) + "hi\xFF\xFFthere");
  // The commands and the subnegotiation are removed from the stream, and the doubled 0xFF arrives
  // as one byte, leaving 8 data bytes.
  EXPECT_EQ(receive(rb, 8), "hi\xFFthere");
  std::string ttypeIs = std::string("\xFF\xFA\x18\x00", 4) + "ANSI" + "\xFF\xF0";
  // The port answers both requests, then sends its terminal type, ANSI, in a subnegotiation.
  EXPECT_EQ(readExactly(conn, 6 + ttypeIs.size()),
            telnetCmd(253, 1) + telnetCmd(251, 24) + ttypeIs);
  EXPECT_EQ(port.ModemStatus(), 0xB1);

  port.SendBlock("a\xFFz", 3);
  // An outgoing 0xFF is doubled, so three bytes go out as four.
  EXPECT_EQ(readExactly(conn, 4), "a\xFF\xFFz");

  ::close(conn);
  // The status changes from 0xB1 to 0x31 after the server closes. The change is not immediate, so
  // the test polls for it.
  EXPECT_TRUE(eventually([&] { return port.ModemStatus() == 0x31; })) << "carrier lost";
  // HangUp gives 1 here, and OpenPort still reports 9 afterwards.
  EXPECT_EQ(port.HangUp(), 1);
  EXPECT_EQ(port.OpenPort(), 9);

  // Open connects again, so the server accepts a second client.
  port.Open(9, 0, 0, 8, 1);
  int again = server.accept();
  ASSERT_GE(again, 0) << "the next open reconnects";
  EXPECT_EQ(port.ModemStatus(), 0xB1);
  ::close(again);
}

// A server that floods option requests and never reads: our answers cannot leave, yet typed
// bytes, the data after the flood and a hang-up all go through at once.
TEST_F(NetModem, TelnetFloodThatNeverReadsHoldsNothing) {
  TcpServer server;
  setPipeName("127.0.0.1:" + std::to_string(server.port()));
  port.Open(9, 0, 0, 8, 1);
  ASSERT_EQ(port.OpenPort(), 9);
  int conn = server.accept();
  ASSERT_GE(conn, 0);
  // A 4096-byte receive buffer makes the port's refusals back up almost at once.
  int small = 4096;
  ::setsockopt(conn, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::thread flood([conn] {
    std::string block;
    for (int i = 0; i < 65536; ++i) block += telnetCmd(253, 99);  // DO 99: refused each time
    for (int i = 0; i < 64; ++i) writeAll(conn, block);           // 12 MiB of requests
    writeAll(conn, "HELLO");
  });
  // SendBlock runs on a detached thread that sets a shared flag. If the send hangs past the 1 s
  // check, the flag outlives this lambda and the test still ends.
  auto sendWithin = [&](const char* what) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([this, done, what] {
      port.SendBlock(what, static_cast<int>(std::strlen(what)));
      *done = true;
    }).detach();
    return eventually([&] { return done->load(); }, 1s);
  };
  // The reader has to get through all 12 MiB of requests to reach HELLO.
  EXPECT_NE(receiveUntil(rb, "HELLO").find("HELLO"), std::string::npos)
      << "the reader stopped at the flood";
  EXPECT_TRUE(sendWithin("typed")) << "a typed byte waits on the peer";
  auto start = Clock::now();
  EXPECT_EQ(port.HangUp(), 1);
  EXPECT_LT(Clock::now() - start, 1s) << "the hang-up waited on the peer";
  flood.join();
  ::close(conn);
}

TEST_F(NetModem, RawAndUnixSocketsPassBytesUnchanged) {
  TcpServer tcp;
  char tmpl[] = "/tmp/qxsockXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/modem";
  int unixListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strcpy(sa.sun_path, path.c_str());
  ASSERT_EQ(::bind(unixListen, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ::listen(unixListen, 1);

  struct Case {
    std::string address;
    std::function<int()> accept;
  };
  const Case cases[] = {
      {"raw://127.0.0.1:" + std::to_string(tcp.port()), [&] { return tcp.accept(); }},
      {path, [&] { return ::accept4(unixListen, nullptr, nullptr, SOCK_CLOEXEC); }},
  };
  // Six bytes including 0xFF, CR and NUL, which a telnet layer would act on. Raw and Unix
  // connections must pass them through unchanged in both directions.
  const std::string payload("\xFF\xFD\x01\r\0x", 6);
  for (const Case& c : cases) {
    setPipeName(c.address);
    port.Open(9, 0, 0, 8, 1);
    // Open alone connects here: the status is already 0xB1 without any call to OpenPort.
    ASSERT_EQ(port.ModemStatus(), 0xB1) << c.address;
    int conn = c.accept();
    port.SendBlock(payload.data(), static_cast<int>(payload.size()));
    EXPECT_EQ(readExactly(conn, payload.size()), payload) << c.address;
    writeAll(conn, payload);
    EXPECT_EQ(receive(rb, payload.size()), payload) << c.address;
    ::close(conn);
    EXPECT_TRUE(eventually([&] { return port.ModemStatus() == 0x31; })) << c.address;
    // Hangs up so the next address starts from a reset port.
    port.HangUp();
  }
  ::close(unixListen);
  ::unlink(path.c_str());
  ::rmdir(tmpl);
}

TEST_F(NetModem, ConnectionRefusedLeavesPortClosed) {
  // The server socket closes when s goes out of scope, so nothing listens on freePort and the
  // connect is refused.
  int freePort;
  {
    TcpServer s;
    freePort = s.port();
  }
  setPipeName("raw://127.0.0.1:" + std::to_string(freePort));
  port.Open(9, 0, 0, 8, 1);
  EXPECT_EQ(port.OpenPort(), 0);
  // A failed connect leaves the status at 0, not the 0x31 seen after a hang-up.
  EXPECT_EQ(port.ModemStatus(), 0);
}

TEST_F(NetModem, ExecProgramOnPseudoTerminal) {
  // The shell prints ready, reads one line, echoes it back with a got: prefix and exits.
  setPipeName("exec:printf 'ready\\n'; read line; echo \"got:$line\"; exit 0");
  port.Open(9, 0, 0, 8, 1);
  ASSERT_EQ(port.OpenPort(), 9);
  EXPECT_NE(receiveUntil(rb, "ready").find("ready"), std::string::npos);
  EXPECT_EQ(port.ModemStatus(), 0xB1);
  // The CR ends the line that the program reads on its pseudo-terminal.
  port.SendBlock("abc\r", 4);
  EXPECT_NE(receiveUntil(rb, "got:abc").find("got:abc"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return port.ModemStatus() == 0x31; }))
      << "the program ended: carrier lost";
  errno = 0;
  // ECHILD from waitpid(-1) means no child is left, so the program has been reaped.
  EXPECT_TRUE(eventually([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }))
      << "the program was reaped";
}

TEST_F(NetModem, HangUpEndsARunningProgram) {
  // exec replaces the shell with sleep, so HangUp has to end the sleep itself; eventually's 5 s
  // limit is well under the 30 s sleep.
  setPipeName("exec:echo start; exec sleep 30");
  port.Open(9, 0, 0, 8, 1);
  EXPECT_NE(receiveUntil(rb, "start").find("start"), std::string::npos);
  EXPECT_EQ(port.HangUp(), 1);
  EXPECT_EQ(port.ModemStatus(), 0x31);
  EXPECT_TRUE(eventually([] { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }))
      << "the program was ended and reaped";
}

TEST_F(NetModem, ExternalProgramGetsTheOpenHandle) {
  // sz on the far side of exec:, rz here on our descriptor while the poll thread keeps off.
  char tmpl[] = "/tmp/qxrzXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, src = dir + "/src", dst = dir + "/dst";
  ::mkdir(src.c_str(), 0700);
  ::mkdir(dst.c_str(), 0700);
  // 200000 is a multiple of 8, so every byte is random.
  const std::string content = randomBytes(200000, 3);
  std::ofstream(src + "/payload.bin", std::ios::binary) << content;

  // The far side runs sz on a raw, echo-free pty so the binary protocol passes through unchanged.
  setPipeName("exec:cd " + src + " && stty raw -echo && exec sz -q payload.bin");
  port.Open(9, 0, 0, 8, 1);
  ASSERT_EQ(port.OpenPort(), 9);
  // Suspended so the poll thread doesn't consume bytes meant for rz.
  rb.SuspendPortPoll();
  int handle = port.Handle();
  // rz uses the port's descriptor as stdin and stdout. Exit codes 126 and 127 mark a failed chdir
  // and a failed exec.
  pid_t rz = ::fork();
  if (rz == 0) {
    ::dup2(handle, 0);
    ::dup2(handle, 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    if (::chdir(dst.c_str()) != 0) ::_exit(126);
    ::execlp("rz", "rz", "-q", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = -1;
  // The transfer gets 20 s, and polling resumes only after rz has exited.
  EXPECT_TRUE(eventually([&] { return ::waitpid(rz, &status, WNOHANG) == rz; }, 20s));
  rb.ResumePortPoll();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(dst + "/payload.bin", std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == content) << got.size() << " bytes arrived";
  port.HangUp();
  std::filesystem::remove_all(dir);
}

}  // namespace
