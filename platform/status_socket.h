// A Unix-domain stream socket that serves one monitoring client at a time.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace platform {

class StatusSocketServer {
 public:
  ~StatusSocketServer();
  // Creates the listening socket at path (an old socket file there is replaced). False when
  // it cannot be made.
  bool create(const std::string& path);
  // When no client is connected, takes one if it is waiting. Returns whether one is connected.
  bool poll();
  // Whether a client is connected; notices a client that went away.
  bool connected();
  // Writes data to the client without blocking; a client that cannot take it or has gone
  // away is dropped. False when nothing was written.
  bool send(const void* data, std::size_t length);
  void close();

 private:
  std::mutex mutex_;
  int listenFd_ = -1;
  int clientFd_ = -1;
  std::string path_;
};

}  // namespace platform
