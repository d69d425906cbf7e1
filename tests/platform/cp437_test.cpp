#include "platform/cp437.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Cp437, GraphicFormsOfControlsAndHighHalf) {
  struct {
    std::uint8_t code;
    char32_t unicode;
  } const cases[] = {
      {0x01, 0x263A}, {0x07, 0x2022}, {0x1B, 0x2190}, {0x7F, 0x2302},
      {0x80, 0x00C7}, {0xB1, 0x2592}, {0xC4, 0x2500}, {0xDB, 0x2588},
      {0xE1, 0x00DF}, {0xFF, 0x00A0}, {0x41, U'A'},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437ToUnicode(c.code), c.unicode) << int(c.code);
  EXPECT_EQ(cp437Glyph(0x00), U' ');
  EXPECT_EQ(cp437Glyph(0x01), 0x263Au);
}

TEST(Cp437, EveryCodeComesBack) {
  for (int c = 0; c < 256; ++c) {
    auto u = cp437ToUnicode(static_cast<std::uint8_t>(c));
    auto back = findCp437(u);
    ASSERT_TRUE(back.has_value()) << c;
    EXPECT_EQ(*back, c);
    // Through UTF-8 as well, except NUL, which is drawn as a blank.
    if (c != 0) {
      EXPECT_EQ(utf8ToCp437(cp437ToUtf8(std::string(1, static_cast<char>(c)))),
                std::string(1, static_cast<char>(c)));
    }
  }
}

TEST(Cp437, UnknownAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(unicodeToCp437(0x20AC), '?');   // euro sign
  EXPECT_EQ(unicodeToCp437(0x03B2), 0xE1);  // Greek beta written for sharp s
  // e-acute, box line, euro, a lone continuation byte, a truncated character, an overlong
  // encoding of '/', a surrogate.
  EXPECT_EQ(utf8ToCp437("\xC3\xA9\xE2\x94\x80\xE2\x82\xAC\x80x\xE2\x94y\xC0\xAF\xED\xA0\x80"),
            "\x82\xC4??x?y?????");
}

TEST(Cp437, Utf8Encoding) {
  std::string s;
  for (char32_t u : {U'A', char32_t(0xE9), char32_t(0x2500), char32_t(0x1F600), char32_t(0xD800)})
    appendUtf8(s, u);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(cp437ToUtf8(std::string("\x00\xC9\xCD", 3)), " \xE2\x95\x94\xE2\x95\x90");
}
