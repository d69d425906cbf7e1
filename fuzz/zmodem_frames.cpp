// Random bytes through the Zmodem header search and subpacket reader, as a receiver meets them.
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "xfer/zmodem_frame.h"

namespace {

// Serves the input once; afterwards every read times out at once. Held, the whole input is in
// the link's store of held bytes (the block readers take runs of it directly, as from the
// port's link); otherwise it comes a byte per call.
struct BytesLink : xfer::Link {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0, pos = 0;
  bool holding = false;
  void holdAll() {
    holding = true;
    hold(data, size);
  }
  bool left() const { return holding ? holdsInput() : pos < size; }
  int readByte(int) override {
    if (holding) return holdsInput() ? takeHeld() : kTimeout;
    return pos < size ? data[pos++] : kTimeout;
  }
  bool inputWaiting() override { return left(); }
  void send(const std::uint8_t*, std::size_t) override {}
  void flush() override {}
  void purgeInput() override {}
  bool carrier() override { return true; }
  bool userAbort() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::FakeClock clock;
  platform::setClock(&clock);
  if (size == 0) return 0;
  BytesLink link;
  link.data = data + 1;
  link.size = size - 1;
  if (data[0] & 1) link.holdAll();
  xfer::TransferUi ui;
  xfer::ZmodemSession s(link, ui);
  s.options.pauseMs = 0;
  s.speed = 2400;
  while (link.left()) {
    int h = s.zGetHeader(s.rxHeader);
    if (h == xfer::ZDATA || h == xfer::ZFILE || h == xfer::ZSINIT || h == xfer::ZCOMMAND) {
      for (int r = xfer::GOTCRCG; r == xfer::GOTCRCG || r == xfer::GOTCRCQ;)
        r = s.zReceiveData(s.rxBuffer, 1024);
    }
  }
  return 0;
}
