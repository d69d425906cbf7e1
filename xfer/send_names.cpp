/*
 * Splits a send list into file names, keeping blanks inside double-quoted names as part of one
 * name.
 */
#include "xfer/send_names.h"

namespace xfer {

std::vector<std::string> splitSendNames(const std::string& names) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  auto end = [&] {
    if (!current.empty()) out.push_back(current);
    current.clear();
  };
  for (char c : names) {
    if (c == '"') {
      end();
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      end();
    } else {
      current.push_back(c);
    }
  }
  // The last name needs no trailing blank or quote: `a "b c"d` gives a, b c, d.
  end();
  return out;
}

}  // namespace xfer
