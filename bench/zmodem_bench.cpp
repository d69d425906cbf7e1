// Zmodem throughput: a file received from lrzsz's sz and sent to its rz through the program's
// port, receive buffer and engines, against lrzsz's own sz to rz in the same run. Every side
// talks through the same relay between two pseudo-terminals, so the paths are alike; the relay
// can also pace both directions like a serial line (10 bits a byte) to show the efficiency at
// a given speed.
//   bench_zmodem [MiB] [paced KiB] [bps] [runs]  (16, 160, 115200 and 11 by default; paced
//                                               KiB 0 leaves the paced runs out)
//   bench_zmodem --relay BPS PROGRAM ARGS...  (the relay itself, on its standard input/output)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comm/port.h"
#include "config/config.h"
#include "xfer/port_link.h"
#include "xfer/zmodem.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One direction of the relay: bytes read and not yet written, and the pacing account.
struct Lane {
  int from, to;
  std::vector<char> pending;
  std::size_t offset = 0;
  double sent = 0;
};

// A program on its own pseudo-terminal. The parent keeps the terminal's slave side open too:
// otherwise the program's exit hangs the terminal up, and the last bytes it wrote (lrzsz's
// Processor time (user and system) in a resource-usage record.
double seconds(const rusage& u) {
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return tv(u.ru_utime) + tv(u.ru_stime);
}

// The processor time of the last runs: lrzsz's two programs, and our side (this process).
double gSzCpu = 0, gRzCpu = 0, gOurCpu = 0;

// "OO" after the closing ZFIN) can be dropped with it, leaving the other side to wait for them.
struct Child {
  pid_t pid = -1;
  int master = -1, slave = -1;
  bool exited = false;
  int status = 0;
  rusage usage{};  // the program's processor time, once it has ended

  double cpuSeconds() const { return seconds(usage); }

  bool poll() {
    if (!exited && pid > 0 && ::wait4(pid, &status, WNOHANG, &usage) == pid) exited = true;
    return exited;
  }
  void hangUp() {
    if (!exited && pid > 0) ::kill(pid, SIGHUP);
  }
  int wait() {
    if (!exited && pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) exited = true;
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
};

// Wakes the relay when a child exits.
int gChildPipe[2] = {-1, -1};
void onChild(int) {
  char b = 0;
  [[maybe_unused]] auto r = ::write(gChildPipe[1], &b, 1);
}
void watchChildren() {
  if (gChildPipe[0] >= 0) return;
  if (::pipe2(gChildPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = onChild;
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &sa, nullptr);
}

// Copies between a and b both ways until one side ends (end of input, or one of the children
// has exited and nothing it wrote is left to pass on); bytesPerSecond 0 = unpaced.
void relay(int a, int b, long bytesPerSecond, std::vector<Child*> children) {
  watchChildren();
  Lane lanes[2] = {{a, b, {}}, {b, a, {}}};
  const auto start = Clock::now();
  char buf[16384];
  bool open = true;
  bool ended = false, lookAtChildren = true;
  while (open) {
    pollfd p[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {gChildPipe[0], POLLIN, 0}};
    for (int i = 0; i < 2; ++i)
      if (lanes[i].offset < lanes[i].pending.size()) p[i].events = 0;
    // The children are looked at when one has signalled (and once at the start).
    if (lookAtChildren)
      for (Child* c : children) ended = c->poll() || ended;
    lookAtChildren = false;
    // Once a child has gone, a short quiet spell means all it wrote has been passed on.
    int wait = ended ? 5 : 1000;
    for (auto& l : lanes)
      if (l.offset < l.pending.size()) wait = 1;
    int ready = ::poll(p, ended ? 2 : 3, wait);
    if (ready == 0 && ended && wait > 1) break;
    if (!ended && (p[2].revents & POLLIN)) {
      lookAtChildren = true;
      char drain[64];
      while (::read(gChildPipe[0], drain, sizeof drain) > 0) {
      }
    }
    for (int i = 0; i < 2; ++i) {
      Lane& l = lanes[i];
      if (l.offset >= l.pending.size() && (p[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        long n = ::read(l.from, buf, sizeof buf);
        if (n <= 0) {
          open = false;
          break;
        }
        l.pending.assign(buf, buf + n);
        l.offset = 0;
      }
      if (l.offset >= l.pending.size()) continue;
      std::size_t allowed = l.pending.size() - l.offset;
      if (bytesPerSecond > 0) {
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        double budget = elapsed * bytesPerSecond - l.sent;
        allowed = std::min<std::size_t>(allowed, budget > 0 ? static_cast<std::size_t>(budget) : 0);
        if (allowed == 0) continue;
      }
      long w = ::write(l.to, l.pending.data() + l.offset, allowed);
      if (w > 0) {
        l.offset += static_cast<std::size_t>(w);
        l.sent += static_cast<double>(w);
      }
    }
  }
  // What is still pending goes out before the relay ends.
  for (auto& l : lanes)
    while (l.offset < l.pending.size()) {
      long w = ::write(l.to, l.pending.data() + l.offset, l.pending.size() - l.offset);
      if (w <= 0) break;
      l.offset += static_cast<std::size_t>(w);
    }
}

// Starts argv on a new pseudo-terminal in dir.
Child spawn(const std::vector<std::string>& argv, const std::string& dir) {
  // Raw from its creation: a terminal made raw only by the child could still echo (and hold in
  // its line editor) the first bytes the relay writes before the child has run, and the two
  // programs would then talk to their own echoes. The control characters stay the kernel's
  // (the programs may turn XON/XOFF on for themselves).
  static const termios raw = [] {
    termios t{};
    int m, sl;
    if (::openpty(&m, &sl, nullptr, nullptr, nullptr) == 0) {
      ::tcgetattr(sl, &t);
      ::close(sl);
      ::close(m);
    }
    ::cfmakeraw(&t);
    return t;
  }();
  Child c;
  if (::openpty(&c.master, &c.slave, nullptr, &raw, nullptr) != 0) return c;
  ::fcntl(c.master, F_SETFD, FD_CLOEXEC);
  ::fcntl(c.slave, F_SETFD, FD_CLOEXEC);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  c.pid = ::fork();
  if (c.pid == 0) {
    ::setsid();
    ::ioctl(c.slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(c.slave, fd);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return c;
}

// The relay mode: the program on an inner terminal, our standard input/output the line.
int relayMain(int argc, char** argv) {
  long bps = std::atol(argv[2]);
  std::vector<std::string> args(argv + 3, argv + argc);
  termios t;
  if (::tcgetattr(0, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(0, TCSANOW, &t);
  }
  Child program = spawn(args, "");
  if (program.pid < 0) return 1;
  relay(0, program.master, bps / 10, {&program});
  return program.wait();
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
  std::mt19937_64 rng(12345);
  std::vector<std::uint64_t> data(bytes / 8 + 1);
  for (auto& v : data) v = rng();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(bytes));
}

// lrzsz's sz to rz, both on their own terminals, through the relay in this process.
double lrzszRun(const fs::path& file, const fs::path& into, long bps) {
  auto t0 = Clock::now();
  Child sz = spawn({"sz", "-q", file.filename().string()}, file.parent_path().string());
  Child rz = spawn({"rz", "-q"}, into.string());
  relay(sz.master, rz.master, bps / 10, {&sz, &rz});
  // sz flushes its terminal as it exits, which can throw away its closing "OO" before the relay
  // has read it; rz would then wait half a minute for it. The line is hung up as soon as the
  // sender has gone, as a modem would drop it (by then rz has closed the file).
  sz.wait();
  rz.hangUp();
  rz.wait();
  gSzCpu = sz.cpuSeconds();
  gRzCpu = rz.cpuSeconds();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!sameFile(file, into / file.filename())) std::printf("  lrzsz: FILES DIFFER\n");
  return s;
}

// With QX_ZTRACE set, the bytes of our side's transfers both ways go to that file.
class TraceLink : public xfer::Link {
 public:
  explicit TraceLink(xfer::Link& inner) : inner_(inner) {
    if (const char* p = std::getenv("QX_ZTRACE")) f_ = std::fopen(p, "a");
  }
  ~TraceLink() override {
    if (f_) std::fclose(f_);
  }
  int readByte(int tenths) override {
    int c = inner_.readByte(tenths);
    if (c < 0) {
      note('<', c == kTimeout ? "(timeout)" : "(hang-up)");
    } else {
      char b = static_cast<char>(c);
      note('<', std::string_view(&b, 1));
    }
    return c;
  }
  bool inputWaiting() override { return inner_.inputWaiting(); }
  bool waitInput(int ms) override { return inner_.waitInput(ms); }
  void send(const std::uint8_t* data, std::size_t length) override {
    note('>', std::string_view(reinterpret_cast<const char*>(data), length));
    inner_.send(data, length);
  }
  using xfer::Link::send;
  void flush() override { inner_.flush(); }
  void purgeInput() override {
    note('!', "purge");
    inner_.purgeInput();
  }
  void purgeOutput() override { inner_.purgeOutput(); }
  void sendBreak() override { inner_.sendBreak(); }
  bool carrier() override {
    bool up = inner_.carrier();
    if (!up) note('!', "no carrier");
    return up;
  }
  bool userAbort() override { return inner_.userAbort(); }

 private:
  void note(char dir, std::string_view bytes) {
    if (!f_) return;
    if (dir != dir_ || count_ > 100) {
      long ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
      std::fprintf(f_, "\n%ld %c ", ms, dir);
      dir_ = dir;
      count_ = 0;
    }
    for (unsigned char c : bytes) {
      if (count_++ > 100) continue;
      std::fprintf(f_, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    }
  }
  xfer::Link& inner_;
  std::FILE* f_ = nullptr;
  char dir_ = 0;
  int count_ = 0;
  Clock::time_point start_ = Clock::now();
};

// Our side on the port (an exec: connection to the relay and the program).
double ourRun(bool download, const fs::path& file, const fs::path& into, long bps) {
  std::string program = download ? "sz -q " + file.filename().string() : std::string("rz -q");
  std::string dir = download ? file.parent_path().string() : into.string();
  // The connection address has room for 127 characters: the relay is started through a short
  // link next to the working folders, whatever the length of the build folder's path.
  fs::path relayLink = fs::path(dir).parent_path() / "relay";
  if (!fs::exists(relayLink)) fs::create_symlink(selfPath(), relayLink);
  std::string command =
      "cd '" + dir + "' && exec ../relay --relay " + std::to_string(bps) + " " + program;
  if (command.size() + 5 > sizeof config::cfg.port.pipeName - 1)
    std::printf("  connection address too long: %s\n", command.c_str());
  config::setFieldText(config::cfg.port.pipeName, "exec:" + command);
  auto& port = comm::commPort();
  auto& rb = comm::receiveBuffer();
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto t0 = Clock::now();
  port.Open(comm::kPortPipe, 115200, 0, 8, 1);
  comm::StartPortPoll();
  xfer::PortLink portLink(port, rb, false, [] { return false; });
  // The trace wrapper only when asked for: it costs a call per byte.
  std::unique_ptr<TraceLink> trace;
  if (std::getenv("QX_ZTRACE")) trace = std::make_unique<TraceLink>(portLink);
  xfer::Link& link = trace ? static_cast<xfer::Link&>(*trace) : portLink;
  // Quiet, unless QX_BENCH_VERBOSE asks for the engine's messages.
  struct Ui : xfer::TransferUi {
    bool verbose = std::getenv("QX_BENCH_VERBOSE") != nullptr;
    Clock::time_point start = Clock::now();
    double at() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
    void showStatus(const std::string& t) override {
      if (verbose) std::printf("    %.3f status: %s\n", at(), t.c_str());
    }
    void showError(const std::string& t) override {
      if (verbose) std::printf("    %.3f error: %s\n", at(), t.c_str());
    }
  } quiet;
  quiet.start = t0;
  xfer::ZmodemOptions o = xfer::zmodemOptionsFromConfig();
  bool ok = download ? xfer::zmodemReceive(link, quiet, into.string(), o)
                     : xfer::zmodemSendFile(link, quiet, file.string(), true, o);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  gOurCpu = seconds(after) - seconds(before);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (quiet.verbose) std::printf("    %.3f engine returned\n", quiet.at());
  port.Close();
  if (quiet.verbose) std::printf("    %.3f port closed\n", quiet.at());
  if (!ok || !sameFile(file, into / file.filename()))
    std::printf("  ours (%s): FAILED\n", download ? "receive" : "send");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--relay") return relayMain(argc, argv);
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  std::size_t pacedKib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 160;
  long bps = argc > 3 ? std::atol(argv[3]) : 115200;
  int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 11;
  if (std::system("command -v sz >/dev/null && command -v rz >/dev/null") != 0) {
    std::printf("lrzsz (sz, rz) not installed: skipped\n");
    return 0;
  }
  config::cfg = {};
  config::cfg.port.port = comm::kPortPipe;
  config::cfg.port.speed = bps;
  config::cfg.files.zCrc32 = 1;
  // The files live in memory where the machine has a memory file system: disk write-back of
  // the 16 MiB copies would otherwise land in the middle of later runs.
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  if (const char* dir = std::getenv("QX_BENCH_DIR")) base = dir;
  fs::path root = base / ("qx-zbench-" + std::to_string(::getpid()));
  auto fresh = [&](const std::string& name) {
    fs::path p = root / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  };
  fresh("src");
  fs::path big = root / "src" / "big.bin", small = root / "src" / "small.bin";
  makeFile(big, mib << 20);
  makeFile(small, pacedKib << 10);

  // Each side runs several times, the three kinds in turn, so that a slow moment of the machine
  // touches all of them alike; the median of each is reported.
  const double bytes = static_cast<double>(mib << 20);
  std::vector<double> refs, recvs, sends;
  // QX_BENCH_ONLY=lrzsz|receive|send runs just that one kind (to profile it).
  if (const char* only = std::getenv("QX_BENCH_ONLY")) {
    std::string kind = only;
    std::vector<double> runs;
    for (int round = 0; round < rounds; ++round)
      runs.push_back(kind == "lrzsz"     ? lrzszRun(big, fresh("ref"), 0)
                     : kind == "receive" ? ourRun(true, big, fresh("down"), 0)
                                         : ourRun(false, big, fresh("up"), 0));
    std::sort(runs.begin(), runs.end());
    std::printf("%s: median %.2f s\n", kind.c_str(), runs[runs.size() / 2]);
    fs::remove_all(root);
    return 0;
  }
  std::vector<double> szCpu, rzCpu, recvCpu, sendCpu;
  for (int round = 0; round < rounds; ++round) {
    refs.push_back(lrzszRun(big, fresh("ref"), 0));
    szCpu.push_back(gSzCpu);
    rzCpu.push_back(gRzCpu);
    recvs.push_back(ourRun(true, big, fresh("down"), 0));
    recvCpu.push_back(gOurCpu);
    sends.push_back(ourRun(false, big, fresh("up"), 0));
    sendCpu.push_back(gOurCpu);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto list = [](const std::vector<double>& v) {
    std::string s;
    for (double x : v) s += (s.empty() ? "" : " ") + std::to_string(x).substr(0, 4);
    return s;
  };
  double ref = median(refs), recv = median(recvs), send = median(sends);
  // Each round's own ratio too: the lrzsz run and ours of one round ran side by side in time,
  // so a slow spell of the machine affects both.
  std::vector<double> recvRatios, sendRatios;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    recvRatios.push_back(refs[i] / recvs[i]);
    sendRatios.push_back(refs[i] / sends[i]);
  }
  std::printf("%zu MiB unpaced, through a pty relay, median of %d runs (each run in s):\n", mib,
              rounds);
  std::printf("  lrzsz sz -> rz     %6.2f s  %7.1f MB/s                    [%s]\n", ref,
              bytes / ref / 1e6, list(refs).c_str());
  std::printf("  qx receive from sz %6.2f s  %7.1f MB/s  ratio to lrzsz %.2f  [%s]\n", recv,
              bytes / recv / 1e6, ref / recv, list(recvs).c_str());
  std::printf("  qx send to rz      %6.2f s  %7.1f MB/s  ratio to lrzsz %.2f  [%s]\n", send,
              bytes / send / 1e6, ref / send, list(sends).c_str());
  std::printf("  median of the rounds' own ratios: receive %.2f, send %.2f\n", median(recvRatios),
              median(sendRatios));
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("  best runs: lrzsz %.2f s, receive %.2f s (ratio %.2f), send %.2f s (ratio %.2f)\n",
              best(refs), best(recvs), best(refs) / best(recvs), best(sends),
              best(refs) / best(sends));
  std::printf(
      "  processor time (median): rz %.3f s, our receive %.3f s; sz %.3f s, our send %.3f s\n",
      median(rzCpu), median(recvCpu), median(szCpu), median(sendCpu));

  if (pacedKib > 0) {
    const double pacedBytes = static_cast<double>(pacedKib << 10);
    const double line = bps / 10.0;
    double pref = lrzszRun(small, fresh("pref"), bps);
    double precv = ourRun(true, small, fresh("pdown"), bps);
    double psend = ourRun(false, small, fresh("pup"), bps);
    std::printf("%zu KiB at %ld bps (%.0f bytes/s line):\n", pacedKib, bps, line);
    std::printf("  lrzsz sz -> rz     %6.2f s  efficiency %5.1f %%\n", pref,
                100 * pacedBytes / pref / line);
    std::printf("  qx receive from sz %6.2f s  efficiency %5.1f %%\n", precv,
                100 * pacedBytes / precv / line);
    std::printf("  qx send to rz      %6.2f s  efficiency %5.1f %%\n", psend,
                100 * pacedBytes / psend / line);
  }
  fs::remove_all(root);
  return 0;
}
