// The connection to the remote side as the port layer sees it: a serial line or a network
// modem. comm::CommPort drives one of these; the operations a device does not have (line
// control on a socket, modem signals on a pseudo-terminal) do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Modem input signals, in the bit positions of the port's modem status byte.
inline constexpr int kSignalCts = 0x10;
inline constexpr int kSignalDsr = 0x20;
inline constexpr int kSignalRi = 0x40;
inline constexpr int kSignalDcd = 0x80;

// Character format and speed of a serial line. parity: 0 none, 1 even, 2 odd.
struct LineSettings {
  long speed = 38400;
  int parity = 0;
  int dataBits = 8;
  int stopBits = 1;
};

class PortDevice {
 public:
  virtual ~PortDevice() = default;

  // The descriptor that becomes readable when bytes arrive (-1 when there is none).
  virtual int pollHandle() const = 0;
  // Bytes waiting to be read; -1 when the connection has gone away and nothing is left.
  virtual long available() = 0;
  // Reads up to n bytes without blocking; the count stored in dst, 0 when nothing was
  // there, -1 when the connection has gone away. A protocol layer may store fewer bytes
  // than it took from the line.
  virtual long read(std::uint8_t* dst, std::size_t n) = 0;
  // Writes all n bytes (waiting while the line is busy); n, or -1 when the line is gone.
  virtual long write(const std::uint8_t* src, std::size_t n) = 0;
  // True while the connection is up (a serial line always is).
  virtual bool connected() = 0;
  // Ends the connection now: restores the line, removes locks, ends a child program and
  // wakes any thread blocked in write(). The descriptor itself is closed by the destructor.
  virtual void shutdown() = 0;

  // Line control; a device without it ignores these.
  virtual void setLine(const LineSettings&) {}
  virtual void setDtr(bool) {}
  virtual void setRtsCts(bool) {}
  virtual void setBreak(bool) {}
  // The modem input signals (kSignal* bits), or -1 when the device cannot report them.
  virtual int modemSignals() { return -1; }
  virtual void flushInput() {}
  virtual void flushOutput() {}
  // Tells the remote side the size of the terminal it has: a pseudo-terminal's window size (its
  // program gets SIGWINCH), telnet's window size option. Other devices ignore it.
  virtual void setWindowSize(int /*cols*/, int /*rows*/) {}
};

}  // namespace platform
