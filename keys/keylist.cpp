#include "keys/keylist.h"

#include <cctype>

#include "platform/files.h"

namespace keys {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next blank-separated word of line from pos on.
std::string_view nextWord(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  std::size_t start = pos;
  while (pos < line.size() && !isBlank(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

std::optional<KeyCode> parseHex(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() > 4) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c))
                      ? c - '0'
                      : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
  }
  return static_cast<KeyCode>(v);
}

}  // namespace

std::vector<KeyListEntry> parseKeyList(std::string_view text) {
  std::vector<KeyListEntry> out;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    std::size_t pos = 0;
    std::string_view name = nextWord(line, pos);
    std::string_view number = nextWord(line, pos);
    if (name.empty() || name.size() > kMaxKeyName) continue;
    std::optional<KeyCode> code = parseHex(number);
    if (!code) continue;
    out.push_back({std::string(name), *code});
  }
  return out;
}

std::string keyListPath() { return platform::findDataFile("KEYLIST"); }

std::optional<std::vector<KeyListEntry>> readKeyList() {
  std::string path = keyListPath();
  if (path.empty()) return std::nullopt;
  std::optional<std::string> text = platform::readFile(path);
  if (!text) return std::nullopt;
  return parseKeyList(*text);
}

std::string keyNameOf(KeyCode code) {
  if (auto list = readKeyList())
    for (const KeyListEntry& e : *list)
      if (e.code == code) return e.name;
  return "";
}

KeyCode keyCodeOf(std::string_view name) {
  if (auto list = readKeyList())
    for (const KeyListEntry& e : *list)
      if (e.name == name) return e.code;
  return 0;
}

}  // namespace keys
