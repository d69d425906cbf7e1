// The VT-102 emulation's user settings and modes, kept apart from the emulation so that the
// seamless state and the setup screens can read and write them.
#pragma once

#include <array>
#include <cstdint>

namespace emul {

// One flag per column (1 = stop): columns 9, 17, ..., 73 and, with last, 80.
constexpr std::array<std::int16_t, 80> vt102TabStops(bool last) {
  std::array<std::int16_t, 80> stops{};
  for (int c = 9; c <= 73; c += 8) stops[static_cast<std::size_t>(c - 1)] = 1;
  if (last) stops[79] = 1;
  return stops;
}

struct Vt102Settings {
  std::int16_t commandPacing = 0;
  std::int16_t backspaceDel = 0;
  std::int16_t keypad = 0;
  std::int16_t destructiveBs = 0;
  std::int16_t scrollEndOfLine = 0;
  std::int16_t pfKeys = 1;
  std::int16_t cursorKeys = 1;
  std::int16_t answerback = 1;
  char answerbackMessage[81] = "Quixmere";
  // Attribute colours, foreground then background.
  std::int16_t normalFg = 7, normalBg = 0;
  std::int16_t boldFg = 15, boldBg = 0;
  std::int16_t reverseFg = 0, reverseBg = 7;
  std::int16_t underlineFg = 10, underlineBg = 0;
  std::array<std::int16_t, 80> tabStops = vt102TabStops(true);
};

struct Vt102Modes {
  std::int16_t insertMode = 0;
  std::int32_t originMode = 0;
  std::int32_t newLineMode = 0;
  std::int32_t shiftState = 0;  // 0 = G0, 1 = G1
  std::int32_t g0Set = 0;       // 1 = special graphics
  std::int32_t g1Set = 1;
  std::int32_t vt52Mode = 0;
  std::int32_t vt52KeypadApp = 0;
  std::int32_t vt52Graphics = 0;
};

// The one set of VT-102 settings and modes of the run.
inline Vt102Settings vt102Settings;
inline Vt102Modes vt102Modes;

}  // namespace emul
