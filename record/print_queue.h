// Print jobs handed over by the display side and printed by one worker thread, one print command
// at a time. The display side only appends bytes to a bounded queue and never waits: jobs beyond
// the queue's size and bytes beyond a job's size are dropped and counted, and a print command
// that stops taking its input for too long is ended and loses that job, never the session.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/clock.h"
#include "platform/printer.h"

namespace record {

struct PrintLimits {
  std::size_t maxJobs = 4;             // jobs waiting or printing at once
  std::size_t maxJobBytes = 4u << 20;  // bytes one job keeps
  platform::Millis stallLimit{30000};  // a print command taking nothing this long loses its job
  platform::Millis stopGrace{2000};    // from asking a stalled command to end to killing it
  platform::Millis retryStep{20};      // between offers to a print command that is full
};

struct PrintCounts {
  std::size_t jobs = 0;          // jobs taken into the queue
  std::size_t commands = 0;      // print commands started
  std::size_t jobsDropped = 0;   // jobs refused because the queue was full
  std::size_t bytesDropped = 0;  // bytes not kept: over a job's size, of a refused or lost job
  std::size_t jobsLost = 0;      // jobs whose print command stalled, went away or never started
  std::size_t jobsEmpty = 0;     // jobs with nothing to print (no command started)
};

class PrintQueue {
 public:
  using Opener = std::function<std::unique_ptr<platform::Printer>()>;
  using Available = std::function<bool()>;

  // open starts a print command; available says whether one can be started at all.
  PrintQueue(Opener open, Available available, PrintLimits limits = {});
  // Ends the worker: the job in print is stopped, the rest are dropped.
  ~PrintQueue();
  PrintQueue(const PrintQueue&) = delete;
  PrintQueue& operator=(const PrintQueue&) = delete;

  // A printer exists (the print command can be found).
  bool available() const;

  // The display side; none of these waits for the printer.
  // Starts a job (a job still open is ended first); a full queue refuses it.
  void begin();
  // Appends bytes to the open job; nothing when none is open.
  void write(std::string_view bytes);
  // Appends lastBytes and ends the open job, which then prints to its end.
  void end(std::string_view lastBytes = {});
  // A job was begun and not yet ended (whether or not the queue kept it).
  bool jobOpen() const;

  PrintCounts counts() const;
  // Waits (on the program's clock) until every job has printed or was lost; false at the limit.
  bool waitIdle(platform::Millis limit);

 private:
  struct Job {
    std::string pending;  // bytes not yet handed to the print command
    std::size_t kept = 0;
    bool complete = false;
    bool lost = false;
    bool printable = false;  // holds a byte other than CR, LF, FF
  };

  void run();
  void print(const std::shared_ptr<Job>& job);
  // Offers the job's bytes until it is complete and all are taken; false when it is lost.
  bool feed(platform::Printer& printer, Job& job);
  // Waits for the command to end, ending it when it does not (ending: it was asked already).
  void finish(platform::Printer& printer, bool ending);
  bool quitting() const;
  void lose(Job& job);
  bool stalled(platform::TimePoint since) const;
  void pause(std::unique_lock<std::mutex>& lock);

  Opener open_;
  Available available_;
  PrintLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idleCv_;
  std::deque<std::shared_ptr<Job>> jobs_;  // the front one is printing
  std::shared_ptr<Job> openJob_;
  bool jobOpen_ = false;
  bool dropping_ = false;  // the last begin was refused (logged once per run of refusals)
  bool quit_ = false;
  PrintCounts counts_;
  std::thread worker_;
};

// The program's print queue: the print command of the platform layer.
PrintQueue& printQueue();

}  // namespace record
