// The list of names a send command takes: file names separated by blanks, a name with blanks
// between double quotes.
#pragma once

#include <string>
#include <vector>

namespace xfer {

// The names of a send list: a blank outside double quotes ends a name, a double quote ends the
// current name and toggles quoting; empty names are left out.
std::vector<std::string> splitSendNames(const std::string& names);

}  // namespace xfer
