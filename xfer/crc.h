// The two block checks of the transfer protocols: CRC-16/XMODEM and the IEEE 802.3 CRC-32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace xfer {

namespace crcdetail {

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

inline constexpr auto kCrc16Table = makeCrc16Table();
inline constexpr auto kCrc32Table = makeCrc32Table();

}  // namespace crcdetail

// One step of the CRC-16/XMODEM register (polynomial 0x1021, no reflection). Inline: the
// engines run every byte of a transfer through it.
inline std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(crcdetail::kCrc16Table[crc >> 8] ^ (crc << 8) ^ byte);
}
// CRC-16/XMODEM of a block, starting from crc (0 for a fresh check).
std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc = 0);

// One step of the CRC-32 register (reflected polynomial 0xEDB88320), no complement.
inline std::uint32_t crc32Update(std::uint32_t crc, std::uint8_t byte) {
  return crcdetail::kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
// Runs the CRC-32 register over a block from crc; the caller applies the complements.
std::uint32_t crc32Run(const std::uint8_t* data, std::size_t length, std::uint32_t crc);
// The finished CRC-32 of a block (initial 0xFFFFFFFF, final complement).
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

// What the register holds after a good block followed by its complemented CRC-32.
inline constexpr std::uint32_t kCrc32Residue = 0xDEBB20E3;

}  // namespace xfer
