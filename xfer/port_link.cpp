#include "xfer/port_link.h"

#include <algorithm>
#include <chrono>

#include "comm/comm_port.h"
#include "comm/receive_buffer.h"
#include "platform/clock.h"
#include "ui/keyboard.h"

namespace xfer {

PortLink::PortLink(comm::CommPort& port, comm::ReceiveBuffer& buffer, bool ignoreCarrier,
                   std::function<bool()> escPressed)
    : port_(port),
      buffer_(buffer),
      ignoreCarrier_(ignoreCarrier),
      escPressed_(escPressed ? std::move(escPressed) : std::function<bool()>(takeEscapeKey)) {}

PortLink::~PortLink() {
  flush();
  const std::uint8_t* rest;
  if (std::size_t n = held(&rest); n > 0) buffer_.Unread(rest, n);
}

// Waits for the receive buffer in slices, so that a connection that ends while the engine
// waits (the far program has exited, the modem has dropped carrier) is noticed within a fiftieth
// of a second rather than at the end of the whole wait.
bool PortLink::waitData(long ms) {
  const auto until = platform::clock().now() + platform::Millis(ms > 0 ? ms : 0);
  for (;;) {
    auto left = std::chrono::duration_cast<platform::Millis>(until - platform::clock().now());
    long slice = std::clamp<long>(left.count(), 0, 20);
    if (buffer_.WaitForData(platform::Millis(slice))) return true;
    if (left.count() <= slice || !carrier()) return false;
  }
}

int PortLink::readByte(int tenths) {
  if (int c = takeHeld(); c >= 0) return c;
  flush();
  if (!waitData(100L * (tenths > 0 ? tenths : 0))) return carrier() ? kTimeout : kCarrierLost;
  int n = buffer_.Read(in_, sizeof in_);
  if (n <= 0) return kTimeout;
  hold(in_, static_cast<std::size_t>(n));
  return takeHeld();
}

// The sender asks this after every block: while the port poll thread watches the line, a look
// at the count is enough (no device call).
bool PortLink::inputWaiting() {
  return holdsInput() || buffer_.CountWaiting() > 0;
}

bool PortLink::waitInput(int ms) {
  if (holdsInput()) return true;
  flush();
  return waitData(ms);
}

void PortLink::send(const std::uint8_t* data, std::size_t length) {
  out_.insert(out_.end(), data, data + length);
  if (out_.size() >= 8192) flush();
}

void PortLink::flush() {
  if (out_.empty()) return;
  port_.SendBlock(out_.data(), static_cast<int>(out_.size()));
  out_.clear();
}

void PortLink::purgeInput() {
  dropHeld();
  port_.FlushInput();
}

void PortLink::purgeOutput() {
  out_.clear();
  port_.FlushOutput();
}

void PortLink::sendBreak() {
  flush();
  port_.SendBreak();
}

bool PortLink::carrier() {
  return ignoreCarrier_ || (port_.ModemStatus() & 0x80) != 0;
}

bool PortLink::userAbort() {
  return escPressed_();
}

bool takeEscapeKey() {
  bool esc = false;
  while (ui::KeyCode k = ui::PeekKey()) {
    ui::ReadKey();
    if (k == ui::kKeyEsc) {
      esc = true;
      break;
    }
  }
  while (ui::PeekKey()) ui::ReadKey();
  return esc;
}

}  // namespace xfer
