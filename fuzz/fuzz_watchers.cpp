// The received-byte watchers on hostile input: the input translation table, the auto-receive
// scan with auto-receive strings from the input, the phone number detector and the session's
// watcher chain. Each sees every byte, keeps a bounded line and starts at most one download
// per received line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "core/session.h"
#include "dialer/number_detect.h"
#include "keys/xlate.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ui/terminal_screen.h"
#include "xfer/protocols.h"
#include "xfer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::FakeClock clock(1700000000, platform::Millis(0));
  static platform::Console console;
  static const bool ready = [] {
    platform::setClock(&clock);
    platform::setConsole(&console);
    ui::terminalScreen().Create(25);
    return true;
  }();
  (void)ready;
  qxfuzz::InputReader in{data, size};

  // Up to four auto-receive strings, and a few remapped bytes of the input translation.
  config::setDefaults(config::cfg);
  int rows = in.next() % 5;
  for (int i = 0; i < rows; ++i) {
    config::setFieldText(config::cfg.protocols[i].name, "P" + std::to_string(i));
    config::setFieldText(config::cfg.protocols[i].autoReceive, in.take(in.next() % 12));
  }
  keys::inputTable = keys::identityTable();
  int remaps = in.next() % 8;
  for (int i = 0; i < remaps; ++i) {
    std::uint8_t from = in.next();
    keys::inputTable[from] = in.next();
  }

  int started = 0;
  xfer::AutoReceiveScanner scanner([&](int entry) {
    if (entry < 0 || entry >= rows) std::abort();
    ++started;
    return 0;
  });
  dialer::NumberDetector detector;
  std::size_t lines = 1, announcements = 0;
  while (in.more()) {
    std::uint8_t b = in.next();
    std::uint8_t c = static_cast<std::uint8_t>(keys::inputTable[b] & 0xFF);
    if (core::ReceiveFilters(c) != c) std::abort();
    if (scanner.scan(c) != c) std::abort();
    if (scanner.line().size() > 81) std::abort();
    if (auto a = detector.step(c)) {
      ++announcements;
      if (a->name.size() > 80 || a->number.size() > 80) std::abort();
    }
    if (c == '\r' || c == '\n') ++lines;
  }
  // A download per finished line at most (a line ends at CR, LF or 81 characters).
  if (static_cast<std::size_t>(started) > lines + size / 81) std::abort();
  if (announcements > lines) std::abort();
  return 0;
}
