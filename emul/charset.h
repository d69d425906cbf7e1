// The remote side's character set. Every cell and every byte an emulation sees is code page
// 437; a remote side that speaks UTF-8 (local programs) has its text decoded into those bytes
// here, before the emulations, and what the user types is encoded back. Control characters and
// the bytes of escape sequences are ASCII in both, so they pass through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace emul {

// The cell shown for a character code page 437 does not have, and for malformed input.
inline constexpr std::uint8_t kReplacementCell = '?';

// UTF-8 to code page 437, one byte at a time: a state machine that holds an unfinished
// sequence between calls. A character code page 437 has becomes its code; another becomes one
// replacement cell (two for a character terminals show double-width); a combining mark or
// other zero-width character becomes nothing; a malformed sequence (a stray byte, an overlong
// form, a surrogate) or one cut short becomes one replacement cell, and a byte that cut a
// sequence short is then taken on its own.
class Utf8Decoder {
 public:
  // Takes one byte; stores the cell bytes it completes in out (at most 2) and returns how many.
  int feed(std::uint8_t b, std::uint8_t* out);
  // Forgets an unfinished sequence (a protocol has taken over the line).
  void reset() { need_ = 0; }
  // Between sequences: a byte below 0x80 is then its own cell.
  bool idle() const { return need_ == 0; }

 private:
  int finish(char32_t u, std::uint8_t* out) const;

  char32_t code_ = 0;
  char32_t min_ = 0;  // the smallest code the sequence's length may hold (no overlong forms)
  int need_ = 0;      // continuation bytes still to come
};

// A code page 437 byte as UTF-8 (the bytes below 0x80 unchanged).
std::string cp437ToRemoteUtf8(std::uint8_t c);
// Code page 437 bytes as UTF-8.
std::string cp437ToRemoteUtf8(std::string_view bytes);

}  // namespace emul
