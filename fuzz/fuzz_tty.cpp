// Random bytes through the tty emulation.
#include "emul_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qxfuzz::runEmulation(emul::kTty, data, size);
}
