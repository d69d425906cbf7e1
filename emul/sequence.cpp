/*
 * Stores escape-sequence bytes and reads numbers out of the stored text. store keeps a NUL after
 * the last byte so that text() can stop there. Each parameter reader takes the number starting at
 * one place: after "ESC [", after the last ";", or just before the final byte.
 */
#include "emul/sequence.h"

namespace emul {

bool SequenceBuffer::store(std::uint8_t b) {
  // Index 31 stays free for the closing NUL: positions 0..30 store a byte, and past them only
  // overflow is set.
  if (position < kSize - 1) {
    bytes[static_cast<std::size_t>(position)] = static_cast<char>(b);
    bytes[static_cast<std::size_t>(position) + 1] = 0;
  } else {
    overflow = true;
  }
  if (ends(b)) inSequence = false;
  return !inSequence;
}

std::string_view SequenceBuffer::text() const {
  std::string_view all(bytes.data(), bytes.size());
  return all.substr(0, all.find('\0'));
}

int readNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= 9 && s[i] <= 13))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (n < 99999) n = n * 10 + (s[i] - '0');
  if (n > 99999) n = 99999;
  return negative ? -n : n;
}

int firstParameter(std::string_view sequence) {
  return sequence.size() > 2 ? readNumber(sequence.substr(2)) : 0;
}

int lastParameter(std::string_view sequence, int fallback) {
  std::size_t semi = sequence.rfind(';');
  return semi == std::string_view::npos ? fallback : readNumber(sequence.substr(semi + 1));
}

char selectorByte(std::string_view sequence) {
  // ESC [ selector final: the selector exists only when the sequence is longer than ESC [ final.
  return sequence.size() > 3 ? sequence[sequence.size() - 2] : 0;
}

}  // namespace emul
