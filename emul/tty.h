// Emulation 0, "TTY": the translated byte shown as its glyph, with only BEL, BS, TAB, LF and FF
// acted on. It keeps no state between bytes.
#pragma once

#include "emul/common.h"
#include "emul/driver.h"

namespace emul {

class TtyEmulation : public EmulationDriver {
 public:
  explicit TtyEmulation(EmulationContext& ctx) : ctx_(ctx) {}
  int start() override;
  int stop() override { return 0; }
  int receiveByte(std::uint8_t raw, std::uint8_t translated) override;
  void receiveRun(const std::uint8_t* raw, const std::uint8_t* translated, std::size_t n) override;
  int setup() override { return emul::noSetupPopup(ctx_); }
  KeyCode mapKey(KeyCode code) override { return code; }
  void bell() override;
  void backspace() override;
  void refresh() override { ctx_.screen->Flush(); }

 private:
  EmulationContext& ctx_;
};

}  // namespace emul
