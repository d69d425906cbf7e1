// The opening screen: a line that spreads from the middle, then the crunched opening picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace core {

inline constexpr int kImageCols = 80;
inline constexpr int kImageRows = 20;
using CrunchedImage = std::array<platform::Cell, kImageCols * kImageRows>;

// Decodes crunched image bytes into an 80 x 20 cell image. Cells not written hold character 0
// with attribute 0; writing past the last cell of the image stops the decoding.
CrunchedImage decodeCrunchedImage(const std::uint8_t* data, std::size_t length);

// Decodes the image and shows it on console rows 5 to 24.
void DrawCrunchedImage(const std::uint8_t* data, std::size_t length);

// Draws the spreading line and the opening picture.
void ShowOpeningScreen();

// The opening picture in crunched form.
const std::uint8_t* openingImage();
std::size_t openingImageSize();

}  // namespace core
