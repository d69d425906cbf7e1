/*
 * Checks the decoder that turns a crunched screen image into cells: the colour, repeat, blink and
 * next-row codes; input that ends in the middle of a code or asks for more cells than the image
 * holds; and the built-in opening picture, whose decoded text must include the product line and
 * version.
 */
#include "core/opening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cells are stored row by row, 80 to a row, so row 2, column 5 is cell 165.
std::string rowOf(const core::CrunchedImage& img, int row) {
  std::string s;
  for (int x = 0; x < core::kImageCols; ++x) s.push_back(static_cast<char>(img[row * 80 + x].ch));
  return s;
}

TEST(CrunchedImage, ByteCodes) {
  const std::vector<std::uint8_t> data = {14,                  // yellow
                                          17,                  // on blue
                                          'A',                 // one character
                                          25,  2,              // three spaces
                                          26,  3,   0xDB,      // four blocks
                                          27,  'B',            // blink on
                                          28,  29,  30,   31,  // nothing
                                          24,                  // next row
                                          24,                  // already at a row start: nothing
                                          'C'};
  auto img = core::decodeCrunchedImage(data.data(), data.size());
  EXPECT_EQ(img[0], (platform::Cell{'A', 0x1E}));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(img[i], (platform::Cell{' ', 0x1E}));
  for (int i = 4; i <= 7; ++i) EXPECT_EQ(img[i], (platform::Cell{0xDB, 0x1E}));
  EXPECT_EQ(img[8], (platform::Cell{'B', 0x9E}));
  // A cell the data never reaches keeps the zero character and attribute.
  EXPECT_EQ(img[9], (platform::Cell{0, 0}));  // never written
  EXPECT_EQ(img[80], (platform::Cell{'C', 0x9E}));
}

TEST(CrunchedImage, ForegroundKeepsBackgroundAndBlink) {
  // The two expected attributes show that a foreground code leaves the background and blink set by
  // earlier codes.
  const std::vector<std::uint8_t> data = {20, 27, 3, 'x', 16, 'y'};
  auto img = core::decodeCrunchedImage(data.data(), data.size());
  EXPECT_EQ(img[0].attr, 0xC3);
  EXPECT_EQ(img[1].attr, 0x83);
}

TEST(CrunchedImage, TruncatedAndOverlongInputStayInside) {
  // A repeat code whose character is missing writes nothing, so the first cell stays zero.
  const std::vector<std::uint8_t> cut = {26, 5};
  auto img = core::decodeCrunchedImage(cut.data(), cut.size());
  EXPECT_EQ(img[0], (platform::Cell{0, 0}));
  std::vector<std::uint8_t> many;
  // Twenty repeat codes ask for far more cells than one screen; decoding stops at the image's end,
  // and its last cell must still hold 'z'.
  for (int i = 0; i < 20; ++i) many.insert(many.end(), {26, 255, 'z'});
  img = core::decodeCrunchedImage(many.data(), many.size());
  EXPECT_EQ(img.back().ch, 'z');
}

TEST(CrunchedImage, OpeningPictureNamesProductAndVersion) {
  auto img = core::decodeCrunchedImage(core::openingImage(), core::openingImageSize());
  std::string all;
  for (int r = 0; r < core::kImageRows; ++r) all += rowOf(img, r) + "\n";
  EXPECT_NE(all.find("C O M M U N I C A T I O N S"), std::string::npos) << all;
  EXPECT_NE(all.find("Version 3.0"), std::string::npos) << all;
}

}  // namespace
