// Emulation 1, "ANSI" (the default), and emulation 2, "OS2You", which shows the remote side the
// same way with a few differences and adds a remote keyboard mode.
#pragma once

#include "emul/ansi_engine.h"
#include "emul/common.h"
#include "emul/driver.h"

namespace emul {

// The colours ANSI's SGR gives: SGR 0 the configured terminal colours, SGR 4 light green.
SgrColours ansiColours();
// OS2You's: SGR 0 light grey on black whatever the configuration, SGR 4 light blue.
SgrColours os2YouColours();

class AnsiEmulation : public EmulationDriver {
 public:
  // The rendition state is shared (with the Avatar emulation) when shared is given.
  AnsiEmulation(EmulationContext& ctx, SgrState* shared);

  int start() override;
  int stop() override { return 0; }
  int receiveByte(std::uint8_t raw, std::uint8_t translated) override;
  void receiveRun(const std::uint8_t* raw, const std::uint8_t* translated, std::size_t n) override;
  int setup() override { return noSetupPopup(ctx_); }
  KeyCode mapKey(KeyCode code) override { return code; }
  void bell() override { ringBell(20); }
  void backspace() override;
  void refresh() override { ctx_.screen->Flush(); }

  // The state, for tests.
  const AnsiEngine& engine() const { return engine_; }
  const SgrState& sgr() const { return *sgr_; }

 protected:
  AnsiEmulation(EmulationContext& ctx, SgrState* shared, const AnsiDialect& dialect);
  // A byte outside a sequence.
  void text(std::uint8_t c);

  EmulationContext& ctx_;
  SgrState ownSgr_;
  SgrState* sgr_;
  AnsiEngine engine_;
};

class Os2YouEmulation : public AnsiEmulation {
 public:
  // The key code that switches between the local and the remote keyboard (Alt-minus).
  static constexpr KeyCode kToggleKey = 0x8200;

  explicit Os2YouEmulation(EmulationContext& ctx);
  int start() override;
  KeyCode mapKey(KeyCode code) override;

  bool remoteKeyboard() const { return remote_; }

 private:
  bool remote_ = false;
};

// What the remote keyboard sends for a key, empty for a key it does not send.
std::string_view os2YouKeyText(KeyCode code);

}  // namespace emul
