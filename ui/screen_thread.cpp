#include "ui/screen_thread.h"

namespace ui {

void Gate::post() {
  {
    std::lock_guard lock(mutex_);
    posted_ = true;
  }
  cv_.notify_all();
}

void Gate::reset() {
  std::lock_guard lock(mutex_);
  posted_ = false;
}

bool Gate::posted() const {
  return posted_.load();
}

bool Gate::waitFor(platform::Millis d) {
  std::unique_lock lock(mutex_);
  return platform::clock().waitFor(lock, cv_, d, [this] { return posted_.load(); });
}

void Gate::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return posted_.load(); });
}

void ScreenThread::start(TerminalScreen& screen, Gate* gate) {
  PaceWait pace;
  if (gate) pace = [gate](platform::Millis d) { return gate->waitFor(d); };
  start(screen, std::move(pace));
}

void ScreenThread::start(TerminalScreen& screen, PaceWait pace) {
  stop();
  stop_ = false;
  {
    std::lock_guard lock(holdMutex_);
    held_ = parked_ = false;
  }
  thread_ = std::thread(&ScreenThread::loop, this, &screen, std::move(pace));
}

void ScreenThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(holdMutex_);
    stop_ = true;
  }
  holdCv_.notify_all();
  thread_.join();
}

void ScreenThread::suspend() {
  std::unique_lock lock(holdMutex_);
  held_ = true;
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  holdCv_.wait(lock, [this] { return parked_ || stop_.load(); });
}

void ScreenThread::resume() {
  {
    std::lock_guard lock(holdMutex_);
    held_ = false;
  }
  holdCv_.notify_all();
}

// Paces on the gate, copies, and sleeps a little after each copy: briefly while changes keep
// coming, then until something changes.
void ScreenThread::loop(TerminalScreen* screen, PaceWait pace) {
  while (!stop_) {
    {
      std::unique_lock lock(holdMutex_);
      if (held_) {
        parked_ = true;
        holdCv_.notify_all();
        holdCv_.wait(lock, [this] { return !held_ || stop_.load(); });
        parked_ = false;
        continue;
      }
    }
    if (pace) pace(kGateLimit);
    if (stop_) break;
    screen->Flush();
    ++cycles_;
    if (screen->HasPending()) {
      // Changes keep coming (a flood of output): copy at a steady pace rather than back to
      // back, so that the writers are seldom held by a copy.
      platform::clock().sleepFor(kBusyPace);
    } else {
      platform::clock().sleepFor(kIdleSleep);
      // Nothing changed meanwhile: block until something does, so an idle screen costs no CPU.
      if (!screen->HasPending()) screen->WaitForWork(kIdleWait);
    }
  }
}

ScreenThread& screenThread() {
  static ScreenThread thread;
  return thread;
}

}  // namespace ui
