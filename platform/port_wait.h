// Waiting for a port descriptor to become readable, with a second descriptor that another
// thread can signal to end the wait early (suspend, close, a new port opened).
#pragma once

namespace platform {

class PortWaiter {
 public:
  enum class Event { Timeout, Wake, Readable, Hangup };

  PortWaiter();
  ~PortWaiter();
  PortWaiter(const PortWaiter&) = delete;
  PortWaiter& operator=(const PortWaiter&) = delete;

  // Waits until fd is readable or hung up, wake() is called, or timeoutMs passes (-1: no
  // limit). fd may be -1 to wait for a wake or the time-out only.
  Event wait(int fd, int timeoutMs);
  // Ends the current or next wait; safe from any thread.
  void wake();

 private:
  int eventFd_;
};

}  // namespace platform
