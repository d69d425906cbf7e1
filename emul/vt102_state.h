// The VT-102 emulation's user settings and modes, kept apart from the emulation so that the
// seamless state and the setup screens can read and write them.
#pragma once

#include <cstdint>

namespace emul {

struct Vt102Settings {
  std::int16_t commandPacing = 0;
  std::int16_t backspaceDel = 0;
  std::int16_t keypad = 0;
  std::int16_t destructiveBs = 0;
  std::int16_t scrollEndOfLine = 1;
  std::int16_t pfKeys = 0;
  std::int16_t cursorKeys = 0;
  std::int16_t answerback = 1;
  char answerbackMessage[81] = "Quixmere";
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
