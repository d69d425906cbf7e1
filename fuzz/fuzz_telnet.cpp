// A hostile telnet server: the option layer never writes more data than it read, and its
// answers stay bounded.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/port_telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::TelnetCodec codec;
  std::vector<std::uint8_t> reply;
  codec.start(reply);
  std::vector<std::uint8_t> out(size + 1);
  // Feed in two pieces so that a sequence split between reads is exercised.
  std::size_t half = size / 2;
  std::size_t n1 = codec.receive(data, half, out.data(), reply);
  if (n1 > half) std::abort();
  std::size_t n2 = codec.receive(data + half, size - half, out.data(), reply);
  if (n2 > size - half) std::abort();
  if (reply.size() > 64 + 16 * size) std::abort();
  std::vector<std::uint8_t> encoded;
  codec.encode(data, size, encoded);
  if (encoded.size() > 2 * size) std::abort();
  return 0;
}
