// Keyboard input as PC key codes, and the timing helpers used with keyboard polling.
#pragma once

#include <cstdint>
#include <functional>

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
// Ctrl-C: terminals give no Ctrl-Break, and in raw mode Ctrl-C comes as this key, not a signal.
inline constexpr KeyCode kKeyCtrlC = 0x2E03;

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

// Puts the keyboard in raw mode (no echo; Ctrl-C, Ctrl-S, Ctrl-P and the like come as keys).
// The console backend owns the terminal's mode: it installs the hook that does the work; until
// then this does nothing.
void SetRawKeyboard();
void setRawKeyboardHook(std::function<void()> hook);

// What the break handling needs of the script host: whether a script runs, and a way to halt it.
struct BreakHooks {
  std::function<bool()> scriptRunning;
  std::function<void()> haltScript;
};
void setBreakHooks(BreakHooks hooks);

// Arms the Ctrl-C handling of the key path (once at start-up).
void InstallBreakHandler();
// The break action: halts a running script and reports true; with no script it reports false,
// and the caller lets the key go on as an ordinary key.
bool BreakHandler(int signal);
// Called by the key loops for every key: true when the key was Ctrl-C and it halted a script
// (the key is then consumed and nothing is sent).
bool HandleCtrlC(KeyCode key);

}  // namespace ui
