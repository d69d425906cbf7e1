#include "platform/printer.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace platform {

namespace {

// True when the first word of a command line names a program that can be run.
bool programExists(const std::string& command) {
  std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  std::size_t end = command.find_first_of(" \t;|&<>", start);
  std::string word =
      command.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (word.find('/') != std::string::npos) return ::access(word.c_str(), X_OK) == 0;
  // Shell built-ins that print are not expected; everything else is looked up on PATH.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t colon = dirs.find(':', pos);
    std::string dir =
        dirs.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    std::string candidate = dir.empty() ? "./" + word : dir + "/" + word;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  return false;
}

class CommandPrinter : public Printer {
 public:
  CommandPrinter(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~CommandPrinter() override { close(); }

  bool write(std::string_view bytes) override {
    if (fd_ < 0) return false;
    // A print command that went away must not end the program with SIGPIPE: the signal is
    // held for this thread while writing and a pending one is taken back out.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool ok = true;
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (!ok && errno == EPIPE) {
      timespec zero{0, 0};
      sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!ok) closeFd();
    return ok;
  }

  void close() override {
    closeFd();
    if (pid_ > 0) {
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
  }

  Offer offer(std::string_view bytes, std::size_t& taken) override {
    taken = 0;
    if (fd_ < 0) return Offer::Gone;
    // A pipe that reports room takes PIPE_BUF bytes without blocking; a larger write could wait.
    while (taken < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      int r = ::poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        closeFd();
        return Offer::Gone;
      }
      std::size_t n = std::min<std::size_t>(bytes.size() - taken, PIPE_BUF);
      if (!write(bytes.substr(taken, n))) return Offer::Gone;
      taken += n;
    }
    return taken > 0 || bytes.empty() ? Offer::Taken : Offer::Full;
  }

  bool finished() override {
    closeFd();
    if (pid_ <= 0) return true;
    pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) pid_ = -1;
    return pid_ <= 0;
  }

  // The command runs in a process group of its own, so that what it started goes with it.
  void stop(bool hard) override {
    if (pid_ <= 0) return;
    int sig = hard ? SIGKILL : SIGTERM;
    ::kill(-pid_, sig);
    ::kill(pid_, sig);
  }

 private:
  void closeFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  pid_t pid_;
  int fd_;
};

}  // namespace

std::string printerCommand() {
  const char* env = std::getenv("QX_PRINTER");
  std::string command = env && *env ? env : "lpr";
  return programExists(command) ? command : std::string();
}

std::unique_ptr<Printer> openPrinter() {
  std::string command = printerCommand();
  if (command.empty()) return nullptr;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    // The command's own messages would land on the user's screen: they go nowhere.
    ::setpgid(0, 0);
    ::dup2(fds[0], 0);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // whichever of the two runs first
  ::close(fds[0]);
  return std::make_unique<CommandPrinter>(pid, fds[1]);
}

}  // namespace platform
