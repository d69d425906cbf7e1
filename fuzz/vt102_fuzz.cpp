// Random bytes through the VT-102 emulation, with a screen and a line recorder attached: after
// every byte the cursor, the scroll region and the recorder's line stay inside the screen, and
// the waits it made stay within a few milliseconds a byte. The printer is a sink in memory and
// the settings file is never found, so nothing leaves the process. The same bytes, partly
// translated, must leave the same state fed one by one and in runs.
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
  // The same bytes, partly translated, byte by byte and in runs.
  qxfuzz::requireSameInRuns(
      [](emul::EmulationContext& ctx) {
        struct Own {
          emul::Vt102Settings settings;
          emul::Vt102Modes modes;
          std::unique_ptr<emul::Vt102Emulation> vt;
        };
        auto own = std::make_shared<Own>();
        own->vt = std::make_unique<emul::Vt102Emulation>(ctx, own->settings, own->modes);
        own->vt->setDirectory("/nonexistent-vt102-fuzz");
        own->vt->setPrinterOpener([] { return std::make_unique<NullPrinter>(); });
        own->vt->start();
        return std::shared_ptr<emul::EmulationDriver>(own, own->vt.get());
      },
      data, size);
  return 0;
}
