// Code page 437, the character set of every screen cell and of the text the program keeps: its
// Unicode forms (with the graphic symbols of the control range, as a PC screen shows them), the
// way back from Unicode, and UTF-8 encoding for the terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode form of a CP437 code: 0x01 is U+263A, 0x7F is U+2302, 0xB1 is U+2592. 0x00 maps
// to U+0000 so that every code has its own form and comes back unchanged.
char32_t cp437ToUnicode(std::uint8_t c);

// What a screen cell holding c shows: the Unicode form, with 0x00 as a blank.
char32_t cp437Glyph(std::uint8_t c);

// The CP437 code of a Unicode character, or nothing when code page 437 has none. The C0
// controls and DEL map to themselves; a few look-alikes (Greek beta, mu, Omega, ...) are taken
// as the CP437 letters they resemble.
std::optional<std::uint8_t> findCp437(char32_t u);

// As findCp437, with '?' for a character code page 437 does not have.
std::uint8_t unicodeToCp437(char32_t u);

// Appends the UTF-8 encoding of u (U+FFFD for a surrogate or a value past U+10FFFF).
void appendUtf8(std::string& out, char32_t u);

// CP437 text as UTF-8, each byte through cp437Glyph.
std::string cp437ToUtf8(std::string_view cp437);

// UTF-8 text as CP437: characters code page 437 lacks and malformed bytes become '?'.
std::string utf8ToCp437(std::string_view utf8);

}  // namespace platform
