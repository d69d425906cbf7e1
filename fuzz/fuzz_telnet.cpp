// A hostile telnet server: the option layer never writes more data than it read, and its
// answers stay bounded by what it was sent, byte by byte, however the input is cut.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/port_telnet.h"

namespace {

// The most answer bytes one received byte may cause (a request of three bytes answered with a
// window size or terminal type of up to a dozen).
constexpr std::size_t kReplyPerByte = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::TelnetCodec codec;
  std::vector<std::uint8_t> reply;
  codec.start(reply);
  const std::size_t opening = reply.size();
  if (opening > 64) std::abort();
  std::vector<std::uint8_t> out(size + 1);
  // Fed in pieces whose lengths the input's own bytes choose (1..8), so that sequences split
  // between reads are exercised; after each piece the answers stay within their bound.
  std::size_t pos = 0;
  while (pos < size) {
    std::size_t n = std::min<std::size_t>(size - pos, data[pos] % 8 + 1);
    std::size_t got = codec.receive(data + pos, n, out.data(), reply);
    if (got > n) std::abort();
    pos += n;
    if (reply.size() > opening + kReplyPerByte * pos) std::abort();
  }
  std::vector<std::uint8_t> encoded;
  codec.encode(data, size, encoded);
  if (encoded.size() > 2 * size) std::abort();
  return 0;
}
