// The two block checks of the transfer protocols: CRC-16/XMODEM and the IEEE 802.3 CRC-32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace xfer {

namespace crcdetail {

// Table k gives the register contribution of a byte followed by k more bytes (slicing by 8).
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeCrc16Tables() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k)
      c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021)
                       : static_cast<std::uint16_t>(c << 1);
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCrc32Tables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

inline constexpr auto kCrc16Tables = makeCrc16Tables();
inline constexpr auto kCrc32Tables = makeCrc32Tables();
inline constexpr const auto& kCrc16Table = kCrc16Tables[0];
inline constexpr const auto& kCrc32Table = kCrc32Tables[0];

}  // namespace crcdetail

// One step of the CRC-16/XMODEM register (polynomial 0x1021, no reflection) in the form that
// shifts the byte in at the bottom: the check of a block is the register after the block and two
// zero bytes, and a block followed by its check leaves 0.
inline std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(crcdetail::kCrc16Table[crc >> 8] ^ (crc << 8) ^ byte);
}
// CRC-16/XMODEM of a block, starting from crc (0 for a fresh check): the value that is sent.
std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc = 0);
// The check as a running value (the usual direct form, eight bytes a step): crc16Run over a
// block from 0 equals crc16 of it; over a block and its two check bytes it gives 0.
std::uint16_t crc16Run(const std::uint8_t* data, std::size_t length, std::uint16_t crc);

// One step of the CRC-32 register (reflected polynomial 0xEDB88320), no complement.
inline std::uint32_t crc32Update(std::uint32_t crc, std::uint8_t byte) {
  return crcdetail::kCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
// Runs the CRC-32 register over a block from crc (eight bytes a step); the caller applies the
// complements.
std::uint32_t crc32Run(const std::uint8_t* data, std::size_t length, std::uint32_t crc);
// The finished CRC-32 of a block (initial 0xFFFFFFFF, final complement).
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

// What the register holds after a good block followed by its complemented CRC-32.
inline constexpr std::uint32_t kCrc32Residue = 0xDEBB20E3;

}  // namespace xfer
