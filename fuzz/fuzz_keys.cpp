// Terminal input bytes through the key decoder, then a timeout: every key it gives is a PC key
// code, and it never holds more than a bounded sequence.
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t keys = 0;
  platform::KeyDecoder decoder([&](platform::KeyCode) { ++keys; });
  for (std::size_t i = 0; i < size; ++i) {
    decoder.feed(data[i]);
    // A byte of 0xFF in the input stands for a pause long enough to end a lone Esc.
    if (data[i] == 0xFF) decoder.timeout();
  }
  decoder.timeout();
  if (decoder.pending()) std::abort();
  if (keys > size) std::abort();  // never more keys than bytes
  return 0;
}
