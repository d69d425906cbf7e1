// What the scroll-back costs on a long session: the same remote text (lines of words with
// colour changes) goes through the ANSI emulation, the line recorder and the scroll-back with
// the scroll-back off and on, in alternating rounds timed in CPU time of the feeding thread (so
// other work on the machine counts against neither), and the resident memory is read after each.
//   bench_scrollback_bench [MiB]   (2048 by default, fed as rounds of a 64 MiB stream)
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "config/config_record.h"
#include "emul/driver.h"
#include "record/line_recorder.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"

namespace {

std::string makeStream(std::size_t size) {
  std::uint32_t seed = 4242;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  static const char* words[] = {"the",  "quick", "brown",   "fox",  "jumps",   "over",
                                "lazy", "dog",   "message", "area", "files",   "download",
                                "BBS",  "node",  "sysop",   "echo", "welcome", "press"};
  std::string s;
  s.reserve(size + 256);
  while (s.size() < size) {
    if (next(8) == 0) {
      s += "\x1b[";
      s += std::to_string(next(2));
      s += ';';
      s += std::to_string(30 + next(8));
      s += 'm';
    }
    int n = 3 + static_cast<int>(next(12));
    for (int i = 0; i < n; ++i) {
      s += words[next(18)];
      s += ' ';
    }
    s += "\r\n";
  }
  return s;
}

// Resident and peak resident memory of this process, in KiB.
std::pair<long, long> residentKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long rss = 0, hwm = 0;
  while (in >> key) {
    if (key == "VmRSS:") in >> rss;
    if (key == "VmHWM:") in >> hwm;
  }
  return {rss, hwm};
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Session {
  ui::TerminalScreen screen;
  record::ScrollBack scrollBack;
  std::unique_ptr<record::LineRecorder> recorder;
  std::unique_ptr<emul::EmulationSet> set;
  emul::EmulationContext ctx;

  explicit Session(bool on) {
    config::cfg.files.scrollBack = on ? 1 : 0;
    screen.Create(25);
    if (on) scrollBack.Enable();
    if (const char* env = std::getenv("QX_SCROLLBACK_LINES")) scrollBack.setLimit(std::stoul(env));
    recorder = std::make_unique<record::LineRecorder>(&scrollBack);
    ctx.screen = &screen;
    ctx.recorder = recorder.get();
    set = std::make_unique<emul::EmulationSet>(ctx);
    set->select(emul::kAnsi);
  }
  double feed(const std::string& stream, std::size_t rounds) {
    const double t0 = cpuSeconds();
    emul::EmulationDriver& d = *set->current();
    for (std::size_t r = 0; r < rounds; ++r)
      for (char c : stream) {
        auto b = static_cast<std::uint8_t>(c);
        d.receiveByte(b, b);
      }
    return cpuSeconds() - t0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t total = (argc > 1 ? std::stoul(argv[1]) : 2048u) << 20;
  config::cfg.colours.termFg = 7;
  const std::string stream = makeStream(64u << 20);
  const std::size_t rounds = std::max<std::size_t>(1, total / stream.size());
  const double mib = static_cast<double>(stream.size()) * rounds / (1 << 20);
  std::printf("remote text: %.0f MiB per session, scroll-back limit %zu lines\n", mib,
              record::ScrollBack::kDefaultLimit);

  const long base = residentKiB().first;
  double offSeconds = 1e30, onSeconds = 1e30;
  long onRss = 0, lines = 0;
  // Alternating rounds, the best of each kept, so drift of the machine hits both alike.
  for (int round = 0; round < 3; ++round) {
    {
      Session off(false);
      offSeconds = std::min(offSeconds, off.feed(stream, rounds));
    }
    {
      Session on(true);
      onSeconds = std::min(onSeconds, on.feed(stream, rounds));
      onRss = std::max(onRss, residentKiB().first);
      lines = static_cast<long>(on.scrollBack.lines().size());
    }
  }
  std::printf("scroll-back off: %8.1f MiB/s of CPU time\n", mib / offSeconds);
  std::printf("scroll-back on:  %8.1f MiB/s   %.3f of the rate with it off\n", mib / onSeconds,
              offSeconds / onSeconds);
  std::printf(
      "resident memory: %ld KiB before, %ld KiB with a full scroll-back (%ld lines), "
      "peak %ld KiB\n",
      base, onRss, lines, residentKiB().second);
  return 0;
}
