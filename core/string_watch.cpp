/*
 * Finds any of several strings in a byte stream without regard to case, one byte at a time, with
 * one Knuth–Morris–Pratt matcher per string. setStrings upper-cases and cuts the strings, builds a
 * fallback table for each and resets progress. step then advances every string's matched length
 * and reports the first string that reaches its full length.
 */
#include "core/string_watch.h"

#include <algorithm>
#include <cctype>

namespace core {

namespace {
char upper(std::uint8_t c) {
  return static_cast<char>(std::toupper(c));
}
}  // namespace

void StringWatcher::setStrings(const std::vector<std::string>& strings) {
  strings_.clear();
  fallback_.clear();
  for (std::size_t i = 0; i < strings.size() && i < kMaxStrings; ++i) {
    std::string s = strings[i].substr(0, kMaxLength);
    for (char& ch : s) ch = upper(static_cast<std::uint8_t>(ch));
    std::vector<std::size_t> f(s.size() + 1, 0);
    // f[k+1] is the longest proper prefix of the first k+1 characters that is also their suffix;
    // for "AAB" the table is {0,0,1,0}.
    for (std::size_t k = 1, m = 0; k < s.size(); ++k) {
      while (m > 0 && s[k] != s[m]) m = f[m];
      if (s[k] == s[m]) ++m;
      f[k + 1] = m;
    }
    strings_.push_back(std::move(s));
    fallback_.push_back(std::move(f));
  }
  restart();
}

void StringWatcher::restart() {
  positions_.assign(strings_.size(), 0);
}

int StringWatcher::step(std::uint8_t c) {
  const char u = upper(c);
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    const std::string& s = strings_[i];
    if (s.empty()) continue;
    std::size_t& p = positions_[i];
    while (p > 0 && s[p] != u) p = fallback_[i][p];
    if (s[p] == u) ++p;
    if (p == s.size()) {
      // A hit resets every string, so any progress the other strings had made is dropped.
      restart();
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace core
