/*
 * Keeps the current line in a buffer filled with spaces, with a write column and a length (the
 * highest column reached), and hands each finished line to the ScrollBack sink. record() empties
 * the line and skips a second empty line in a row. endLine() also writes a newline to capture and
 * printer; wrapLine() does not.
 */
#include "record/line_recorder.h"

#include <algorithm>
#include <cstring>

#include "record/capture.h"

namespace record {

LineRecorder::LineRecorder(ScrollBack* sink) : sink_(sink ? sink : &scrollBack()) {
  // Spaces fill the line, so columns skipped by setColumn read as spaces in the recorded text.
  line_.fill(' ');
}

void LineRecorder::putChar(unsigned char c) {
  if (c == 0) return;
  if (column_ >= kWidth) {
    if (wrap_) {
      wrapLine();
    } else {
      // With wrap off the column drops back to 79 before the store, so each further character
      // overwrites the last cell.
      column_ = kWidth - 1;
    }
  }
  line_[column_++] = static_cast<char>(c);
  raiseLength();
}

void LineRecorder::putChars(const std::uint8_t* text, std::size_t n) {
  while (n > 0) {
    if (column_ >= kWidth) {
      if (!wrap_) {
        // Each later character overwrites column 80: the last one stays.
        line_[kWidth - 1] = static_cast<char>(text[n - 1]);
        column_ = kWidth;
        raiseLength();
        return;
      }
      wrapLine();
    }
    // k is how many characters fit: at column 75 with n = 10, k = 5, and the loop then wraps and
    // writes the other 5 from column 0.
    const std::size_t k = std::min(n, static_cast<std::size_t>(kWidth - column_));
    std::memcpy(line_.data() + column_, text, k);
    column_ += static_cast<int>(k);
    raiseLength();
    text += k;
    n -= k;
  }
}

void LineRecorder::setColumn(int col) {
  column_ = std::clamp(col, 0, kWidth);
  raiseLength();
}

void LineRecorder::back(int n) {
  column_ = std::clamp(column_ - n, 0, kWidth);
}

void LineRecorder::putString(std::string_view text) {
  for (char ch : text) {
    if (ch == 0) continue;
    if (!wrap_ && column_ >= kWidth) continue;
    putChar(static_cast<unsigned char>(ch));
  }
}

void LineRecorder::endLine() {
  record();
  CaptureWrite("\n");
}

void LineRecorder::wrapLine() {
  record();
}

// Hands the line to the scroll-back buffer; a run of empty lines is recorded once.
void LineRecorder::record() {
  if (length_ == 0 && blank_) return;
  // blank_ is true only after an empty line, so of three empty lines in a row only the first is
  // recorded.
  blank_ = (length_ == 0);
  sink_->AddLine(text());
  column_ = 0;
  length_ = 0;
  line_.fill(' ');
}

LineRecorder& lineRecorder() {
  static LineRecorder recorder;
  return recorder;
}

}  // namespace record
