// The emulation of the running program: the global context and emulation set.
#include "emul/common.h"
#include "emul/driver.h"

namespace emul {

EmulationContext& defaultContext() {
  // Built once, on first use; send stays empty, so replies are dropped until it is set.
  static EmulationContext ctx = [] {
    EmulationContext c;
    c.screen = &ui::terminalScreen();
    c.recorder = &record::lineRecorder();
    c.popup = &toolkitPopup;
    return c;
  }();
  return ctx;
}

EmulationSet& emulations() {
  // Built on first call, after defaultContext, so the reference the set keeps always names a
  // constructed context.
  static EmulationSet set(defaultContext());
  return set;
}

int selectEmulation(int number) {
  return emulations().select(number);
}

void feedEmulation(std::string_view text) {
  emulations().feed(text);
}

void showThroughEmulation(std::string_view text) {
  emulations().show(text);
}

EmulationDriver* currentEmulation() {
  return emulations().current();
}

}  // namespace emul
