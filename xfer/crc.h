// The two block checks of the transfer protocols: CRC-16/XMODEM and the IEEE 802.3 CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfer {

// One step of the CRC-16/XMODEM register (polynomial 0x1021, no reflection).
std::uint16_t crc16Update(std::uint16_t crc, std::uint8_t byte);
// CRC-16/XMODEM of a block, starting from crc (0 for a fresh check).
std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc = 0);

// One step of the CRC-32 register (reflected polynomial 0xEDB88320), no complement.
std::uint32_t crc32Update(std::uint32_t crc, std::uint8_t byte);
// Runs the CRC-32 register over a block from crc; the caller applies the complements.
std::uint32_t crc32Run(const std::uint8_t* data, std::size_t length, std::uint32_t crc);
// The finished CRC-32 of a block (initial 0xFFFFFFFF, final complement).
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

// What the register holds after a good block followed by its complemented CRC-32.
inline constexpr std::uint32_t kCrc32Residue = 0xDEBB20E3;

}  // namespace xfer
