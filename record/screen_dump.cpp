/*
 * Builds the screen-dump text from console cells and the ANSI escape for a PC colour pair.
 */
#include "record/screen_dump.h"

#include <cstdio>

namespace record {

std::string screenDumpText(const platform::Console& con, int rows) {
  std::string out;
  for (int y = 1; y <= rows; ++y) {
    std::string row;
    row.reserve(80);
    for (int x = 1; x <= 80; ++x) row += static_cast<char>(con.cellAt(x, y).ch);
    // For a row of only spaces, npos + 1 wraps to 0, so the row becomes empty and gets just its
    // newline.
    row.erase(row.find_last_not_of(' ') + 1);
    out += row;
    if (row.size() < 80) out += '\n';
  }
  return out;
}

std::string ansiColourSequence(int fg, int bg) {
  // PC colours run blue-green-red in their bits, ANSI colours red-green-blue.
  static constexpr int kAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  fg &= 15;
  bg &= 7;
  char text[48];
  // For fg 12 and bg 1: intensity 1, 30 + kAnsiDigit[4] = 31 and 40 + kAnsiDigit[1] = 44.
  std::snprintf(text, sizeof text, "\x1b[%d;%d;%dm", fg >= 8 ? 1 : 0, 30 + kAnsiDigit[fg % 8],
                40 + kAnsiDigit[bg]);
  return text;
}

}  // namespace record
