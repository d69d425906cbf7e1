/*
 * Reads key list text into name and code pairs, line by line, from either the KEYLIST data file or
 * the copy built into the program. On each line the first two blank-separated words are the name
 * and a hexadecimal code, and bad lines are dropped without an error. keyNameOf and keyCodeOf
 * search only the file's entries, finding and reading KEYLIST again on every call; they never fall
 * back on the built-in list.
 */
#include "keys/keylist.h"

#include <cctype>

#include "platform/files.h"

namespace keys {

namespace {

bool isBlank(char c) {
  // Carriage return counts as blank, so lines from a file with CR LF endings lose their CR.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The next blank-separated word of line from pos on.
std::string_view nextWord(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  std::size_t start = pos;
  while (pos < line.size() && !isBlank(line[pos])) ++pos;
  // Gives an empty word when only blanks remain; pos is left at the end of the word or of the
  // line.
  return line.substr(start, pos - start);
}

std::optional<KeyCode> parseHex(std::string_view s) {
  // The prefix is cut only when something follows it, so a lone "0x" keeps its 'x' and fails
  // below.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  // At most four digits are allowed, so v never exceeds 0xFFFF and the cast below loses nothing.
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
    // When the last line has no newline, lineEnd is the text's size, and this step puts lineStart
    // past the end, which ends the loop.
    lineStart = lineEnd + 1;

    std::size_t pos = 0;
    std::string_view name = nextWord(line, pos);
    std::string_view number = nextWord(line, pos);
    // 19 is kMaxKeyName, the longest name a record's keyName field holds.
    if (name.empty() || name.size() > kMaxKeyName) continue;
    std::optional<KeyCode> code = parseHex(number);
    if (!code) continue;
    // For example, "Ctrl-Home 7700" gives {"Ctrl-Home", 0x7700}, and "Tab 0F09 extra" gives
    // {"Tab", 0x0F09}.
    out.push_back({std::string(name), *code});
  }
  return out;
}

std::vector<KeyListEntry> builtInKeyList() {
  static const char kText[] = R"(F1 3B00
F2 3C00
F3 3D00
F4 3E00
F5 3F00
F6 4000
F7 4100
F8 4200
F9 4300
F10 4400
F11 8500
F12 8600
Shift-F1 5400
Shift-F2 5500
Shift-F3 5600
Shift-F4 5700
Shift-F5 5800
Shift-F6 5900
Shift-F7 5A00
Shift-F8 5B00
Shift-F9 5C00
Shift-F10 5D00
Shift-F11 8700
Shift-F12 8800
Ctrl-F1 5E00
Ctrl-F2 5F00
Ctrl-F3 6000
Ctrl-F4 6100
Ctrl-F5 6200
Ctrl-F6 6300
Ctrl-F7 6400
Ctrl-F8 6500
Ctrl-F9 6600
Ctrl-F10 6700
Ctrl-F11 8900
Ctrl-F12 8A00
Alt-F1 6800
Alt-F2 6900
Alt-F3 6A00
Alt-F4 6B00
Alt-F5 6C00
Alt-F6 6D00
Alt-F7 6E00
Alt-F8 6F00
Alt-F9 7000
Alt-F10 7100
Alt-F11 8B00
Alt-F12 8C00
Alt-A 1E00
Alt-B 3000
Alt-C 2E00
Alt-D 2000
Alt-E 1200
Alt-F 2100
Alt-G 2200
Alt-H 2300
Alt-I 1700
Alt-J 2400
Alt-K 2500
Alt-L 2600
Alt-M 3200
Alt-N 3100
Alt-O 1800
Alt-P 1900
Alt-Q 1000
Alt-R 1300
Alt-S 1F00
Alt-T 1400
Alt-U 1600
Alt-V 2F00
Alt-W 1100
Alt-X 2D00
Alt-Y 1500
Alt-Z 2C00
Alt-1 7800
Alt-2 7900
Alt-3 7A00
Alt-4 7B00
Alt-5 7C00
Alt-6 7D00
Alt-7 7E00
Alt-8 7F00
Alt-9 8000
Alt-0 8100
Alt-minus 8200
Alt-= 8300
Up 4800
Down 5000
Left 4B00
Right 4D00
Home 4700
End 4F00
PgUp 4900
PgDn 5100
Ins 5200
Del 5300
Ctrl-Home 7700
Ctrl-End 7500
Ctrl-PgUp 8400
Ctrl-PgDn 7600
Ctrl-Left 7300
Ctrl-Right 7400
Alt-Up 9800
Ctrl-A 1E01
Ctrl-B 3002
Ctrl-C 2E03
Ctrl-D 2004
Ctrl-E 1205
Ctrl-F 2106
Ctrl-G 2207
Ctrl-J 240A
Ctrl-K 250B
Ctrl-L 260C
Ctrl-N 310E
Ctrl-O 180F
Ctrl-P 1910
Ctrl-Q 1011
Ctrl-R 1312
Ctrl-S 1F13
Ctrl-T 1414
Ctrl-U 1615
Ctrl-V 2F16
Ctrl-W 1117
Ctrl-X 2D18
Ctrl-Y 1519
Ctrl-Z 2C1A
Ctrl-2 0300
Ctrl-PrtSc 7200
Shift-Tab 0F00
Tab 0F09
Enter 1C0D
Backspace 0E08
Esc 011B
PadEnter E00D
Pad+ 4E2B
Pad- 4A2D
Pad* 372A
Pad/ E02F
RShift 3600
)";
  // The text is parsed again on every call; nothing is cached.
  return parseKeyList(kText);
}

std::string keyListPath() {
  return platform::findDataFile("KEYLIST");
}

std::optional<std::vector<KeyListEntry>> readKeyList() {
  std::string path = keyListPath();
  // A KEYLIST that cannot be found looks the same to callers as one that cannot be read.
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
