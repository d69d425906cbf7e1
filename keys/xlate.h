// The input and output translation tables: 256 16-bit entries each, applied to every received
// byte and to every key sent.
#pragma once

#include <array>
#include <cstdint>

namespace keys {

using XlateTable = std::array<std::uint16_t, 256>;

// A table that maps every byte to itself.
inline XlateTable identityTable() {
  XlateTable t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint16_t>(i);
  return t;
}

inline XlateTable inputTable = identityTable();
inline XlateTable outputTable = identityTable();

}  // namespace keys
