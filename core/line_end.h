// Line ends (CR, LF) in received text, for the watchers that take text in runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {

// The first CR or LF in [p, end), or end; sixteen bytes at a time where the processor compares
// vectors, eight otherwise.
inline const std::uint8_t* findLineEnd(const std::uint8_t* p, const std::uint8_t* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int stops = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (stops != 0) return p + __builtin_ctz(static_cast<unsigned>(stops));
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (hasZero(w ^ (kOnes * 13)) | hasZero(w ^ (kOnes * 10))) break;
  }
#endif
  for (; p < end; ++p)
    if (*p == 13 || *p == 10) return p;
  return end;
}

// How many of the n bytes at p come up to and with the last CR or LF (0 without one).
inline std::size_t throughLastLineEnd(const std::uint8_t* p, std::size_t n) {
  while (n > 0 && p[n - 1] != 13 && p[n - 1] != 10) --n;
  return n;
}

}  // namespace core
