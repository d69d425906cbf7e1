#include "platform/relay_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

namespace platform {

RelayProgram::~RelayProgram() {
  endChild();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

bool RelayProgram::open() {
  winsize ws{25, 80, 0, 0};
  char name[256];
  if (::openpty(&master_, &slave_, name, nullptr, &ws) != 0) return false;
  // Raw on top of the terminal's own settings, so that the control characters stay the usual
  // ones (a program that turns XON/XOFF on must not find NUL as its stop character).
  termios t;
  if (::tcgetattr(slave_, &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  slavePath_ = name;
  return true;
}

bool RelayProgram::start(const std::string& command, const std::string& directory) {
  if (slave_ < 0) return false;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    ::dup2(slave_, 2);
    if (slave_ > 2) ::close(slave_);
    ::close(master_);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The parent keeps the slave open while the relay runs: when the program's exit closed the
  // last one, the terminal would hang up and could drop the last bytes it wrote.
  return true;
}

void RelayProgram::endChild() {
  if (pid_ <= 0) return;
  int status;
  if (::waitpid(pid_, &status, WNOHANG) == 0) {
    ::kill(-pid_, SIGHUP);
    ::kill(pid_, SIGHUP);
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    if (!waitEnd(kStopGraceMs)) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
}

// Waits up to ms on the program's clock for the program to end; true when it has (and has been
// reaped).
bool RelayProgram::waitEnd(long ms) {
  const auto deadline = clock().now() + Millis(ms);
  for (;;) {
    int status;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) return true;
    if (clock().now() >= deadline) return false;
    sleepMs(10);
  }
}

void RelayProgram::stopChild() {
  if (pid_ <= 0) return;
  // The shell and whatever it started share the process group the program was given.
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  if (!waitEnd(kStopGraceMs)) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  // Anything left of the group (a program that left the shell behind) is killed as well.
  ::kill(-pid_, SIGKILL);
  pid_ = -1;
}

int RelayProgram::relay(const Line& line) {
  if (pid_ <= 0) return -1;
  std::uint8_t buf[16384];
  int status = -1;
  bool exited = false;
  for (;;) {
    if (!exited && line.stop && line.stop()) {
      stopChild();
      return kStopped;
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {line.pollHandle, POLLIN, 0}};
    const int n = line.pollHandle >= 0 ? 2 : 1;
    ::poll(fds, n, exited ? 50 : 20);
    bool moved = false;
    // The connection to the program.
    for (;;) {
      const long got = line.read(buf, sizeof buf);
      if (got < 0) {
        // The connection is gone: the program ends too.
        endChild();
        return -1;
      }
      if (got == 0) break;
      moved = true;
      for (long done = 0; done < got;) {
        const ssize_t w = ::write(master_, buf + done, static_cast<std::size_t>(got - done));
        if (w > 0) {
          done += w;
        } else if (w < 0 && errno == EAGAIN) {
          pollfd out{master_, POLLOUT, 0};
          ::poll(&out, 1, 100);
        } else if (w < 0 && errno != EINTR) {
          break;  // the program has gone: what it does not take is dropped
        }
      }
    }
    // The program to the connection.
    bool masterEnded = false;
    for (;;) {
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got > 0) {
        line.write(buf, static_cast<std::size_t>(got));
        moved = true;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      masterEnded = got == 0 || (got < 0 && errno != EAGAIN);
      break;
    }
    if (!exited) {
      int st;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        exited = true;
        pid_ = -1;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
    }
    // Done when the program has ended and its output is drained: a quiet spell after its exit.
    if (exited && (masterEnded || !moved)) return status;
  }
}

}  // namespace platform
