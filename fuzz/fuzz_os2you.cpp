// Random bytes through the os2you emulation.
#include "emul_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qxfuzz::runEmulation(emul::kOs2You, data, size);
}
