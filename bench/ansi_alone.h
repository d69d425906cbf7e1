// What the display benchmarks compare with: the ANSI emulation on a terminal screen, line
// recorder and scroll-back of its own, and the CPU time of the calling thread.
#pragma once

#include <time.h>

#include <memory>

#include "emul/driver.h"
#include "record/line_recorder.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"

namespace bench {

inline double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The emulation with a 24-row screen, as the program's with the status line.
class AnsiAlone {
 public:
  AnsiAlone() {
    screen_.Create(24);
    scrollBack_.Enable();
    ctx_.screen = &screen_;
    ctx_.recorder = &recorder_;
    set_ = std::make_unique<emul::EmulationSet>(ctx_);
    set_->select(emul::kAnsi);
  }
  emul::EmulationDriver& driver() { return *set_->current(); }

 private:
  ui::TerminalScreen screen_;
  record::ScrollBack scrollBack_;
  record::LineRecorder recorder_{&scrollBack_};
  emul::EmulationContext ctx_;
  std::unique_ptr<emul::EmulationSet> set_;
};

}  // namespace bench
