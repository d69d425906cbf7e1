#include "emul/charset.h"

#include "platform/cp437.h"

namespace emul {

namespace {

// Characters a terminal shows in no column: combining marks, zero-width spaces and joiners,
// variation selectors.
bool zeroWidth(char32_t u) {
  return (u >= 0x0300 && u <= 0x036F) || (u >= 0x1AB0 && u <= 0x1AFF) ||
         (u >= 0x1DC0 && u <= 0x1DFF) || (u >= 0x200B && u <= 0x200F) ||
         (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE00 && u <= 0xFE0F) || u == 0xFEFF ||
         (u >= 0xE0100 && u <= 0xE01EF);
}

// Characters a terminal shows in two columns: Hangul, CJK, full-width forms, most emoji.
bool doubleWidth(char32_t u) {
  return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0x303E) ||
         (u >= 0x3041 && u <= 0x33FF) || (u >= 0x3400 && u <= 0x4DBF) ||
         (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xA000 && u <= 0xA4CF) ||
         (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
         (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x1F300 && u <= 0x1F64F) ||
         (u >= 0x1F900 && u <= 0x1F9FF) || (u >= 0x20000 && u <= 0x3FFFD);
}

}  // namespace

int Utf8Decoder::finish(char32_t u, std::uint8_t* out) const {
  if (zeroWidth(u)) return 0;
  if (auto c = platform::findCp437(u)) {
    out[0] = *c;
    return 1;
  }
  out[0] = kReplacementCell;
  if (!doubleWidth(u)) return 1;
  out[1] = kReplacementCell;
  return 2;
}

int Utf8Decoder::feed(std::uint8_t b, std::uint8_t* out) {
  int n = 0;
  if (need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      code_ = (code_ << 6) | (b & 0x3F);
      if (--need_ > 0) return 0;
      if (code_ < min_ || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF)) {
        out[0] = kReplacementCell;  // an overlong form, a surrogate, past U+10FFFF
        return 1;
      }
      return finish(code_, out);
    }
    // Cut short: the sequence so far is one replacement cell, and b starts afresh.
    need_ = 0;
    out[n++] = kReplacementCell;
  }
  if (b < 0x80) {
    out[n++] = b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    code_ = b & 0x1F, min_ = 0x80, need_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    code_ = b & 0x0F, min_ = 0x800, need_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    code_ = b & 0x07, min_ = 0x10000, need_ = 3;
  } else {
    out[n++] = kReplacementCell;  // a stray continuation byte, C0, C1 or F5..FF
  }
  return n;
}

std::string cp437ToRemoteUtf8(std::uint8_t c) {
  std::string out;
  if (c < 0x80)
    out.push_back(static_cast<char>(c));
  else
    platform::appendUtf8(out, platform::cp437ToUnicode(c));
  return out;
}

std::string cp437ToRemoteUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      platform::appendUtf8(out, platform::cp437ToUnicode(b));
  }
  return out;
}

}  // namespace emul
