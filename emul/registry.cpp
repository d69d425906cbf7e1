// Which class implements which emulation number.
#include <memory>

#include "emul/ansi.h"
#include "emul/avatar.h"
#include "emul/driver.h"
#include "emul/tty.h"
#include "emul/vt102.h"

namespace emul {

namespace {

using Factory = std::unique_ptr<EmulationDriver> (*)(EmulationSet&);

std::unique_ptr<EmulationDriver> makeTty(EmulationSet& set) {
  return std::make_unique<TtyEmulation>(set.context());
}
std::unique_ptr<EmulationDriver> makeAnsi(EmulationSet& set) {
  // ANSI gets a pointer to the set's one SgrState and Avatar a reference to the same object, so
  // both read and change one rendition.
  return std::make_unique<AnsiEmulation>(set.context(), &set.ansiSgr());
}
std::unique_ptr<EmulationDriver> makeOs2You(EmulationSet& set) {
  return std::make_unique<Os2YouEmulation>(set.context());
}
std::unique_ptr<EmulationDriver> makeVt102(EmulationSet& set) {
  return std::make_unique<Vt102Emulation>(set.context());
}
std::unique_ptr<EmulationDriver> makeAvatar(EmulationSet& set) {
  return std::make_unique<AvatarEmulation>(set.context(), set.ansiSgr());
}

// In number order.
constexpr Factory kFactories[kEmulationCount] = {
    &makeTty,     // 0 TTY
    &makeAnsi,    // 1 ANSI
    &makeOs2You,  // 2 OS2You
    &makeVt102,   // 3 VT-102
    &makeAvatar,  // 4 0+ Avatar
};

}  // namespace

std::unique_ptr<EmulationDriver> makeEmulation(int number, EmulationSet& set) {
  // number is not checked and must lie in 0..kEmulationCount-1. The set's constructor calls this
  // from its body, so context and ansiSgr already exist.
  return kFactories[number](set);
}

}  // namespace emul
