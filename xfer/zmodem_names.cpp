#include "xfer/zmodem_names.h"

#include <algorithm>
#include <cstdio>

namespace xfer {

std::string cleanIncomingName(const std::string& offered) {
  std::string name = offered.substr(0, std::min<std::size_t>(offered.find('\0'), 255));
  // Drive letters and DOS directories are dropped as the remote side meant them.
  for (std::size_t p; (p = name.find(':')) != std::string::npos;) name.erase(0, p + 1);
  for (std::size_t p; (p = name.find('\\')) != std::string::npos;) name.erase(0, p + 1);
  // Safety rule of this port: on Linux '/' separates directories too, so it is dropped the same
  // way, and what is left must be a plain name. A name from the remote side never leaves the
  // download directory.
  for (std::size_t p; (p = name.find('/')) != std::string::npos;) name.erase(0, p + 1);
  // Control characters (escape sequences, line ends) would reach the screen, the usage log and
  // every later listing of the directory: each becomes '_'.
  name = printableName(name);
  if (!isSafeLocalName(name)) return {};
  return name;
}

std::string printableName(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

bool isSafeLocalName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string shortenFatName(const std::string& name) {
  std::string s = name;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 8) s[i] = '.';
    if (s[i] == ' ') s[i] = '_';
    if (s[i] == '.') {
      if (s.size() > i + 4) s.resize(i + 4);
      break;
    }
  }
  return s;
}

bool takesLongNames(const std::string& dir) {
  std::string probe = dir + "Q S8715983271589";
  std::FILE* f = std::fopen(probe.c_str(), "w");
  if (!f) return false;
  std::fclose(f);
  std::remove(probe.c_str());
  return true;
}

std::string renameCandidate(const std::string& pattern, const std::string& name, int& n) {
  std::size_t dot = name.find('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (++i >= pattern.size()) break;
    std::size_t width = std::string::npos;
    if (pattern[i] >= '0' && pattern[i] <= '9') {
      width = static_cast<std::size_t>(pattern[i] - '0');
      if (++i >= pattern.size()) break;
    }
    std::string field;
    switch (pattern[i]) {
      case 'f':
        field = base;
        break;
      case 'e':
        field = ext;
        break;
      case 'w':
        field = name;
        break;
      case 'n':
        field = std::to_string(n);
        if (n < 999) ++n;
        break;
      case '%':
        field = "%";
        break;
      default:
        break;  // unknown fields produce nothing
    }
    out += field.substr(0, width);
  }
  return out;
}

}  // namespace xfer
