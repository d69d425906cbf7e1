// KEYLIST, the supplied list of key names and codes: one line per key, a name without blanks
// (at most 19 characters), a blank and the key code in hexadecimal ("Ctrl-Home 7700").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_table.h"

namespace keys {

struct KeyListEntry {
  std::string name;
  KeyCode code = 0;
  bool operator==(const KeyListEntry&) const = default;
};

// The entries of a KEYLIST text in order. A line counts when it holds a name of 1 to 19
// characters and a hexadecimal number of at most four digits (an "0x" prefix allowed); anything
// after them on the line is ignored. Other lines (blank, a lone word, a name too long for its
// field, a number that is not hexadecimal or does not fit 16 bits) are skipped.
std::vector<KeyListEntry> parseKeyList(std::string_view text);

// Where KEYLIST is (the data-file search path); empty when it cannot be found.
std::string keyListPath();
// The entries of KEYLIST, or nothing when it cannot be read.
std::optional<std::vector<KeyListEntry>> readKeyList();

// The key list built into the program, the same keys as the supplied KEYLIST: what stands in
// when KEYLIST is missing or holds no key.
std::vector<KeyListEntry> builtInKeyList();

// The name of the first KEYLIST line with this code; "" when none (or no KEYLIST).
std::string keyNameOf(KeyCode code);
// The code of the first KEYLIST line with exactly this name; 0 when none.
KeyCode keyCodeOf(std::string_view name);

}  // namespace keys
