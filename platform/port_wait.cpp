/*
 * Blocks in poll on an eventfd and, when one is given, a port descriptor. wake() adds to the
 * eventfd counter, so a wake sent before wait() still ends the next wait. The eventfd is checked
 * first, so a wake wins over readable data.
 */
#include "platform/port_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

PortWaiter::PortWaiter() : eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PortWaiter::~PortWaiter() {
  if (eventFd_ >= 0) ::close(eventFd_);
}

PortWaiter::Event PortWaiter::wait(int fd, int timeoutMs) {
  pollfd fds[2] = {{eventFd_, POLLIN, 0}, {fd, POLLIN, 0}};
  nfds_t n = fd >= 0 ? 2 : 1;
  int r;
  do {
    r = ::poll(fds, n, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return Event::Timeout;
  if (fds[0].revents & POLLIN) {
    std::uint64_t v;
    // One read takes the whole counter; the next fails with EAGAIN on the non-blocking descriptor,
    // which ends the loop.
    while (::read(eventFd_, &v, sizeof v) > 0) {
    }
    return Event::Wake;
  }
  if (n == 2) {
    if (fds[1].revents & POLLIN) return Event::Readable;
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return Event::Hangup;
  }
  return Event::Timeout;
}

void PortWaiter::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(eventFd_, &one, sizeof one);
}

}  // namespace platform
