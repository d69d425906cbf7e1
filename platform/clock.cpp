/*
 * Runs all timing through a replaceable Clock: RealClock passes straight to steady_clock, time()
 * and real condition-variable waits, while FakeClock keeps its own time point under a mutex. Calls
 * reach whichever clock is installed in an atomic pointer, so callers never hold a specific clock.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>

namespace platform {

TimePoint RealClock::now() {
  return std::chrono::steady_clock::now();
}

std::time_t RealClock::wallTime() {
  return std::time(nullptr);
}

void RealClock::sleepFor(Millis d) {
  std::this_thread::sleep_for(d);
}

bool RealClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          TimePoint deadline, const std::function<bool()>& pred) {
  return cv.wait_until(lock, deadline, pred);
}

// Fake time starts at the real steady_clock reading, so deadlines built from now() plus a duration
// compare correctly with now_.
FakeClock::FakeClock(std::time_t wall, Millis grace)
    : start_(std::chrono::steady_clock::now()), now_(start_), wallStart_(wall), grace_(grace) {}

TimePoint FakeClock::now() {
  std::lock_guard<std::mutex> g(mutex_);
  return now_;
}

std::time_t FakeClock::wallTime() {
  std::lock_guard<std::mutex> g(mutex_);
  // Only whole fake seconds count: after advance(Millis(2500)) the result is wall plus 2.
  return wallStart_ + std::chrono::duration_cast<std::chrono::seconds>(now_ - start_).count();
}

void FakeClock::sleepFor(Millis d) {
  advance(d);
}

bool FakeClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                          TimePoint deadline, const std::function<bool()>& pred) {
  if (pred()) return true;
  // An expired deadline fails at once without spending the grace period.
  if (now() >= deadline) return false;
  // Give producers a short real chance, then let fake time run out.
  if (cv.wait_for(lock, grace_, pred)) return true;
  std::lock_guard<std::mutex> g(mutex_);
  // Time only moves forward, so a deadline earlier than now_ leaves it unchanged, and later waits
  // see the jump.
  if (now_ < deadline) now_ = deadline;
  return pred();
}

void FakeClock::advance(Millis d) {
  std::lock_guard<std::mutex> g(mutex_);
  now_ += d;
}

Millis FakeClock::elapsed() {
  std::lock_guard<std::mutex> g(mutex_);
  return std::chrono::duration_cast<Millis>(now_ - start_);
}

namespace {
RealClock realClock;
std::atomic<Clock*> current{&realClock};
}  // namespace

Clock& clock() {
  return *current.load();
}

void setClock(Clock* c) {
  // A null pointer restores the built-in RealClock.
  current.store(c ? c : &realClock);
}

}  // namespace platform
