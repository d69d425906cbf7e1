// The screen thread: paces itself on the display gate and copies the terminal screen's changed
// cells to the console every 2 to 5 ms. It sleeps while nothing changes and can be held (gated)
// while an external program owns the user's terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "ui/terminal_screen.h"

namespace ui {

// An event: posted (open) or reset (closed). Waiting on a posted gate returns at once.
class Gate {
 public:
  explicit Gate(bool posted = true) : posted_(posted) {}
  void post();
  void reset();
  bool posted() const;
  // Waits up to d (on the program's clock) for the gate to be posted; true when it is.
  bool waitFor(platform::Millis d);
  // Waits without limit.
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Written under the mutex (so that a waiter cannot miss a post); read without it.
  std::atomic<bool> posted_;
};

class ScreenThread {
 public:
  // The pacing wait: called with the limit (5 ms); returns when the gate opens or the limit
  // passes. The return value is ignored: a closed gate only paces the loop, it does not stop it.
  using PaceWait = std::function<bool(platform::Millis)>;

  static constexpr platform::Millis kGateLimit{5};
  static constexpr platform::Millis kIdleSleep{2};
  static constexpr platform::Millis kBusyPace{4};
  static constexpr platform::Millis kIdleWait{250};

  ScreenThread() = default;
  ~ScreenThread() { stop(); }
  ScreenThread(const ScreenThread&) = delete;
  ScreenThread& operator=(const ScreenThread&) = delete;

  // Starts the loop on screen, pacing on gate (or on pace); without either it only sleeps
  // between copies. A running loop is stopped first.
  void start(TerminalScreen& screen, Gate* gate);
  void start(TerminalScreen& screen, PaceWait pace);
  // Ends the loop and joins the thread.
  void stop();
  bool running() const { return thread_.joinable(); }
  // Holds the loop; returns once it copies no more. Resume lets it run again.
  void suspend();
  void resume();
  // Update cycles run so far (for pacing checks).
  long cycles() const { return cycles_.load(); }

 private:
  void loop(TerminalScreen* screen, PaceWait pace);

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> cycles_{0};
  std::mutex holdMutex_;
  std::condition_variable holdCv_;
  bool held_ = false;    // suspend asked
  bool parked_ = false;  // the loop is waiting while held
};

// The screen thread of the program.
ScreenThread& screenThread();

}  // namespace ui
