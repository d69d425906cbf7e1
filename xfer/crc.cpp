#include "xfer/crc.h"

#include <array>

namespace xfer {

namespace {

constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021)
                                                 : static_cast<std::uint16_t>(c << 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16Table = makeCrc16Table();
constexpr auto kCrc32Table = makeCrc32Table();

}  // namespace

std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(kCrc16Table[crc >> 8] ^ (crc << 8) ^ byte);
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc) {
  // The table update shifts the byte in at the bottom, so the check of a block is the register
  // after the block and two zero bytes.
  for (std::size_t i = 0; i < length; ++i) crc = crc16Update(crc, data[i]);
  crc = crc16Update(crc, 0);
  return crc16Update(crc, 0);
}

std::uint32_t crc32Update(std::uint32_t crc, std::uint8_t byte) {
  return kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

std::uint32_t crc32Run(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  for (std::size_t i = 0; i < length; ++i) crc = crc32Update(crc, data[i]);
  return crc;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  return ~crc32Run(data, length, 0xFFFFFFFFu);
}

}  // namespace xfer
