// The remote side's UTF-8 decoded into code page 437 cells, and typed characters encoded back.
#include "emul/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds the input one byte at a time and appends however many cells each byte yields, so a byte
// that only continues a sequence adds nothing and a double-width character adds two.
std::string decode(const std::string& in, emul::Utf8Decoder& d) {
  std::string out;
  std::uint8_t cells[4];
  for (char c : in) {
    int n = d.feed(static_cast<std::uint8_t>(c), cells);
    out.append(reinterpret_cast<char*>(cells), static_cast<std::size_t>(n));
  }
  return out;
}

// A fresh decoder per call, so no unfinished sequence carries from one case into the next.
std::string decode(const std::string& in) {
  emul::Utf8Decoder d;
  return decode(in, d);
}

TEST(Utf8Decoder, Table) {
  struct Case {
    const char* what;
    std::string in, cells;
  };
  const Case cases[] = {
      {"ASCII and an escape sequence pass", "a\x1b[1;31mb\r\n\a", "a\x1b[1;31mb\r\n\a"},
      {"accents", "caf\xC3\xA9 \xC3\x84\xC3\xB1", "caf\x82 \x8E\xA4"},
      {"box drawing", "\xE2\x94\x80\xE2\x95\x94\xE2\x94\xBC", "\xC4\xC9\xC5"},
      {"blocks and shades", "\xE2\x96\x88\xE2\x96\x91\xE2\x96\x80", "\xDB\xB0\xDF"},
      {"Greek and symbols", "\xCE\xB1\xCE\xA9\xCF\x80\xC2\xB0\xC2\xB1\xE2\x88\x9A",
       "\xE0\xEA\xE3\xF8\xF1\xFB"},
      {"no such cell", "\xE2\x82\xAC", "?"},
      {"double width takes two cells", "\xE4\xB8\xAD!", "?\?!"},
      {"emoji (4 bytes) double width", "\xF0\x9F\x98\x80", "??"},
      {"a combining mark takes none", "e\xCC\x81x", "ex"},
      {"stray continuation", "\x80z", "?z"},
      {"cut short by ASCII",
       "\xC3"
       "A",
       "?A"},
      {"cut short by a new sequence", "\xE2\x94\xC3\xA9", "?\x82"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "?"},
      {"past U+10FFFF", "\xF4\x90\x80\x80\xF5", "??"},
  };
  // Each case runs on its own decoder through the overload above.
  for (const Case& c : cases) EXPECT_EQ(decode(c.in), c.cells) << c.what;
}

// One decoder across calls: the first read leaves two bytes of a three-byte sequence pending, the
// next read's first byte completes it into one cell, and its trailing lead byte stays pending.
TEST(Utf8Decoder, SequenceSplitAcrossReads) {
  emul::Utf8Decoder d;
  EXPECT_EQ(decode("ab\xE2\x94", d), "ab");
  EXPECT_EQ(decode("\x80\xE2", d), "\xC4");
  // The reset drops that pending lead byte, so the two bytes that follow are stray continuations,
  // one "?" each.
  d.reset();
  EXPECT_EQ(decode("\x94\x80", d), "??") << "after a reset the tail is no longer a character";
}

TEST(RemoteUtf8, TypedCharactersEncodedBack) {
  EXPECT_EQ(emul::cp437ToRemoteUtf8('a'), "a");
  EXPECT_EQ(emul::cp437ToRemoteUtf8(0x82), "\xC3\xA9");
  EXPECT_EQ(emul::cp437ToRemoteUtf8(0xC4), "\xE2\x94\x80");
  // The string overload passes ASCII and escape bytes through unchanged and encodes each high byte
  // on its own.
  EXPECT_EQ(emul::cp437ToRemoteUtf8(std::string("\x1b[A\x82\xE1")), "\x1b[A\xC3\xA9\xC3\x9F");
  // Every code that has its own character comes back through the decoder as itself.
  for (int c = 0x80; c < 0x100; ++c)
    EXPECT_EQ(decode(emul::cp437ToRemoteUtf8(static_cast<std::uint8_t>(c))),
              std::string(1, static_cast<char>(c)))
        << c;
}

}  // namespace
