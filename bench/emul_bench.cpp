// Throughput of the emulations on a typical remote-side stream (text lines, colour changes,
// cursor moves, erases, scrolling), each drawing into a terminal screen of its own with a line
// recorder and scroll-back, next to libvterm fed the same stream in the same run. Each emulation
// is measured fed a byte at a time and fed in 4 KiB runs (as the session's receive loop feeds
// it); both figures are printed with their ratio to libvterm, which takes the same 4 KiB reads.
//
// libvterm is loaded at run time (libvterm.so.0), so the benchmark builds without it; when it
// is missing the ratios are left out.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "config/config_record.h"
#include "emul/driver.h"
#include "platform/console.h"
#include "record/line_recorder.h"
#include "record/scrollback.h"
#include "ui/terminal_screen.h"

namespace {

// A deterministic stream of about size bytes.
std::string makeStream(std::size_t size) {
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  static const char* words[] = {"the",   "quick",   "brown", "fox",   "jumps",    "over",    "lazy",
                                "dog",   "message", "area",  "files", "download", "BBS",     "node",
                                "sysop", "welcome", "press", "enter", "to",       "continue"};
  std::string s;
  s.reserve(size + 256);
  while (s.size() < size) {
    switch (next(20)) {
      case 0:  // colour change
        s += "\x1b[" + std::to_string(next(2)) + ";" + std::to_string(30 + next(8)) + ";" +
             std::to_string(40 + next(8)) + "m";
        break;
      case 1:  // back to normal
        s += "\x1b[0m";
        break;
      case 2:  // cursor position
        s += "\x1b[" + std::to_string(1 + next(24)) + ";" + std::to_string(1 + next(80)) + "H";
        break;
      case 3:  // erase to end of line
        s += "\x1b[K";
        break;
      case 4:  // relative moves
        s += "\x1b[" + std::to_string(1 + next(5)) + "ABCD"[next(4)];
        break;
      case 5:
        if (next(50) == 0) s += "\x1b[2J";  // now and then a clear screen
        break;
      default: {  // a line of text, then CR LF (scrolling at the bottom)
        int n = 3 + static_cast<int>(next(10));
        for (int i = 0; i < n; ++i) {
          s += words[next(20)];
          s += ' ';
        }
        s += "\r\n";
        break;
      }
    }
  }
  return s;
}

// The best of three runs of f; setup runs before each and is not timed.
double secondsFor(const std::function<void()>& setup, const std::function<void()>& f) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    setup();
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// libvterm through dlopen.
struct VTermApi {
  void* lib = nullptr;
  void* (*vtermNew)(int, int) = nullptr;
  void (*vtermFree)(void*) = nullptr;
  void (*setUtf8)(void*, int) = nullptr;
  std::size_t (*inputWrite)(void*, const char*, std::size_t) = nullptr;
  void* (*obtainScreen)(void*) = nullptr;
  void (*screenReset)(void*, int) = nullptr;

  bool load() {
    lib = dlopen("libvterm.so.0", RTLD_NOW);
    if (!lib) return false;
    auto sym = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    return sym(vtermNew, "vterm_new") && sym(vtermFree, "vterm_free") &&
           sym(setUtf8, "vterm_set_utf8") && sym(inputWrite, "vterm_input_write") &&
           sym(obtainScreen, "vterm_obtain_screen") && sym(screenReset, "vterm_screen_reset");
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t size = argc > 1 ? std::stoul(argv[1]) : (16u << 20);
  const std::string stream = makeStream(size);
  const double mb = static_cast<double>(stream.size()) / (1 << 20);
  std::printf("stream: %.1f MiB\n", mb);

  double vtermSeconds = 0;
  VTermApi vt;
  if (vt.load()) {
    void* term = nullptr;
    auto setup = [&] {
      if (term) vt.vtermFree(term);
      term = vt.vtermNew(25, 80);
      vt.setUtf8(term, 0);
      vt.screenReset(vt.obtainScreen(term), 1);
    };
    // In 4 KiB reads, as bytes come from a port.
    vtermSeconds = secondsFor(setup, [&] {
      for (std::size_t at = 0; at < stream.size(); at += 4096)
        vt.inputWrite(term, stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
    });
    vt.vtermFree(term);
    std::printf("%-10s %8.1f MiB/s\n", "libvterm", mb / vtermSeconds);
  } else {
    std::printf("libvterm.so.0 not found: no ratios\n");
  }

  config::cfg.files.scrollBack = 1;
  config::cfg.colours.termFg = 7;
  for (int number : {emul::kTty, emul::kAnsi, emul::kOs2You, emul::kVt102, emul::kAvatar}) {
    std::unique_ptr<ui::TerminalScreen> screen;
    std::unique_ptr<record::ScrollBack> scrollBack;
    std::unique_ptr<record::LineRecorder> recorder;
    std::unique_ptr<emul::EmulationSet> set;
    emul::EmulationContext ctx;
    auto setup = [&] {
      set.reset();
      screen = std::make_unique<ui::TerminalScreen>();
      screen->Create(25);
      scrollBack = std::make_unique<record::ScrollBack>();
      scrollBack->Enable();
      recorder = std::make_unique<record::LineRecorder>(scrollBack.get());
      ctx.screen = screen.get();
      ctx.recorder = recorder.get();
      set = std::make_unique<emul::EmulationSet>(ctx);
      set->select(number);
    };
    // Byte at a time, as the emulations were first driven.
    const double byteSeconds = secondsFor(setup, [&] {
      emul::EmulationDriver& d = *set->current();
      for (char c : stream) {
        auto b = static_cast<std::uint8_t>(c);
        d.receiveByte(b, b);
      }
    });
    // In runs of up to 4 KiB, as the session's receive loop hands them over (what users get).
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
    const double runSeconds = secondsFor(setup, [&] {
      emul::EmulationDriver& d = *set->current();
      for (std::size_t at = 0; at < stream.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, stream.size() - at);
        d.receiveRun(bytes + at, bytes + at, n);
      }
    });
    std::printf("%-10s bytes %8.1f MiB/s", emul::emulationNames[number], mb / byteSeconds);
    if (vtermSeconds > 0) std::printf(" (%.2fx libvterm)", vtermSeconds / byteSeconds);
    std::printf("   runs %8.1f MiB/s", mb / runSeconds);
    if (vtermSeconds > 0) std::printf(" (%.2fx libvterm)", vtermSeconds / runSeconds);
    std::printf("\n");
  }
  return 0;
}
