#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

namespace {

// Unicode forms of 0x00..0x1F (the symbols a PC shows for the control codes) and 0x80..0xFF.
constexpr char32_t kLow[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Characters that are not in code page 437 but are written where its letters are meant.
constexpr std::pair<char32_t, std::uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for micro sign
    {0x2126, 0xEA},  // Ohm sign for Omega
    {0x2211, 0xE4},  // n-ary summation for Sigma
    {0x03D5, 0xED},  // phi symbol
    {0x2205, 0xED},  // empty set
    {0x2208, 0xEE},  // element of for epsilon
    {0x2016, 0xBA},  // double vertical line
};

using Entry = std::pair<char32_t, std::uint8_t>;

// The graphic forms and aliases sorted by code point, for the way back. The controls are
// handled before the look-up.
const std::array<Entry, 160 + std::size(kAliases)>& reverseTable() {
  static const auto table = [] {
    std::array<Entry, 160 + std::size(kAliases)> t{};
    std::size_t n = 0;
    for (int c = 1; c < 32; ++c) t[n++] = {kLow[c], static_cast<std::uint8_t>(c)};
    t[n++] = {0x2302, 0x7F};
    for (int c = 0; c < 128; ++c) t[n++] = {kHigh[c], static_cast<std::uint8_t>(0x80 + c)};
    for (const auto& a : kAliases) t[n++] = a;
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t c) {
  if (c < 0x20) return kLow[c];
  if (c == 0x7F) return 0x2302;
  if (c < 0x80) return c;
  return kHigh[c - 0x80];
}

char32_t cp437Glyph(std::uint8_t c) {
  return c == 0 ? U' ' : cp437ToUnicode(c);
}

std::optional<std::uint8_t> findCp437(char32_t u) {
  if (u < 0x80) return static_cast<std::uint8_t>(u);
  const auto& t = reverseTable();
  auto it = std::lower_bound(t.begin(), t.end(), Entry{u, 0});
  if (it != t.end() && it->first == u) return it->second;
  return std::nullopt;
}

std::uint8_t unicodeToCp437(char32_t u) {
  return findCp437(u).value_or('?');
}

void appendUtf8(std::string& out, char32_t u) {
  if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = 0xFFFD;
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

std::string cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) appendUtf8(out, cp437Glyph(static_cast<std::uint8_t>(c)));
  return out;
}

std::string utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<std::uint8_t>(utf8[i]);
    int need = b < 0x80                 ? 0
               : b >= 0xC2 && b <= 0xDF ? 1
               : b >= 0xE0 && b <= 0xEF ? 2
               : b >= 0xF0 && b <= 0xF4 ? 3
                                        : -1;
    if (need < 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    char32_t u = need == 0 ? b : b & (0x3F >> need);
    std::size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= utf8.size() || (static_cast<std::uint8_t>(utf8[j]) & 0xC0) != 0x80) {
        need = -1;
        break;
      }
      u = (u << 6) | (static_cast<std::uint8_t>(utf8[j]) & 0x3F);
    }
    if (need < 0) {
      // A character cut short costs one '?'; decoding resumes at the byte that cut it.
      out.push_back('?');
      i = j;
      continue;
    }
    // An overlong form, a surrogate or a value past U+10FFFF: a '?' for each byte.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (u < kMin[need] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(unicodeToCp437(u)));
    i = j;
  }
  return out;
}

}  // namespace platform
