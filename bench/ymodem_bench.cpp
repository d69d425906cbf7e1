// Ymodem-1K and Ymodem-G throughput: our receiver and our sender through the program's port,
// receive buffer and engine, against lrzsz's sb to rb in the same run. lrzsz's receivers flush
// their input after every acknowledgement, which on a pseudo-terminal races with the sender's
// next block; so every program here talks over a socket pair (where that flush does nothing),
// and a relay between the two sides can pace both directions like a serial line (10 bits a
// byte). lrzsz's rb never asks for Ymodem-G: our Ymodem-G receiver is measured against sb, our
// Ymodem-G sender against our own receiver running as the remote program.
//   bench_ymodem_bench [MiB] [paced KiB] [bps]  (8, 160 and 115200 by default; paced KiB 0 leaves
//                                         the paced runs out)
//   bench_ymodem_bench --relay BPS PROGRAM ARGS...   (the relay, on its standard input/output)
//   bench_ymodem_bench --receive-g DIR                (our Ymodem-G receiver on standard
//   input/output)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "comm/port.h"
#include "config/config.h"
#include "xfer/port_link.h"
#include "xfer/xymodem.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Child {
  pid_t pid = -1;
  int fd = -1;  // our end of its socket pair
};

// Starts argv in dir with one end of a socket pair as its standard input and output.
Child spawn(const std::vector<std::string>& argv, const std::string& dir) {
  Child c;
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return c;
  c.pid = ::fork();
  if (c.pid == 0) {
    ::dup2(sv[1], 0);
    ::dup2(sv[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(sv[1]);
  c.fd = sv[0];
  return c;
}

// Copies between a and b both ways, bytesPerSecond each way (0: unpaced), until one side
// closes or `done` says the children have ended and a short quiet spell followed.
void relay(int a, int b, long bytesPerSecond, const std::vector<pid_t>& children) {
  struct Lane {
    int from, to;
    std::vector<char> pending;
    std::size_t offset = 0;
    double sent = 0;
  } lanes[2] = {{a, b, {}}, {b, a, {}}};
  const auto start = Clock::now();
  std::size_t exited = 0;
  char buf[16384];
  for (;;) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    int wait = exited == children.size() && !children.empty() ? 50 : 100;
    for (int i = 0; i < 2; ++i)
      if (lanes[i].offset < lanes[i].pending.size()) {
        p[i].events = 0;
        wait = 1;
      }
    const int ready = ::poll(p, 2, wait);
    for (pid_t pid : children)
      if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) ++exited;
    if (ready == 0 && wait == 50) return;
    for (int i = 0; i < 2; ++i) {
      Lane& l = lanes[i];
      if (l.offset >= l.pending.size() && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        const long n = ::read(l.from, buf, sizeof buf);
        if (n <= 0) return;
        l.pending.assign(buf, buf + n);
        l.offset = 0;
      }
      if (l.offset >= l.pending.size()) continue;
      std::size_t allowed = l.pending.size() - l.offset;
      if (bytesPerSecond > 0) {
        const double budget = since(start) * static_cast<double>(bytesPerSecond) - l.sent;
        allowed = std::min<std::size_t>(allowed, budget > 0 ? static_cast<std::size_t>(budget) : 0);
        if (allowed == 0) continue;
      }
      const long w = ::write(l.to, l.pending.data() + l.offset, allowed);
      if (w > 0) {
        l.offset += static_cast<std::size_t>(w);
        l.sent += static_cast<double>(w);
      }
    }
  }
}

int relayMain(int argc, char** argv) {
  const long bps = std::atol(argv[2]);
  termios t;
  if (::tcgetattr(0, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(0, TCSANOW, &t);
  }
  Child program = spawn(std::vector<std::string>(argv + 3, argv + argc), "");
  if (program.pid < 0) return 1;
  relay(0, program.fd, bps / 10, {program.pid});
  return 0;
}

// A link over one descriptor, for our receiver running as the remote program.
class FdLink : public xfer::Link {
 public:
  explicit FdLink(int fd) : fd_(fd) {}
  int readByte(int tenths) override {
    if (at_ < end_) return buf_[at_++];
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, tenths * 100) <= 0) return kTimeout;
    const long n = ::read(fd_, buf_, sizeof buf_);
    if (n <= 0) return kCarrierLost;
    at_ = 0;
    end_ = static_cast<std::size_t>(n);
    return buf_[at_++];
  }
  bool inputWaiting() override {
    pollfd p{fd_, POLLIN, 0};
    return at_ < end_ || ::poll(&p, 1, 0) > 0;
  }
  void send(const std::uint8_t* data, std::size_t length) override {
    for (std::size_t done = 0; done < length;) {
      const long w = ::write(fd_, data + done, length - done);
      if (w <= 0) return;
      done += static_cast<std::size_t>(w);
    }
  }
  using xfer::Link::send;
  void flush() override {}
  void purgeInput() override { at_ = end_ = 0; }
  bool carrier() override { return true; }
  bool userAbort() override { return false; }

 private:
  int fd_;
  std::uint8_t buf_[16384];
  std::size_t at_ = 0, end_ = 0;
};

int receiveGMain(const char* dir) {
  FdLink link(0);
  xfer::TransferUi ui;
  return xfer::xyReceive(link, ui, xfer::XyMode::kYmodemG, dir);
}

std::string selfPath() {
  return fs::read_symlink("/proc/self/exe").string();
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string p((std::istreambuf_iterator<char>(x)), {}),
      q((std::istreambuf_iterator<char>(y)), {});
  return !p.empty() && p == q;
}

void makeFile(const fs::path& path, std::size_t bytes) {
  std::mt19937_64 rng(4242);
  std::vector<std::uint64_t> data(bytes / 8 + 1);
  for (auto& v : data) v = rng();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(bytes));
}

// lrzsz's sb (1K blocks) to rb, both on socket pairs, through the relay in this process.
double lrzszRun(const fs::path& file, const fs::path& into, long bps) {
  const auto t0 = Clock::now();
  Child sb = spawn({"sb", "-k", "-q", file.filename().string()}, file.parent_path().string());
  Child rb = spawn({"rb", "-q"}, into.string());
  relay(sb.fd, rb.fd, bps / 10, {sb.pid, rb.pid});
  ::close(sb.fd);
  ::close(rb.fd);
  ::waitpid(sb.pid, nullptr, 0);
  ::waitpid(rb.pid, nullptr, 0);
  const double s = since(t0);
  if (!sameFile(file, into / file.filename())) std::printf("  lrzsz: FILES DIFFER\n");
  return s;
}

// Our side on the port: an exec: connection to the relay and the remote program.
double ourRun(bool download, xfer::XyMode mode, const fs::path& file, const fs::path& into,
              long bps) {
  std::string program, dir;
  if (download) {
    program = "sb -k -q " + file.filename().string();
    dir = file.parent_path().string();
  } else {
    program = mode == xfer::XyMode::kYmodemG ? "../relay --receive-g ." : "rb -q";
    dir = into.string();
  }
  // The connection address has room for 127 characters: the relay is reached through a short
  // link beside the working folders.
  const fs::path link = fs::path(dir).parent_path() / "relay";
  if (!fs::exists(link)) fs::create_symlink(selfPath(), link);
  config::setFieldText(
      config::cfg.port.pipeName,
      "exec:cd '" + dir + "' && exec ../relay --relay " + std::to_string(bps) + " " + program);
  auto& port = comm::commPort();
  const auto t0 = Clock::now();
  port.Open(comm::kPortPipe, 115200, 0, 8, 1);
  comm::StartPortPoll();
  int result;
  {
    xfer::PortLink portLink(port, comm::receiveBuffer(), false, [] { return false; });
    xfer::TransferUi quiet;
    result = download ? xfer::xyReceive(portLink, quiet, mode, into.string())
                      : xfer::xySend(portLink, quiet, mode, file.string());
  }
  const double s = since(t0);
  port.Close();
  if (result != 0 || !sameFile(file, into / file.filename()))
    std::printf("  ours (%s): FAILED\n", download ? "receive" : "send");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--relay") return relayMain(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--receive-g") return receiveGMain(argv[2]);
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
  const std::size_t pacedKib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 160;
  const long bps = argc > 3 ? std::atol(argv[3]) : 115200;
  if (std::system("command -v sb >/dev/null && command -v rb >/dev/null") != 0) {
    std::printf("lrzsz (sb, rb) not installed: skipped\n");
    return 0;
  }
  ::signal(SIGPIPE, SIG_IGN);
  config::cfg = {};
  config::cfg.port.port = comm::kPortPipe;
  config::cfg.port.speed = bps;
  const fs::path base =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path root = base / ("qx-ybench-" + std::to_string(::getpid()));
  auto fresh = [&](const std::string& name) {
    fs::path p = root / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  };
  fresh("src");
  const fs::path big = root / "src" / "big.bin", small = root / "src" / "small.bin";
  makeFile(big, mib << 20);
  makeFile(small, pacedKib << 10);

  using M = xfer::XyMode;
  struct Kind {
    const char* label;
    bool lrzsz, download;
    M mode;
  };
  const Kind kinds[] = {
      {"lrzsz sb -k -> rb (Ymodem-1K)", true, true, M::kYmodem},
      {"qx Ymodem receive from sb", false, true, M::kYmodem},
      {"qx Ymodem send to rb", false, false, M::kYmodem},
      {"qx Ymodem-G receive from sb", false, true, M::kYmodemG},
      {"qx Ymodem-G send to qx", false, false, M::kYmodemG},
  };
  auto run = [&](const Kind& k, const fs::path& file, long rate) {
    const fs::path into = fresh("into");
    return k.lrzsz ? lrzszRun(file, into, rate) : ourRun(k.download, k.mode, file, into, rate);
  };
  // Three rounds, the kinds in turn, so that a slow moment of the machine touches all alike.
  const double bytes = static_cast<double>(mib << 20);
  std::vector<std::vector<double>> times(std::size(kinds));
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < std::size(kinds); ++i) times[i].push_back(run(kinds[i], big, 0));
  std::printf("%zu MiB unpaced over socket pairs and a relay, median of 3 runs:\n", mib);
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ref = median(times[0]);
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const double t = median(times[i]);
    std::printf("  %-30s %6.2f s  %7.1f MB/s  ratio to lrzsz %.2f\n", kinds[i].label, t,
                bytes / t / 1e6, ref / t);
  }
  if (pacedKib > 0) {
    const double pacedBytes = static_cast<double>(pacedKib << 10);
    const double line = static_cast<double>(bps) / 10.0;
    std::printf("%zu KiB at %ld bps (%.0f bytes/s line):\n", pacedKib, bps, line);
    for (const Kind& k : kinds) {
      const double t = run(k, small, bps);
      std::printf("  %-30s %6.2f s  efficiency %5.1f %%\n", k.label, t,
                  100 * pacedBytes / t / line);
    }
  }
  fs::remove_all(root);
  return 0;
}
