// Random bytes through the VT-102 emulation, with a screen and a line recorder attached: after
// every byte the cursor, the scroll region and the recorder's line stay inside the screen, and
// the waits it made stay within a few milliseconds a byte. The printer is a sink in memory and
// the settings file is never found, so nothing leaves the process.
#include <memory>

#include "emul/vt102.h"
#include "emul_fuzz.h"

namespace {

struct NullPrinter : platform::Printer {
  bool write(std::string_view) override { return true; }
  void close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qxfuzz::EmulationHarness h;
  emul::Vt102Settings settings;
  emul::Vt102Modes modes;
  emul::Vt102Emulation vt(h.ctx, settings, modes);
  vt.setDirectory("/nonexistent-vt102-fuzz");
  vt.setPrinterOpener([] { return std::make_unique<NullPrinter>(); });
  vt.start();

  using qxfuzz::require;
  const platform::Millis before = qxfuzz::fakeClock().elapsed();
  for (std::size_t i = 0; i < size; ++i) {
    vt.receiveByte(data[i], data[i]);
    qxfuzz::requireInside(h.screen, h.recorder);
    require(vt.sequence().length >= 0 && vt.sequence().length < emul::Vt102Sequence::kSize);
    qxfuzz::requireCheap(before, i + 1);
  }
  return 0;
}
