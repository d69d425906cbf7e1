#include "test_links.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace xfertest {

bool RecordingUi::sawStatus(const std::string& t) const {
  return std::find(statuses.begin(), statuses.end(), t) != statuses.end();
}
bool RecordingUi::sawError(const std::string& t) const {
  return std::find(errors.begin(), errors.end(), t) != errors.end();
}

PtyPeer::PtyPeer(const std::vector<std::string>& argv, const std::string& cwd, Line line) {
  if (line == Line::kSocket) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    fd_ = sv[0];
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    ::close(sv[1]);
    return;
  }
  int slave = -1;
  if (openpty(&fd_, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
  // Raw from the start, on top of the terminal's own settings: the control characters stay the
  // usual ones. (Programs such as sz turn on XON/XOFF handling later, and a stop or start
  // character taken from uninitialised memory would make the terminal swallow ordinary header
  // bytes or freeze the program's output.)
  struct termios raw;
  if (tcgetattr(slave, &raw) != 0) std::abort();
  cfmakeraw(&raw);
  cfsetspeed(&raw, B115200);
  tcsetattr(slave, TCSANOW, &raw);
  pid_ = fork();
  if (pid_ == 0) {
    ::close(fd_);
    login_tty(slave);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent keeps no slave descriptor, so the program's end shows as a hang-up.
  ::close(slave);
}

PtyPeer::~PtyPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  ::close(fd_);
}

int PtyPeer::wait() {
  // A peer that does not end within 20 s is killed, so that a broken exchange fails the test
  // instead of hanging it.
  for (int i = 0; pid_ > 0 && i < 2000; ++i) {
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
      pid_ = -1;
    else
      usleep(10000);
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return -1;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void PtyPeer::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// With QX_ZTRACE set, both directions are written to that file (headers legible, data cut).
void PtyPeer::trace(char dir, const std::uint8_t* p, std::size_t n) {
  static std::FILE* f = getenv("QX_ZTRACE") ? std::fopen(getenv("QX_ZTRACE"), "w") : nullptr;
  if (!f) return;
  static const auto start = std::chrono::steady_clock::now();
  long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  std::fprintf(f, "\n%ld %c %zu: ", ms, dir, n);
  for (std::size_t i = 0; i < n && i < 120; ++i)
    std::fprintf(f, p[i] >= 32 && p[i] < 127 ? "%c" : "\\x%02x", p[i]);
  std::fflush(f);
}

// Reads what the program has written, waiting up to ms; false on time-out or hang-up.
bool PtyPeer::fill(int ms) {
  if (hungUp_) return false;
  if (pid_ > 0 && std::chrono::steady_clock::now() > deadline_) {
    // A stalled exchange fails the test in bounded time: the program is ended, which the
    // engine sees as a lost connection.
    ADD_FAILURE() << "the peer was still running after " << kPeerLimit.count() << " s: killed";
    kill();
    deadline_ = std::chrono::steady_clock::time_point::max();
  }
  struct pollfd p = {fd_, POLLIN, 0};
  int r = ::poll(&p, 1, ms);
  if (r <= 0) return false;
  std::uint8_t buf[65536];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return false;
    hungUp_ = true;
    return false;
  }
  // The bytes not read yet stay in front of the new ones, which the engines then find held.
  const std::uint8_t* unread;
  std::size_t left = held(&unread);
  in_.erase(in_.begin(), in_.end() - static_cast<long>(left));
  in_.insert(in_.end(), buf, buf + n);
  hold(in_.data(), in_.size());
  trace('<', buf, static_cast<std::size_t>(n));
  bytesRead += static_cast<std::size_t>(n);
  if (onRead) onRead(bytesRead);
  return true;
}

int PtyPeer::readByte(int tenths) {
  if (!holdsInput()) {
    flush();
    if (!fill(tenths * 100)) return hungUp_ ? kCarrierLost : kTimeout;
  }
  return takeHeld();
}

bool PtyPeer::inputWaiting() {
  return holdsInput() || fill(0);
}

bool PtyPeer::waitInput(int ms) {
  if (holdsInput()) return true;
  flush();
  return fill(ms);
}

void PtyPeer::send(const std::uint8_t* data, std::size_t length) {
  out_.insert(out_.end(), data, data + length);
  if (out_.size() >= 16384) flush();
}

void PtyPeer::flush() {
  std::size_t done = 0;
  while (done < out_.size() && !hungUp_) {
    ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      hungUp_ = true;
      break;
    }
    trace('>', out_.data() + done, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  bytesSent += done;
  out_.clear();
}

void PtyPeer::purgeInput() {
  do {
    in_.clear();
    dropHeld();
  } while (fill(0));
}

// The damage is done as the bytes come in, and what the inner link already holds comes along
// into this link's own store, so the engines read damaged runs the way they read the port.
int NoisyLink::readByte(int tenths) {
  if (int c = takeHeld(); c >= 0) return c;
  for (;;) {
    int c = inner_.readByte(tenths);
    if (c < 0) return c;
    store_.clear();
    auto take = [&](std::uint8_t b) {
      std::size_t at = inCount_++;
      if (dropIn.count(at)) return;
      const bool flip = flipIn.count(at) != 0;
      damagedIn += flip;
      store_.push_back(flip ? static_cast<std::uint8_t>(b ^ 0x5A) : b);
    };
    take(static_cast<std::uint8_t>(c));
    const std::uint8_t* p;
    std::size_t n = inner_.held(&p);
    for (std::size_t i = 0; i < n; ++i) take(p[i]);
    inner_.consume(n);
    if (store_.empty()) continue;
    hold(store_.data(), store_.size());
    return takeHeld();
  }
}

void NoisyLink::purgeInput() {
  dropHeld();
  inner_.purgeInput();
}

void NoisyLink::send(const std::uint8_t* data, std::size_t length) {
  std::string copy;
  for (std::size_t i = 0; i < length; ++i) {
    std::size_t at = outCount_++;
    if (dropOut.count(at)) continue;
    if (at >= dropFrameEndAfter && data[i] == 0x18 && i + 1 < length && data[i + 1] == 'i') {
      dropFrameEndAfter = static_cast<std::size_t>(-1);
      continue;
    }
    copy += static_cast<char>(flipOut.count(at) ? data[i] ^ 0x5A : data[i]);
  }
  inner_.send(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size());
}

int MemoryLink::readByte(int tenths) {
  if (int c = takeHeld(); c >= 0) return c;
  if (input.empty() && peer) peer();
  if (holdInput && !input.empty()) {
    // Everything waiting moves into the store that block readers take from directly.
    store_.assign(input.begin(), input.end());
    input.clear();
    hold(store_.data(), store_.size());
    return takeHeld();
  }
  if (input.empty()) {
    if (!carrierUp) return kCarrierLost;
    platform::sleepMs(tenths * 100L);
    return kTimeout;
  }
  int c = input.front();
  input.pop_front();
  return c;
}

bool MemoryLink::inputWaiting() {
  if (holdsInput()) return true;
  if (input.empty() && peer) peer();
  return !input.empty();
}

void MemoryLink::purgeInput() {
  input.clear();
  dropHeld();
}

void MemoryLink::send(const std::uint8_t* data, std::size_t length) {
  sent.append(reinterpret_cast<const char*>(data), length);
}

bool MemoryLink::userAbort() {
  if (sent.size() < escAtSent) return false;
  escAtSent = std::string::npos;
  return true;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/qxzm-XXXXXX";
  path = mkdtemp(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

}  // namespace xfertest
