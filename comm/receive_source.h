// What the receive buffer needs of the port: whether one is open, how many bytes wait, a read,
// the descriptor to wait on and the sent-byte count. comm::CommPort is the real one; tests
// give the buffer a scripted source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace comm {

class ReceiveSource {
 public:
  virtual ~ReceiveSource() = default;
  // The open port number, 0 when none is open.
  virtual int OpenPort() const = 0;
  // Bytes waiting at the device (0 when the request fails or nothing waits).
  virtual long InputCount() = 0;
  // Reads up to n waiting bytes without blocking; the count stored.
  virtual long ReadInput(std::uint8_t* dst, std::size_t n) = 0;
  // The descriptor that becomes readable when bytes arrive; -1 when none.
  virtual int PollHandle() const = 0;
  // The sent-byte counter kept with the port.
  virtual std::uint64_t BytesSent() const = 0;
  virtual void ResetBytesSent() = 0;
  // True for a stream device (a pseudo-terminal, a socket): it is read no faster than the
  // buffer is consumed, and the kernel's flow control holds the sender meanwhile. A serial
  // line is read at once (its kernel queue is small).
  virtual bool ReadPaced() const { return false; }
  // Called whenever the port is opened, closed or hung up (the poll thread then looks again).
  virtual void SetStateListener(std::function<void()> listener) = 0;
};

}  // namespace comm
