/*
 * Computes CRC-16/XMODEM and CRC-32 eight bytes per step using the header's slicing tables, then
 * finishes any remaining bytes one at a time. crc16 uses the fast direct form from zero, and falls
 * back to the bottom-shifting single-byte form for a register carried over from an earlier block.
 * crc32 wraps crc32Run with the all-ones start and the final complement.
 */
#include "xfer/crc.h"

namespace xfer {

namespace {

// Loads in little-endian order on any host, matching the reflected CRC-32, where the register's
// low byte meets the first data byte.
inline std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint16_t crc16Run(const std::uint8_t* data, std::size_t length, std::uint16_t crc) {
  const auto& t = crcdetail::kCrc16Tables;
  std::size_t i = 0;
  // The register's two bytes fold into the first two bytes of each step of eight.
  for (; i + 8 <= length; i += 8) {
    const std::uint8_t* p = data + i;
    // In the direct form, the register's high byte folds into the first byte and its low byte into
    // the second. The other six bytes go through their tables unchanged.
    crc = static_cast<std::uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^
                                     t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
                                     t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; i < length; ++i) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ data[i]]);
  return crc;
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc) {
  // From 0 the direct form gives the same value as the bottom-shifting form followed by two zero
  // bytes, so the fast path can be used.
  if (crc == 0) return crc16Run(data, length, 0);
  // A register carried over from an earlier block is in the bottom-shifting form.
  for (std::size_t i = 0; i < length; ++i) crc = crc16Update(crc, data[i]);
  // The two zero bytes push the last data bytes through the register, giving the value that is
  // sent.
  crc = crc16Update(crc, 0);
  return crc16Update(crc, 0);
}

std::uint32_t crc32Run(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  const auto& t = crcdetail::kCrc32Tables;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    // The 32-bit register folds only into the first four bytes of each step.
    std::uint32_t lo = load32(data + i) ^ crc, hi = load32(data + i + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; i < length; ++i) crc = crc32Update(crc, data[i]);
  return crc;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  return ~crc32Run(data, length, 0xFFFFFFFFu);
}

}  // namespace xfer
