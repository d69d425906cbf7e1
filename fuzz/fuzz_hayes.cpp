// The built-in modem's command interpreter fed anything the terminal side may send, with time
// passing between pieces: it never asks for a program to be run, and its replies stay bounded
// (by the bytes typed, and by a command line's worth for each A/).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/hayes_modem.h"
#include "platform/netmodem.h"

namespace {

struct Line : comm::ModemLine {
  void dial(const std::string& address, int) override {
    platform::NetAddress a;
    if (!platform::parseNetAddress(address, &a) || a.kind == platform::NetKind::Exec) std::abort();
    ++dials;
  }
  void cancelDial() override {}
  void hangUp() override {}
  void send(const std::uint8_t*, std::size_t n) override { sent += n; }
  int dials = 0;
  std::size_t sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Line line;
  comm::HayesModem modem(line);
  platform::TimePoint now{};
  std::size_t in = 0, repeats = 0;
  std::uint8_t previous = 0;
  // Bytes 0xF0..0xFF are turned into events (time passing, dial outcomes, carrier loss); the
  // rest is typed.
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t b = data[i];
    if (b >= 0xF0) {
      switch (b & 0x0F) {
        case 0:
          now += platform::Millis(1100);
          break;
        case 1:
          now += platform::Millis(60000);
          break;
        case 2:
          modem.dialDone(comm::DialOutcome::Connected, now);
          break;
        case 3:
          modem.dialDone(comm::DialOutcome::Busy, now);
          break;
        case 4:
          modem.carrierLost();
          break;
        case 5:
          modem.dtrDropped();
          break;
        default:
          now += platform::Millis(b & 0x0F);
          break;
      }
      modem.tick(now);
      continue;
    }
    modem.fromTerminal(&b, 1, now);
    ++in;
    // A/ runs the whole last command line again: up to a line's worth of replies (ATIII...
    // answers each I with its line) for two bytes typed.
    if ((previous | 0x20) == 'a' && b == '/') ++repeats;
    previous = b;
    if (modem.output().size() > 64 + 300 * (in + 1) + comm::HayesModem::kMaxCommand * 48 * repeats)
      std::abort();
  }
  return 0;
}
