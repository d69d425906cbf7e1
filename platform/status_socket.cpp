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

namespace {

// Whether a server answers at addr (a connection is made and closed at once, without waiting
// on a server that does not accept).
bool someoneAnswers(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
                 errno == EAGAIN;  // a full backlog: alive, only busy
  ::close(fd);
  return answers;
}

}  // namespace

StatusSocketServer::~StatusSocketServer() {
  close();
}

StatusSocketServer::CreateResult StatusSocketServer::create(const std::string& path) {
  std::lock_guard g(mutex_);
  if (listenFd_ >= 0) return CreateResult::kFailed;
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return CreateResult::kFailed;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Replace only a socket left by an earlier run, never another kind of file, and never the
  // socket of a run that is still going.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return CreateResult::kFailed;
    if (someoneAnswers(addr)) return CreateResult::kInUse;
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return CreateResult::kFailed;
  mode_t old = umask(077);  // the status of our transfers is the user's own business
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (rc != 0) {
    bool taken = errno == EADDRINUSE;  // another run bound it between the check and now
    ::close(fd);
    return taken ? CreateResult::kInUse : CreateResult::kFailed;
  }
  if (listen(fd, static_cast<int>(kMaxClients)) != 0 || lstat(path.c_str(), &st) != 0) {
    ::close(fd);
    unlink(path.c_str());
    return CreateResult::kFailed;
  }
  listenFd_ = fd;
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return CreateResult::kOk;
}

bool StatusSocketServer::poll() {
  std::lock_guard g(mutex_);
  if (listenFd_ < 0) return false;
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (clients_.size() >= kMaxClients) {
      ::close(fd);
      continue;
    }
    clients_.push_back(Client{fd, {}});
  }
  return !clients_.empty();
}

void StatusSocketServer::drop(std::size_t i) {
  ::close(clients_[i].fd);
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
}

bool StatusSocketServer::connected() {
  std::lock_guard g(mutex_);
  for (std::size_t i = clients_.size(); i-- > 0;) {
    pollfd p{clients_[i].fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) continue;
    // The pipe carries nothing towards us: what a client writes is read and ignored.
    char buf[256];
    ssize_t n = recv(clients_[i].fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
        (p.revents & (POLLHUP | POLLERR)))
      drop(i);
  }
  return !clients_.empty();
}

std::size_t StatusSocketServer::clients() {
  std::lock_guard g(mutex_);
  return clients_.size();
}

bool StatusSocketServer::write(Client& c, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::send(c.fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      break;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  c.unsent.assign(bytes, length);
  return true;
}

bool StatusSocketServer::send(const void* data, std::size_t length) {
  std::lock_guard g(mutex_);
  bool taken = false;
  for (std::size_t i = clients_.size(); i-- > 0;) {
    Client& c = clients_[i];
    if (!c.unsent.empty()) {
      std::string rest = std::move(c.unsent);
      if (!write(c, rest.data(), rest.size())) {
        drop(i);
        continue;
      }
      if (!c.unsent.empty()) {  // still behind: this record is lost to it
        ++lost_;
        continue;
      }
    }
    if (!write(c, static_cast<const char*>(data), length)) {
      drop(i);
      continue;
    }
    if (c.unsent.size() == length) {
      c.unsent.clear();  // nothing went: the whole record is lost, not half of it
      ++lost_;
      continue;
    }
    taken = true;
  }
  return taken;
}

std::size_t StatusSocketServer::lostRecords() {
  std::lock_guard g(mutex_);
  return lost_;
}

void StatusSocketServer::close() {
  std::lock_guard g(mutex_);
  for (Client& c : clients_) ::close(c.fd);
  clients_.clear();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    // Remove the file only while it is still ours (not one a later run put there).
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
      unlink(path_.c_str());
  }
  listenFd_ = -1;
}

}  // namespace platform
