// The line recorder: the emulations tell it what they write (characters at a column, carriage
// returns, backspaces, line ends) and it turns that into finished lines of plain text for the
// scroll-back buffer, the capture file and the printer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/scrollback.h"

namespace record {

class LineRecorder {
 public:
  static constexpr int kWidth = 80;

  // Finished lines go to sink (the program's scroll-back buffer unless given).
  explicit LineRecorder(ScrollBack* sink = nullptr);

  // Stores c at the column and advances (0 is ignored). Past column 80 the line wraps onto a
  // new one when the wrap flag is on; otherwise later characters overwrite column 80.
  void putChar(unsigned char c);
  // putChar for each of n characters, none of them 0.
  void putChars(const std::uint8_t* text, std::size_t n);
  // Column 0.
  void carriageReturn() { column_ = 0; }
  // Column = col (0-based, kept within the line), raising the length.
  void setColumn(int col);
  // Column - n, not below 0.
  void back(int n);
  // Column and length 0: the line so far is dropped.
  void reset() {
    column_ = 0;
    length_ = 0;
  }
  // Each non-zero character as putChar, except that with wrap off the characters past the 80th
  // are dropped.
  void putString(std::string_view text);
  // Records the line and ends it with a newline to capture and printer.
  void endLine();
  // Records the line without a newline to capture and printer (a wrapped line).
  void wrapLine();
  // Column + 1.
  int column() const { return column_ + 1; }
  void setWrap(bool on) { wrap_ = on; }
  bool wrap() const { return wrap_; }

  // The state, for tests.
  std::string_view text() const { return {line_.data(), static_cast<std::size_t>(length_)}; }
  int length() const { return length_; }

 private:
  void record();
  void raiseLength() {
    if (column_ > length_) length_ = column_;
  }

  ScrollBack* sink_;
  std::array<char, kWidth + 1> line_;
  int column_ = 0;  // 0-based write position, 0..80
  int length_ = 0;  // highest column reached
  bool blank_ = false;
  bool wrap_ = false;
};

// The one line recorder of the program, feeding scrollBack().
LineRecorder& lineRecorder();

}  // namespace record
