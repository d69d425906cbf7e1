#include "ui/keyboard.h"

namespace ui {

namespace {
// Keys of the separate cursor block of enhanced keyboards carry 0xE0 as their character; they
// give the same codes as their numeric-pad twins.
KeyCode normalise(KeyCode k) {
  if ((k >> 8) != 0 && (k & 0xFF) == 0xE0) return static_cast<KeyCode>(k & 0xFF00);
  return k;
}
}  // namespace

KeyCode PeekKey() { return normalise(platform::console().peekKey()); }

KeyCode ReadKey() { return normalise(platform::console().readKey()); }

void Sleep(long ms) { platform::sleepMs(ms); }

void SleepSeconds(int n) {
  for (int i = 0; i < n; ++i) Sleep(1000);
}

void Beep(int) {
  platform::console().beep();
  Sleep(50);
}

}  // namespace ui
