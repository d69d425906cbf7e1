// File names of the Zmodem receiver: cleaning a name offered by the remote side, shortening it
// for volumes without long names, and the rename pattern for names already taken.
#pragma once

#include <string>
#include <string_view>

namespace xfer {

// The local name for a name offered by the sender: drive and directory parts are dropped
// (through the last ':', '\' and '/'), at most 255 characters are used. Empty when nothing
// safe is left (an empty name, "." or "..").
std::string cleanIncomingName(const std::string& offered);

// text with every control character (below 0x20, and DEL) replaced by '_'.
std::string printableName(std::string_view text);

// True when name can be used as a file name inside the download directory.
bool isSafeLocalName(const std::string& name);

// The 8.3 form of name: '.' at position 8, blanks to '_', three characters after the first '.'.
std::string shortenFatName(const std::string& name);

// True when dir takes long file names (a probe file with a blank and 16 characters can be made).
bool takesLongNames(const std::string& dir);

// One candidate of the rename pattern for name with counter n; every %n field moves n on
// (never beyond 999).
std::string renameCandidate(const std::string& pattern, const std::string& name, int& n);

}  // namespace xfer
