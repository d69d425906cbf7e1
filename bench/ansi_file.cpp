// The ANSI emulation alone on a file of remote output: a terminal screen with a line recorder
// and scroll-back, fed in runs of 4 KiB (the emulation's fastest way in), timed in this thread's
// CPU; then the same fed byte by byte.
// bench/display.sh compares the display path of the running program with it.
//   bench_ansi_file FILE  ->  "ansi-alone BYTES_PER_CPU_SECOND_IN_RUNS
//   BYTES_PER_CPU_SECOND_BYTEWISE"
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/config_record.h"
#include "emul/driver.h"
#include "record/line_recorder.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"

namespace {

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("bench_ansi_file FILE: run by bench/display.sh on its output file\n");
    return 0;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  config::cfg.files.scrollBack = 1;
  config::cfg.colours.termFg = 7;
  ui::TerminalScreen screen;
  screen.Create(24);
  record::ScrollBack scrollBack;
  scrollBack.Enable();
  record::LineRecorder recorder(&scrollBack);
  emul::EmulationContext ctx;
  ctx.screen = &screen;
  ctx.recorder = &recorder;
  emul::EmulationSet set(ctx);
  set.select(emul::kAnsi);
  emul::EmulationDriver& d = *set.current();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  double start = threadCpuSeconds();
  for (std::size_t i = 0; i < stream.size(); i += 4096)
    d.receiveRun(bytes + i, bytes + i, std::min<std::size_t>(4096, stream.size() - i));
  const double inRuns = threadCpuSeconds() - start;
  // The same fed one byte at a time, for comparison.
  start = threadCpuSeconds();
  for (std::size_t i = 0; i < stream.size(); ++i) d.receiveByte(bytes[i], bytes[i]);
  const double byteByByte = threadCpuSeconds() - start;
  std::printf("ansi-alone %.0f %.0f\n", static_cast<double>(stream.size()) / inRuns,
              static_cast<double>(stream.size()) / byteByByte);
  return 0;
}
