#include "platform/netmodem.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/port_telnet.h"

extern char** environ;

namespace platform {

namespace {

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "host:port", "[v6]:port" or "host" into its parts; false when a port is required and absent.
bool splitHostPort(const std::string& s, const char* defaultPort, std::string* host,
                   std::string* port) {
  std::string h = s, p;
  if (!s.empty() && s[0] == '[') {
    auto close = s.find(']');
    if (close == std::string::npos) return false;
    h = s.substr(1, close - 1);
    if (close + 1 < s.size()) {
      if (s[close + 1] != ':') return false;
      p = s.substr(close + 2);
    }
  } else if (auto colon = s.rfind(':'); colon != std::string::npos) {
    h = s.substr(0, colon);
    p = s.substr(colon + 1);
  }
  if (p.empty()) {
    if (!defaultPort) return false;
    p = defaultPort;
  }
  if (h.empty()) return false;
  *host = h;
  *port = p;
  return true;
}

// Sends SIGHUP to the program and its process group and collects it, killing it when it
// does not go within two seconds. Runs on its own thread: a hang-up never waits for it.
void reapChild(pid_t pid) {
  ::kill(-pid, SIGHUP);
  ::kill(pid, SIGHUP);
  std::thread([pid] {
    for (int i = 0; i < 200; ++i) {
      pid_t r = ::waitpid(pid, nullptr, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }).detach();
}

// Bytes for the peer wait in an output queue that a writer thread of the device empties as the
// peer takes them, so that no thread that reads, or that serves the keyboard, ever waits on a
// peer that does not read. write() waits only while the queue is over its high-water mark (a
// transfer is held by the peer's pace); telnet's negotiation answers are dropped rather than
// queued once the queue is that full of them, so a peer that floods requests and never reads
// costs bounded memory and holds nothing.
class NetDevice : public PortDevice {
 public:
  // What write() lets wait before it holds its caller; the bound for negotiation answers.
  static constexpr std::size_t kWriteHighWater = 256 * 1024;
  static constexpr std::size_t kReplyLimit = 16 * 1024;

  NetDevice(int fd, NetKind kind, pid_t child, const NetModemOptions& options)
      : fd_(fd),
        kind_(kind),
        child_(child),
        codec_(TelnetCodec::Options{options.termType, options.cols, options.rows}) {
    writer_ = std::thread([this] { writerMain(); });
  }

  ~NetDevice() override {
    shutdown();
    {
      std::lock_guard<std::mutex> g(outMutex_);
      stopWriter_ = true;
    }
    outCv_.notify_all();
    writer_.join();
    ::close(fd_);
  }

  // Sends the telnet layer's opening offers.
  void startTelnet() {
    std::vector<std::uint8_t> reply;
    {
      std::lock_guard<std::mutex> g(readMutex_);
      codec_.start(reply);
    }
    enqueue(reply.data(), reply.size());
  }

  int pollHandle() const override { return down_ || gone_ ? -1 : fd_; }

  long available() override {
    std::lock_guard<std::mutex> g(readMutex_);
    return availableLocked();
  }

  long read(std::uint8_t* dst, std::size_t n) override {
    std::vector<std::uint8_t> reply;
    long got;
    {
      std::lock_guard<std::mutex> g(readMutex_);
      if (down_) return -1;
      std::size_t taken = std::min(n, stash_.size());
      if (taken > 0) {
        std::memcpy(dst, stash_.data(), taken);
        stash_.erase(stash_.begin(), stash_.begin() + static_cast<long>(taken));
      }
      if (taken < n) {
        long r = rawRead(dst + taken, n - taken);
        if (r > 0) taken += static_cast<std::size_t>(r);
        if (r < 0 && taken == 0) return -1;
      }
      if (kind_ == NetKind::Telnet) taken = codec_.receive(dst, taken, dst, reply);
      got = static_cast<long>(taken);
    }
    if (!reply.empty()) queueReply(reply);
    return got;
  }

  long write(const std::uint8_t* src, std::size_t n) override {
    if (kind_ != NetKind::Telnet) return enqueue(src, n) ? static_cast<long>(n) : -1;
    std::vector<std::uint8_t> line;
    line.reserve(n + 8);
    {
      std::lock_guard<std::mutex> g(readMutex_);
      codec_.encode(src, n, line);
    }
    return enqueue(line.data(), line.size()) ? static_cast<long>(n) : -1;
  }

  void setWindowSize(int cols, int rows) override {
    if (down_ || gone_) return;
    if (kind_ == NetKind::Exec) {
      winsize ws{};
      ws.ws_col = static_cast<unsigned short>(cols);
      ws.ws_row = static_cast<unsigned short>(rows);
      ::ioctl(fd_, TIOCSWINSZ, &ws);  // the kernel sends the program SIGWINCH
    } else if (kind_ == NetKind::Telnet) {
      std::vector<std::uint8_t> reply;
      {
        std::lock_guard<std::mutex> g(readMutex_);
        codec_.resize(cols, rows, reply);
      }
      if (!reply.empty()) enqueue(reply.data(), reply.size());
    }
  }

  bool connected() override {
    if (down_ || gone_) return false;
    std::lock_guard<std::mutex> g(readMutex_);
    return availableLocked() >= 0;
  }

  // What is still queued gets a short while to leave before the connection ends, so that a
  // last line sent just before a hang-up reaches a peer that reads.
  void shutdown() override {
    {
      std::unique_lock<std::mutex> lk(outMutex_);
      if (!down_ && !gone_)
        clock().waitFor(lk, outCv_, Millis(250), [&] { return queued() == 0 || gone_; });
    }
    if (down_.exchange(true)) return;
    outCv_.notify_all();
    if (kind_ == NetKind::Exec) {
      std::lock_guard<std::mutex> g(childMutex_);
      if (!reaped_) {
        reaped_ = true;  // the reaper owns the process id from here on
        reapChild(child_);
      }
    } else {
      ::shutdown(fd_, SHUT_RDWR);
    }
  }

  void flushOutput() override {
    std::lock_guard<std::mutex> g(outMutex_);
    out_.clear();
    outHead_ = 0;
    outCv_.notify_all();
  }

 private:
  std::size_t queued() const { return out_.size() - outHead_; }

  // Queues bytes for the writer; waits (in slices, so that a hang-up ends it) only while the
  // queue is over its high-water mark. False when the line is gone.
  bool enqueue(const std::uint8_t* src, std::size_t n) {
    std::unique_lock<std::mutex> lk(outMutex_);
    while (queued() > kWriteHighWater && !down_ && !gone_)
      clock().waitFor(lk, outCv_, Millis(100),
                      [&] { return queued() <= kWriteHighWater || down_ || gone_; });
    if (down_ || gone_) return false;
    out_.insert(out_.end(), src, src + n);
    outCv_.notify_all();
    return true;
  }

  // Negotiation answers: queued while the queue is short, otherwise dropped.
  void queueReply(const std::vector<std::uint8_t>& reply) {
    std::lock_guard<std::mutex> g(outMutex_);
    if (down_ || gone_ || queued() >= kReplyLimit) return;
    std::size_t n = std::min(reply.size(), kReplyLimit - queued());
    out_.insert(out_.end(), reply.begin(), reply.begin() + static_cast<long>(n));
    outCv_.notify_all();
  }

  // The writer thread: waits for queued bytes and for room at the peer, writes what fits
  // without blocking and takes it off the queue.
  void writerMain() {
    std::vector<std::uint8_t> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> lk(outMutex_);
        outCv_.wait(lk, [&] { return stopWriter_ || (queued() > 0 && !down_ && !gone_); });
        if (stopWriter_) return;
        std::size_t n = std::min<std::size_t>(queued(), 64 * 1024);
        batch.assign(out_.begin() + static_cast<long>(outHead_),
                     out_.begin() + static_cast<long>(outHead_ + n));
      }
      long r = writeSome(batch.data(), batch.size());
      std::lock_guard<std::mutex> g(outMutex_);
      if (r < 0) {
        gone_ = true;
        out_.clear();
        outHead_ = 0;
      } else if (queued() >= static_cast<std::size_t>(r)) {  // a flush may have emptied it
        outHead_ += static_cast<std::size_t>(r);
        if (outHead_ == out_.size()) {
          out_.clear();
          outHead_ = 0;
        } else if (outHead_ > (1u << 20) && outHead_ * 2 > out_.size()) {
          out_.erase(out_.begin(), out_.begin() + static_cast<long>(outHead_));
          outHead_ = 0;
        }
      }
      outCv_.notify_all();
    }
  }

  // Writes what the peer has room for, waiting up to 100 ms for room: the count (0 when there
  // was none), -1 when the line is gone. A terminal's descriptor is left blocking for programs
  // handed the same open file, so it is switched to non-blocking for the write alone.
  long writeSome(const std::uint8_t* src, std::size_t n) {
    pollfd p{fd_, POLLOUT, 0};
    int pr = ::poll(&p, 1, 100);
    if (pr <= 0) return 0;
    ssize_t r;
    if (kind_ == NetKind::Exec) {
      int flags = ::fcntl(fd_, F_GETFL);
      ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
      do {
        r = ::write(fd_, src, n);
      } while (r < 0 && errno == EINTR);
      int err = errno;
      ::fcntl(fd_, F_SETFL, flags);
      errno = err;
    } else {
      do {
        r = ::send(fd_, src, n, MSG_NOSIGNAL | MSG_DONTWAIT);
      } while (r < 0 && errno == EINTR);
    }
    if (r >= 0) return r;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }

  // Bytes waiting; -1 when the peer has gone and nothing is left. When the queue count is 0
  // but the descriptor reports something (data still in flight, or the end), one read finds
  // out and keeps what it got.
  long availableLocked() {
    if (down_) return -1;
    int queued = 0;
    ::ioctl(fd_, FIONREAD, &queued);
    knownQueued_ = queued;
    if (!stash_.empty() || queued > 0) return static_cast<long>(stash_.size()) + queued;
    if (gone_) return -1;
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0) {
      std::uint8_t tmp[4096];
      long r = rawRead(tmp, sizeof tmp);
      if (r > 0) {
        stash_.assign(tmp, tmp + r);
        return r;
      }
      if (r < 0) return -1;
    }
    if (kind_ == NetKind::Exec && childExited()) {
      // The program is gone but something else still holds its terminal open: once
      // nothing more has come on a second look, the line is down.
      if (++idleAfterExit_ >= 2) {
        gone_ = true;
        return -1;
      }
    }
    return 0;
  }

  // One read that does not wait: count, 0 for nothing now, -1 at the end. The descriptor
  // itself stays blocking, because external programs are handed the same open file.
  // A count the queue reported just before (under the same lock) already says the read will
  // not block, and saves the look.
  long rawRead(std::uint8_t* dst, std::size_t n) {
    ssize_t r;
    const bool known = knownQueued_ > 0;
    knownQueued_ = 0;
    if (kind_ == NetKind::Exec && !known) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return 0;
    }
    do {
      r = kind_ == NetKind::Exec ? ::read(fd_, dst, n) : ::recv(fd_, dst, n, MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r > 0) return r;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    gone_ = true;  // end of stream, or EIO from a terminal whose program has closed it
    return -1;
  }

  bool childExited() {
    std::lock_guard<std::mutex> g(childMutex_);
    if (reaped_) return true;
    if (::waitpid(child_, nullptr, WNOHANG) == child_) reaped_ = true;
    return reaped_;
  }

  int fd_;
  NetKind kind_;
  pid_t child_;
  TelnetCodec codec_;
  std::mutex readMutex_;  // codec, stash
  std::mutex outMutex_;   // the output queue
  std::condition_variable outCv_;
  std::vector<std::uint8_t> out_;
  std::size_t outHead_ = 0;
  bool stopWriter_ = false;
  std::thread writer_;
  std::mutex childMutex_;
  std::vector<std::uint8_t> stash_;
  int knownQueued_ = 0;  // bytes the last count found queued (read lock)
  std::atomic<bool> down_{false};
  std::atomic<bool> gone_{false};
  bool reaped_ = false;
  int idleAfterExit_ = 0;
};

// Connects a non-blocking socket within the time limit.
bool connectWithin(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
  if (::connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) {
    errno = ETIMEDOUT;
    return false;
  }
  int err = 0;
  socklen_t el = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el);
  errno = err;
  return err == 0;
}

// The failure an errno left by a connect stands for.
NetFailure failureOf(int err) {
  switch (err) {
    case ECONNREFUSED:
      return NetFailure::Refused;
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
      return NetFailure::NoAnswer;
    default:
      return NetFailure::Other;
  }
}

int connectTcp(const NetAddress& a, int timeoutMs, std::string* error, NetFailure* failure) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = ::getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &list); rc != 0) {
    if (error) *error = ::gai_strerror(rc);
    *failure =
        rc == EAI_NONAME || rc == EAI_SERVICE ? NetFailure::BadAddress : NetFailure::NoAnswer;
    return -1;
  }
  int fd = -1;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (connectWithin(fd, ai->ai_addr, ai->ai_addrlen, timeoutMs)) break;
    if (error) *error = std::strerror(errno);
    *failure = failureOf(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(list);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

int connectUnix(const std::string& path, int timeoutMs, std::string* error, NetFailure* failure) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) {
    if (error) *error = "socket path too long";
    *failure = NetFailure::BadAddress;
    return -1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (!connectWithin(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa, timeoutMs)) {
    if (error) *error = std::strerror(errno);
    // A path that does not exist is a bad address; one with nobody listening is refused.
    *failure = errno == ENOENT ? NetFailure::BadAddress : failureOf(errno);
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Starts /bin/sh -c command on a new pseudo-terminal with the kernel's ordinary terminal
// settings (as a terminal window gives them; programs that want raw mode set it themselves).
int startProgram(const std::string& command, const NetModemOptions& o, pid_t* pid,
                 std::string* error) {
  // Everything the child needs is built before the fork: after it only exec runs.
  std::string term = "TERM=";
  for (char c : o.termType) term += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "COLUMNS=", 8) != 0 &&
        std::strncmp(*e, "LINES=", 6) != 0)
      envStrings.emplace_back(*e);
  }
  envStrings.push_back(term);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};

  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(o.cols);
  ws.ws_row = static_cast<unsigned short>(o.rows);
  int master = -1;
  pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) {
    if (error) *error = std::string("forkpty: ") + std::strerror(errno);
    return -1;
  }
  if (child == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  *pid = child;
  return master;
}

}  // namespace

bool parseNetAddress(const std::string& address, NetAddress* out) {
  NetAddress a;
  auto startsWith = [&](const char* p) { return address.rfind(p, 0) == 0; };
  if (startsWith("exec:")) {
    a.kind = NetKind::Exec;
    a.command = address.substr(5);
    if (a.command.find_first_not_of(" \t") == std::string::npos) return false;
  } else if (startsWith("telnet://")) {
    a.kind = NetKind::Telnet;
    if (!splitHostPort(address.substr(9), "23", &a.host, &a.port)) return false;
  } else if (startsWith("raw://")) {
    a.kind = NetKind::Raw;
    if (!splitHostPort(address.substr(6), nullptr, &a.host, &a.port)) return false;
  } else if (address.find('/') != std::string::npos) {
    a.kind = NetKind::Unix;
    a.path = address;
  } else {
    struct stat st;
    if (!address.empty() && ::stat(address.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      a.kind = NetKind::Unix;
      a.path = address;
    } else {
      a.kind = NetKind::Telnet;
      if (!splitHostPort(address, "23", &a.host, &a.port) || !allDigits(a.port)) return false;
    }
  }
  *out = std::move(a);
  return true;
}

std::shared_ptr<PortDevice> openNetModem(const std::string& address, const NetModemOptions& options,
                                         std::string* error, NetFailure* failure) {
  NetFailure ignored;
  if (!failure) failure = &ignored;
  *failure = NetFailure::None;
  NetAddress a;
  if (!parseNetAddress(address, &a)) {
    if (error) *error = "not a connection address: " + address;
    *failure = NetFailure::BadAddress;
    return nullptr;
  }
  int fd = -1;
  pid_t child = -1;
  switch (a.kind) {
    case NetKind::Telnet:
    case NetKind::Raw:
      fd = connectTcp(a, options.connectTimeoutMs, error, failure);
      break;
    case NetKind::Unix:
      fd = connectUnix(a.path, options.connectTimeoutMs, error, failure);
      break;
    case NetKind::Exec:
      fd = startProgram(a.command, options, &child, error);
      break;
  }
  if (fd < 0) {
    if (*failure == NetFailure::None) *failure = NetFailure::Other;
    return nullptr;
  }
  auto dev = std::make_shared<NetDevice>(fd, a.kind, child, options);
  if (a.kind == NetKind::Telnet) dev->startTelnet();
  return dev;
}

ReadySignal::ReadySignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReadySignal::~ReadySignal() {
  if (fd_ >= 0) ::close(fd_);
}

void ReadySignal::raise() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(fd_, &one, sizeof one);
}

void ReadySignal::clear() {
  std::uint64_t v;
  while (::read(fd_, &v, sizeof v) > 0) {
  }
}

}  // namespace platform
