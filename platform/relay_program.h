// An outside program (a protocol program) on a pseudo-terminal of its own: the slave is its
// standard input, output and error and its controlling terminal, and the relay moves bytes
// between the master and the connection until the program ends. Programs that use standard
// input and output (sz, rz) and programs that open a line by name (kermit -l) both work on it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class RelayProgram {
 public:
  RelayProgram() = default;
  ~RelayProgram();
  RelayProgram(const RelayProgram&) = delete;
  RelayProgram& operator=(const RelayProgram&) = delete;

  // Makes the pseudo-terminal (raw, 8 bits); false when none can be had.
  bool open();
  // The slave's device path, for a command line that names the line.
  const std::string& slavePath() const { return slavePath_; }
  // Starts /bin/sh -c command on the slave, in directory (ours when empty); false when it
  // cannot be started.
  bool start(const std::string& command, const std::string& directory = {});

  // The connection side of the relay: the descriptor that becomes readable when it has bytes
  // (-1: none, looked at every 20 ms), a read that never blocks (count, 0 for nothing, -1 when
  // the connection is gone) and a write of all bytes.
  // stop is the user's side: asked every pass (at least every 20 ms), true when the user wants
  // the program stopped.
  struct Line {
    int pollHandle = -1;
    std::function<long(std::uint8_t*, std::size_t)> read;
    std::function<void(const std::uint8_t*, std::size_t)> write;
    std::function<bool()> stop;
  };
  // Relays until the program has ended and everything it wrote has gone out; its exit status
  // (-1 when it was killed). A lost connection ends the program. When line.stop asks for it,
  // the program (its whole process group) gets SIGTERM, and SIGKILL when it is still there
  // after kStopGrace on the program's clock; the relay then ends with kStopped.
  int relay(const Line& line);

  static constexpr int kStopped = -2;
  static constexpr int kStopGraceMs = 1000;

 private:
  void endChild();
  void stopChild();
  bool waitEnd(long ms);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string slavePath_;
};

}  // namespace platform
