/*
 * Wraps the console backend's key reads, turning cursor-block keys into their numeric-pad codes,
 * and adds sleeps and a beep built on the platform clock. Raw-mode and break handling are hooks
 * that other code installs, all guarded by one mutex. Each caller copies the hook out under the
 * lock and runs it after the lock is released, so a hook may call the setters itself. HandleCtrlC
 * does nothing until InstallBreakHandler has run.
 */
#include "ui/keyboard.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace ui {

namespace {
// Keys of the separate cursor block of enhanced keyboards carry 0xE0 as their character; they
// give the same codes as their numeric-pad twins.
KeyCode normalise(KeyCode k) {
  // For example 0x48E0 becomes 0x4800, which is kKeyUp. A code whose high byte is 0 is a plain
  // character and stays as it is.
  if ((k >> 8) != 0 && (k & 0xFF) == 0xE0) return static_cast<KeyCode>(k & 0xFF00);
  return k;
}
}  // namespace

KeyCode PeekKey() {
  return normalise(platform::console().peekKey());
}

KeyCode ReadKey() {
  return normalise(platform::console().readKey());
}

void Sleep(long ms) {
  platform::sleepMs(ms);
}

void SleepSeconds(int n) {
  for (int i = 0; i < n; ++i) Sleep(1000);
}

void Beep(int) {
  platform::console().beep();
  Sleep(50);
}

namespace {
std::mutex hookMutex;
std::function<void()> rawKeyboardHook;
BreakHooks breakHooks;
std::atomic<bool> breakInstalled{false};
}  // namespace

void setRawKeyboardHook(std::function<void()> hook) {
  std::lock_guard lock(hookMutex);
  rawKeyboardHook = std::move(hook);
}

void SetRawKeyboard() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = rawKeyboardHook;
  }
  if (hook) hook();
}

void setBreakHooks(BreakHooks hooks) {
  std::lock_guard lock(hookMutex);
  breakHooks = std::move(hooks);
}

void InstallBreakHandler() {
  breakInstalled = true;
}

bool BreakHandler(int) {
  BreakHooks hooks;
  {
    std::lock_guard lock(hookMutex);
    hooks = breakHooks;
  }
  if (hooks.scriptRunning && hooks.scriptRunning()) {
    if (hooks.haltScript) hooks.haltScript();
    return true;
  }
  return false;
}

bool HandleCtrlC(KeyCode key) {
  // Before InstallBreakHandler, Ctrl-C returns false here and passes on as an ordinary key.
  if (key != kKeyCtrlC || !breakInstalled) return false;
  return BreakHandler(SIGINT);
}

}  // namespace ui
