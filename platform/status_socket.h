// A Unix-domain stream socket that serves monitoring clients: several at a time, never
// waiting on any of them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class StatusSocketServer {
 public:
  // The most clients served at once; a further one is closed as soon as it is taken.
  static constexpr std::size_t kMaxClients = 8;

  enum class CreateResult {
    kOk,
    kInUse,   // a live server answers at the path: it is left alone
    kFailed,  // the path is another kind of file, too long, or the socket cannot be made
  };

  ~StatusSocketServer();
  // Creates the listening socket at path. A socket file left by an earlier run (nobody
  // answers on it) is replaced; one that a live server answers on is not.
  CreateResult create(const std::string& path);
  // Takes every client that is waiting, up to kMaxClients. Returns whether any is connected.
  bool poll();
  // Whether any client is connected; notices clients that went away.
  bool connected();
  // How many clients are connected.
  std::size_t clients();
  // Writes a record to every client without blocking. A client that cannot take the record
  // whole loses it (the rest of a record it took in part goes first, before any new one); a
  // client that has gone away is dropped. False when no client took the record.
  bool send(const void* data, std::size_t length);
  // Records lost so far by clients that could not take them.
  std::size_t lostRecords();
  // Closes every connection and the listening socket, and removes the socket file when it is
  // still the one this server made.
  void close();

 private:
  struct Client {
    int fd = -1;
    std::string unsent;  // the rest of a record taken in part
  };
  // Writes what it can of bytes; false when the client is gone.
  static bool write(Client& c, const char* bytes, std::size_t length);
  void drop(std::size_t i);

  std::mutex mutex_;
  int listenFd_ = -1;
  std::vector<Client> clients_;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::size_t lost_ = 0;
};

}  // namespace platform
