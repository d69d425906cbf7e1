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

// True when the table changes no byte (received text then needs no translation).
inline bool isIdentity(const XlateTable& t) {
  for (int i = 0; i < 256; ++i)
    if ((t[i] & 0xFF) != i) return false;
  return true;
}

inline XlateTable inputTable = identityTable();
inline XlateTable outputTable = identityTable();

}  // namespace keys
