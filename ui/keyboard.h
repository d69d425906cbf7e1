// Keyboard input as PC key codes, and the timing helpers used with keyboard polling.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace ui {

using KeyCode = platform::KeyCode;

// Key codes with a fixed meaning.
inline constexpr KeyCode kKeyEsc = 0x011B;
inline constexpr KeyCode kKeyEnter = 0x1C0D;
inline constexpr KeyCode kKeyPadEnter = 0xE00D;
inline constexpr KeyCode kKeyBackspace = 0x0E08;
inline constexpr KeyCode kKeyTab = 0x0F09;
inline constexpr KeyCode kKeyCtrl2 = 0x0300;
inline constexpr KeyCode kKeyUp = 0x4800;
inline constexpr KeyCode kKeyDown = 0x5000;
inline constexpr KeyCode kKeyLeft = 0x4B00;
inline constexpr KeyCode kKeyRight = 0x4D00;
inline constexpr KeyCode kKeyHome = 0x4700;
inline constexpr KeyCode kKeyEnd = 0x4F00;
inline constexpr KeyCode kKeyPgUp = 0x4900;
inline constexpr KeyCode kKeyPgDn = 0x5100;
inline constexpr KeyCode kKeyIns = 0x5200;
inline constexpr KeyCode kKeyDel = 0x5300;

// The key waiting, without taking it out; 0 when none waits.
KeyCode PeekKey();
// Waits for the next key and takes it out.
KeyCode ReadKey();
// Sleeps ms milliseconds on the program's clock.
void Sleep(long ms);
// n sleeps of 1000 ms.
void SleepSeconds(int n);
// A tone of that frequency for 50 ms (the terminal bell; the duration stays as a wait).
void Beep(int frequency);

}  // namespace ui
