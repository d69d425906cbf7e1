#include "platform/status_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

StatusSocketServer::~StatusSocketServer() { close(); }

bool StatusSocketServer::create(const std::string& path) {
  std::lock_guard g(mutex_);
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Only replace a socket left by an earlier run, never another kind of file.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  mode_t old = umask(077);  // the status of our transfers is the user's own business
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0 || listen(fd, 1) != 0) {
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  path_ = path;
  return true;
}

bool StatusSocketServer::poll() {
  std::lock_guard g(mutex_);
  if (listenFd_ < 0) return false;
  if (clientFd_ < 0) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) clientFd_ = fd;
  }
  return clientFd_ >= 0;
}

bool StatusSocketServer::connected() {
  std::lock_guard g(mutex_);
  if (clientFd_ < 0) return false;
  pollfd p{clientFd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0) {
    char buf[256];
    ssize_t n = recv(clientFd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (p.revents & (POLLHUP | POLLERR))) {
      ::close(clientFd_);
      clientFd_ = -1;
    }
  }
  return clientFd_ >= 0;
}

bool StatusSocketServer::send(const void* data, std::size_t length) {
  std::lock_guard g(mutex_);
  if (clientFd_ < 0) return false;
  ssize_t n = ::send(clientFd_, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ::close(clientFd_);
      clientFd_ = -1;
    }
    return false;
  }
  return true;
}

void StatusSocketServer::close() {
  std::lock_guard g(mutex_);
  if (clientFd_ >= 0) ::close(clientFd_);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    unlink(path_.c_str());
  }
  clientFd_ = listenFd_ = -1;
}

}  // namespace platform
