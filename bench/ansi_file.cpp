// The ANSI emulation alone on a file of remote output: a terminal screen with a line recorder
// and scroll-back, fed in runs of 4 KiB (the emulation's fastest way in), timed in this thread's
// CPU; then the same fed byte by byte.
// bench/display.sh compares the display path of the running program with it.
//   bench_ansi_file FILE  ->  "ansi-alone BYTES_PER_CPU_SECOND_IN_RUNS
//   BYTES_PER_CPU_SECOND_BYTEWISE"
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/ansi_alone.h"
#include "config/config_record.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("bench_ansi_file FILE: run by bench/display.sh on its output file\n");
    return 0;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  config::cfg.files.scrollBack = 1;
  config::cfg.colours.termFg = 7;
  bench::AnsiAlone alone;
  emul::EmulationDriver& d = alone.driver();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  double start = bench::threadCpuSeconds();
  for (std::size_t i = 0; i < stream.size(); i += 4096)
    d.receiveRun(bytes + i, bytes + i, std::min<std::size_t>(4096, stream.size() - i));
  const double inRuns = bench::threadCpuSeconds() - start;
  // The same fed one byte at a time, for comparison.
  start = bench::threadCpuSeconds();
  for (std::size_t i = 0; i < stream.size(); ++i) d.receiveByte(bytes[i], bytes[i]);
  const double byteByByte = bench::threadCpuSeconds() - start;
  std::printf("ansi-alone %.0f %.0f\n", static_cast<double>(stream.size()) / inRuns,
              static_cast<double>(stream.size()) / byteByByte);
  return 0;
}
