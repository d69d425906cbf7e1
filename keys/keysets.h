// The five built-in keysets: assignments of commands and cursor-key texts to key codes, after
// the layouts of the terminal programs users come from.
#pragma once

#include <array>
#include <string_view>

#include "keys/key_table.h"

namespace keys {

inline constexpr int kKeysetCount = 5;
enum Keyset {
  kKeysetQuixmere = 0,
  kKeysetProcomm = 1,
  kKeysetQmodem = 2,
  kKeysetTelix = 3,
  kKeysetBoyan = 4
};

// The keysets' names in number order: "Quixmere", "Procomm+", "Qmodem", "Telix", "Boyan".
extern const std::array<std::string_view, kKeysetCount> kKeysetNames;

// What keyset gives the key with this code; "" for a key it does not assign (or a keyset
// outside 0..4).
std::string_view keysetText(KeyCode code, int keyset);

// Gives every record of the table the keyset's text for its code; texts of keys the keyset
// does not assign, user macros included, become empty.
void applyKeyset(MacroTable& table, int keyset);

}  // namespace keys
