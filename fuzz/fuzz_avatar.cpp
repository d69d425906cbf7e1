// Random bytes through the avatar emulation.
#include "emul_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qxfuzz::runEmulation(emul::kAvatar, data, size);
}
