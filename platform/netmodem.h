// The network modem: the "named pipe" port reaches the remote side over a byte stream given by
// a connection address:
//   host:port, telnet://host[:port]  TCP with the telnet layer (port 23 by default)
//   raw://host:port                  plain TCP
//   a filesystem path                a Unix-domain stream socket
//   exec:COMMAND                     COMMAND run by /bin/sh -c on a pseudo-terminal
// The connection is up from a successful open until the peer goes away or shutdown().
// An exec: program gets a terminal with the kernel's ordinary settings (echo, line editing,
// CR read as NL), as a terminal window would give it, and TERM for the terminal type (ansi by
// default); programs that want the line raw (sz, rz, door programs) set raw mode themselves, as
// they do on any terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/port_device.h"

namespace platform {

struct NetModemOptions {
  std::string termType = "ANSI";  // telnet TTYPE answer; in lower case, TERM of an exec program
  int cols = 80;
  int rows = 25;
  int connectTimeoutMs = 15000;
};

enum class NetKind { Telnet, Raw, Unix, Exec };

struct NetAddress {
  NetKind kind = NetKind::Telnet;
  std::string host;     // Telnet, Raw
  std::string port;     // Telnet, Raw (service or number)
  std::string path;     // Unix
  std::string command;  // Exec
};

// Splits a connection address; false when it names nothing usable.
bool parseNetAddress(const std::string& address, NetAddress* out);

// Why a connection could not be made: the address names nothing usable (or an unknown host),
// the peer refused it, no answer came in time, or it failed in some other way.
enum class NetFailure { None, BadAddress, Refused, NoAnswer, Other };

// Connects; nullptr (and *error, *failure) when the address is bad or the connection fails.
std::shared_ptr<PortDevice> openNetModem(const std::string& address,
                                         const NetModemOptions& options = {},
                                         std::string* error = nullptr,
                                         NetFailure* failure = nullptr);

// A descriptor that a poller waits on, readable while raised: the built-in modem raises it
// while it holds replies of its own for the port reader.
class ReadySignal {
 public:
  ReadySignal();
  ~ReadySignal();
  ReadySignal(const ReadySignal&) = delete;
  ReadySignal& operator=(const ReadySignal&) = delete;
  int handle() const { return fd_; }
  void raise();
  void clear();

 private:
  int fd_;
};

}  // namespace platform
