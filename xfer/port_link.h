// The transfer engines' link over the program's port: bytes come from the receive buffer
// (waiting on its signal, never in fixed sleeps), go out through the port in block writes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "xfer/link.h"

namespace comm {
class CommPort;
class ReceiveBuffer;
}  // namespace comm

namespace xfer {

class PortLink : public Link {
 public:
  // escPressed takes the waiting keys and says whether ESC was among them; by default the
  // keyboard is read (keys other than ESC are dropped). With ignoreCarrier the carrier is
  // taken as always present.
  PortLink(comm::CommPort& port, comm::ReceiveBuffer& buffer, bool ignoreCarrier,
           std::function<bool()> escPressed = {});
  // What the engine read from the buffer and left unused goes back to it, to be shown.
  ~PortLink() override;

  int readByte(int tenths) override;
  bool inputWaiting() override;
  bool waitInput(int ms) override;
  void send(const std::uint8_t* data, std::size_t length) override;
  using Link::send;
  void flush() override;
  void purgeInput() override;
  void purgeOutput() override;
  void sendBreak() override;
  bool carrier() override;
  bool userAbort() override;

 private:
  bool waitData(long ms);

  comm::CommPort& port_;
  comm::ReceiveBuffer& buffer_;
  bool ignoreCarrier_;
  std::function<bool()> escPressed_;
  std::vector<std::uint8_t> out_;
  std::uint8_t in_[16384];
};

// The keyboard side of the poll: drops keys up to an ESC, takes the ESC, drops the rest.
bool takeEscapeKey();

}  // namespace xfer
