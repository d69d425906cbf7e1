// The escape-sequence buffer of the ANSI-family emulations and the reading of its parameters.
//
// A sequence is ESC and every raw byte after it up to and including the first letter or white
// space (9..13, 32). The buffer holds 32 bytes, the ESC and a closing NUL included, so 30 bytes
// after the ESC fit. A longer sequence does not overrun it: the bytes past the 31st are not
// stored and the sequence, once its letter or white space arrives, is dropped as a whole without
// effect (acting on a cut-off parameter list would move the cursor or change colours in ways
// the remote side never asked for).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace emul {

struct SequenceBuffer {
  static constexpr int kSize = 32;

  std::array<char, kSize> bytes{};
  int position = 0;         // index of the next byte
  bool inSequence = false;  // an ESC came and the sequence is not finished
  bool overflow = false;    // bytes were lost: the sequence is dropped when it ends

  // True for the bytes that end a sequence: letters and white space.
  static bool ends(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == ' ' || (b >= 9 && b <= 13);
  }
  // Stores b at the position (or notes the overflow) with a NUL after it; a letter or white
  // space clears inSequence. Gives true when the sequence is complete. The position is not
  // advanced: that is the caller's last step.
  bool store(std::uint8_t b);
  // Moves to the next position (it stops at the end of the buffer).
  void advance() {
    if (position < kSize - 1) ++position;
  }
  // The byte at index i, 0 past what was stored.
  char at(int i) const { return i >= 0 && i < kSize ? bytes[static_cast<std::size_t>(i)] : 0; }
  // The stored bytes up to the first NUL.
  std::string_view text() const;
};

// A number as the C library's string-to-integer conversion reads it: leading white space, a
// sign, digits; 0 when there are none. Very long numbers stop growing at 99999.
int readNumber(std::string_view s);
// The number after "ESC [" (n).
int firstParameter(std::string_view sequence);
// The number after the last ";", or fallback when the sequence has no ";".
int lastParameter(std::string_view sequence, int fallback);
// The byte just before the final byte, 0 when nothing stands between "[" and the final.
char selectorByte(std::string_view sequence);
// Calls f with the number after "[" and then with the number after each ";", in order.
template <typename F>
void forEachParameter(std::string_view sequence, F&& f) {
  f(firstParameter(sequence));
  for (std::size_t i = 0; i < sequence.size(); ++i)
    if (sequence[i] == ';') f(readNumber(sequence.substr(i + 1)));
}

}  // namespace emul
