// The one clock every wait of the program goes through. Tests install a fake clock so that a
// 45-second time-out passes in milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>

namespace platform {

using Millis = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time for time-outs and pacing.
  virtual TimePoint now() = 0;
  // Wall-clock seconds since the epoch, for the status-line clock and log stamps.
  virtual std::time_t wallTime() = 0;
  // Sleeps for d.
  virtual void sleepFor(Millis d) = 0;
  // Waits on cv (with lock held) until pred() holds or the deadline passes; returns pred().
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         TimePoint deadline, const std::function<bool()>& pred) = 0;

  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis d,
               const std::function<bool()>& pred) {
    return waitUntil(lock, cv, now() + d, pred);
  }
};

// The real clock: steady_clock, system_clock and real condition-variable waits.
class RealClock : public Clock {
 public:
  TimePoint now() override;
  std::time_t wallTime() override;
  void sleepFor(Millis d) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& pred) override;
};

// A clock for tests: time only moves when something sleeps or a wait runs out, and then it jumps.
// A wait whose predicate is false gives other threads a short real grace period (so that a
// producer thread in a test can still deliver) before the fake time jumps to the deadline.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::time_t wall = 1700000000, Millis grace = Millis(20));
  TimePoint now() override;
  std::time_t wallTime() override;
  void sleepFor(Millis d) override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& pred) override;
  // Moves fake time forward by d.
  void advance(Millis d);
  // Total fake time slept or waited so far.
  Millis elapsed();

 private:
  std::mutex mutex_;
  TimePoint start_;
  TimePoint now_;
  std::time_t wallStart_;
  Millis grace_;
};

// The clock in force (a RealClock unless a test installed another).
Clock& clock();
// Installs c as the clock in force; nullptr puts the real clock back.
void setClock(Clock* c);

// Shorthands used everywhere.
inline void sleepMs(long ms) {
  if (ms > 0) clock().sleepFor(Millis(ms));
}

}  // namespace platform
