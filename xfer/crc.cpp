#include "xfer/crc.h"

namespace xfer {


std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc) {
  // The table update shifts the byte in at the bottom, so the check of a block is the register
  // after the block and two zero bytes.
  for (std::size_t i = 0; i < length; ++i) crc = crc16Update(crc, data[i]);
  crc = crc16Update(crc, 0);
  return crc16Update(crc, 0);
}

std::uint32_t crc32Run(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  for (std::size_t i = 0; i < length; ++i) crc = crc32Update(crc, data[i]);
  return crc;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  return ~crc32Run(data, length, 0xFFFFFFFFu);
}

}  // namespace xfer
