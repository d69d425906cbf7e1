#include "record/print_queue.h"

#include <algorithm>

#include "record/usage_log.h"

namespace record {

namespace {

// A byte that puts nothing on paper by itself: a job of only these is not printed.
bool blankByte(char c) {
  return c == '\r' || c == '\n' || c == '\f';
}

}  // namespace

PrintQueue::PrintQueue(Opener open, Available available, PrintLimits limits)
    : open_(std::move(open)), available_(std::move(available)), limits_(limits) {
  worker_ = std::thread([this] { run(); });
}

PrintQueue::~PrintQueue() {
  {
    std::lock_guard g(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

bool PrintQueue::available() const {
  return available_ && available_();
}

void PrintQueue::begin() {
  end();
  std::lock_guard g(mutex_);
  jobOpen_ = true;
  if (jobs_.size() >= limits_.maxJobs) {
    ++counts_.jobsDropped;
    if (!dropping_) LogUsage("Print queue full: print jobs dropped");
    dropping_ = true;
    return;
  }
  dropping_ = false;
  openJob_ = std::make_shared<Job>();
  jobs_.push_back(openJob_);
  ++counts_.jobs;
}

void PrintQueue::write(std::string_view bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard g(mutex_);
    if (!jobOpen_) return;
    Job* job = openJob_.get();
    std::size_t room = job && !job->lost ? limits_.maxJobBytes - job->kept : 0;
    std::size_t n = std::min(room, bytes.size());
    counts_.bytesDropped += bytes.size() - n;
    if (n == 0) return;
    job->pending.append(bytes.substr(0, n));
    job->kept += n;
    if (!job->printable)
      job->printable = std::any_of(bytes.begin(), bytes.begin() + static_cast<long>(n),
                                   [](char c) { return !blankByte(c); });
  }
  cv_.notify_all();
}

void PrintQueue::end(std::string_view lastBytes) {
  write(lastBytes);
  {
    std::lock_guard g(mutex_);
    if (!jobOpen_) return;
    jobOpen_ = false;
    if (openJob_) openJob_->complete = true;
    openJob_.reset();
  }
  cv_.notify_all();
}

bool PrintQueue::jobOpen() const {
  std::lock_guard g(mutex_);
  return jobOpen_;
}

PrintCounts PrintQueue::counts() const {
  std::lock_guard g(mutex_);
  return counts_;
}

bool PrintQueue::waitIdle(platform::Millis limit) {
  std::unique_lock lock(mutex_);
  platform::TimePoint deadline = platform::clock().now() + limit;
  while (!jobs_.empty()) {
    if (platform::clock().now() >= deadline) return false;
    platform::clock().waitFor(lock, idleCv_, limits_.retryStep, [&] { return jobs_.empty(); });
  }
  return true;
}

// The worker: one job at a time, from the front of the queue.
void PrintQueue::run() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
      if (quit_) {
        for (auto& j : jobs_) counts_.bytesDropped += j->pending.size();
        jobs_.clear();
        idleCv_.notify_all();
        return;
      }
      job = jobs_.front();
    }
    print(job);
    {
      std::lock_guard g(mutex_);
      if (!jobs_.empty() && jobs_.front() == job) jobs_.pop_front();
    }
    idleCv_.notify_all();
  }
}

// The print command starts with the job's first byte worth printing, so that a job of nothing
// starts no command.
void PrintQueue::print(const std::shared_ptr<Job>& job) {
  {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return quit_ || job->printable || job->complete; });
    if (quit_) return;
    if (!job->printable) {
      ++counts_.jobsEmpty;
      return;
    }
  }
  std::unique_ptr<platform::Printer> printer = open_ ? open_() : nullptr;
  if (!printer) {
    std::lock_guard g(mutex_);
    lose(*job);
    return;
  }
  {
    std::lock_guard g(mutex_);
    ++counts_.commands;
  }
  if (!feed(*printer, *job)) {
    printer->stop(false);
    finish(*printer, true);
    if (!quitting()) LogUsage("Print job lost: the print command took no input");
    return;
  }
  finish(*printer, false);
}

bool PrintQueue::feed(platform::Printer& printer, Job& job) {
  std::string bytes;
  std::size_t sent = 0;
  platform::TimePoint progress = platform::clock().now();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (quit_) {
      lose(job);
      return false;
    }
    if (sent == bytes.size()) {
      bytes.clear();
      sent = 0;
      bytes.swap(job.pending);
      if (bytes.empty()) {
        if (job.complete) return true;
        // The job is still open and has nothing more yet: the command is not to blame.
        cv_.wait(lock, [&] { return quit_ || job.complete || !job.pending.empty(); });
        progress = platform::clock().now();
        continue;
      }
    }
    lock.unlock();
    std::size_t taken = 0;
    auto offer = printer.offer(std::string_view(bytes).substr(sent), taken);
    lock.lock();
    sent += taken;
    if (offer == platform::Printer::Offer::Gone) {
      counts_.bytesDropped += bytes.size() - sent;
      lose(job);
      return false;
    }
    if (taken > 0) {
      progress = platform::clock().now();
      continue;
    }
    if (stalled(progress)) {
      counts_.bytesDropped += bytes.size() - sent;
      lose(job);
      return false;
    }
    pause(lock);
  }
}

// A command that has all its input gets until the stall limit to end; then it is asked to end
// (at once when the queue is closing), and killed when it still runs after the grace.
void PrintQueue::finish(platform::Printer& printer, bool ending) {
  platform::TimePoint since = platform::clock().now();
  std::unique_lock lock(mutex_);
  for (;;) {
    lock.unlock();
    bool done = printer.finished();
    lock.lock();
    if (done) return;
    platform::Millis waited =
        std::chrono::duration_cast<platform::Millis>(platform::clock().now() - since);
    if (!ending && (quit_ || waited >= limits_.stallLimit)) {
      printer.stop(false);
      ending = true;
      since = platform::clock().now();
    } else if (ending && (quit_ || waited >= limits_.stopGrace)) {
      printer.stop(true);
      lock.unlock();
      printer.close();  // reaps it: a killed command ends at once
      return;
    }
    pause(lock);
  }
}

void PrintQueue::lose(Job& job) {
  if (job.lost) return;
  job.lost = true;
  counts_.bytesDropped += job.pending.size();
  job.pending.clear();
  ++counts_.jobsLost;
}

bool PrintQueue::quitting() const {
  std::lock_guard g(mutex_);
  return quit_;
}

bool PrintQueue::stalled(platform::TimePoint since) const {
  return platform::clock().now() - since >= limits_.stallLimit;
}

void PrintQueue::pause(std::unique_lock<std::mutex>& lock) {
  platform::clock().waitFor(lock, cv_, limits_.retryStep, [&] { return quit_; });
}

PrintQueue& printQueue() {
  // Never destroyed: at the end of the run a print command keeps what it was given.
  static PrintQueue* queue =
      new PrintQueue(&platform::openPrinter, [] { return !platform::printerCommand().empty(); });
  return *queue;
}

}  // namespace record
