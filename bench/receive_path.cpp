// The receive path in this thread, without the terminal or the port: a file of remote output
// through a receive pipeline on the session's sinks, as the display thread has it (input
// translation, the received-byte watchers the program installs, the ANSI emulation, the line
// recorder and scroll-back), against the ANSI emulation
// alone on a screen of its own, both fed in 4 KiB reads and timed in this thread's CPU.
// What the display thread adds to the emulation, measured without the scheduling of a running
// program (bench/display.sh measures that); steady under valgrind --tool=callgrind with a mode.
//   bench_receive_path FILE [path|alone|both] [cp437|utf-8]  ->  "receive-path
//   BYTES_PER_CPU_SECOND_PATH BYTES_PER_CPU_SECOND_ALONE RATIO"
// The remote side's character set is code page 437 unless utf-8 is given (the file's bytes
// then go through the UTF-8 decoding too).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/ansi_alone.h"
#include "config/config_record.h"
#include "config/run_options.h"
#include "core/receive_pipeline.h"
#include "core/session.h"
#include "dialer/number_detect.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"
#include "xfer/install.h"

namespace {

constexpr std::size_t kRead = 4096;

// The display thread's pipeline with the program's watchers and emulation.
double throughThePath(const std::string& stream) {
  ui::terminalScreen().Create(24);
  record::scrollBack().Enable();
  xfer::install();
  dialer::addNumberDetectWatcher([](const dialer::Announcement&) {});
  emul::selectEmulation(emul::kAnsi);
  core::ReceivePipeline pipeline(core::sessionReceiveSinks());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  const double start = bench::threadCpuSeconds();
  for (std::size_t i = 0; i < stream.size(); i += kRead)
    pipeline.feed(bytes + i, std::min(kRead, stream.size() - i));
  return bench::threadCpuSeconds() - start;
}

// The emulation alone on a screen, recorder and scroll-back of its own.
double emulationAlone(const std::string& stream) {
  bench::AnsiAlone alone;
  emul::EmulationDriver& d = alone.driver();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  const double start = bench::threadCpuSeconds();
  for (std::size_t i = 0; i < stream.size(); i += kRead)
    d.receiveRun(bytes + i, bytes + i, std::min(kRead, stream.size() - i));
  return bench::threadCpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf(
        "bench_receive_path FILE [path|alone]: a file of remote output, e.g. the one\n"
        "bench/display.sh writes (QX_KEEP_OUTPUT)\n");
    return 0;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  config::cfg.files.scrollBack = 1;
  config::cfg.colours.termFg = 7;
  const std::string mode = argc > 2 ? argv[2] : "";
  if (argc > 3 && std::string(argv[3]) == "utf-8")
    config::runOptions().charset = config::RemoteCharset::kUtf8;
  const double path = mode == "alone" ? 0 : throughThePath(stream);
  const double alone = mode == "path" ? 0 : emulationAlone(stream);
  const auto rate = [&](double s) { return s > 0 ? static_cast<double>(stream.size()) / s : 0; };
  std::printf("receive-path %.0f %.0f %.3f\n", rate(path), rate(alone),
              path > 0 && alone > 0 ? alone / path : 0);
  return 0;
}
