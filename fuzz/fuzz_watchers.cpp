// The received-byte watchers on hostile input: the input translation table, the auto-receive
// scan with auto-receive strings from the input, the phone number detector, the string watch a
// script waits on and the session's watcher chain. Each sees every byte, keeps a bounded line
// and starts at most one download per received line; the string watch reports a string exactly
// when the stream since its last report ends with it. The same bytes through the receive
// pipeline, in reads of changing sizes, reach the watchers as they do one by one; from a UTF-8
// remote side, reads of any sizes give what one read gives.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "core/receive_pipeline.h"
#include "core/session.h"
#include "core/string_watch.h"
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

  // Up to twelve watched strings (the watch keeps ten).
  std::vector<std::string> watched;
  int strings = in.next() % 13;
  for (int i = 0; i < strings; ++i) watched.push_back(in.take(in.next() % 90));
  core::StringWatcher watch;
  watch.setStrings(watched);
  std::string sinceMatch;

  int started = 0;
  std::vector<std::uint8_t> stream;  // the translated bytes
  std::vector<std::size_t> startedAt;
  std::vector<std::pair<std::size_t, std::string>> announced;
  xfer::AutoReceiveScanner scanner([&](int entry) {
    if (entry < 0 || entry >= rows) std::abort();
    ++started;
    startedAt.push_back(stream.size() - 1);
    return 0;
  });
  dialer::NumberDetector detector;
  std::size_t lines = 1, announcements = 0;
  std::string raw;  // the bytes as received
  while (in.more()) {
    std::uint8_t b = in.next();
    raw.push_back(static_cast<char>(b));
    std::uint8_t c = static_cast<std::uint8_t>(keys::inputTable[b] & 0xFF);
    stream.push_back(c);
    if (core::ReceiveFilters(c) != c) std::abort();
    if (scanner.scan(c) != c) std::abort();
    if (scanner.line().size() > 81) std::abort();
    if (auto a = detector.step(c)) {
      announced.emplace_back(stream.size() - 1, a->name + "\n" + a->number);
      ++announcements;
      if (a->name.size() > 80 || a->number.size() > 80) std::abort();
    }
    if (c == '\r' || c == '\n') ++lines;

    sinceMatch.push_back(static_cast<char>(std::toupper(c)));
    int found = watch.step(c);
    int expected = -1;
    for (std::size_t i = 0; i < watch.strings().size() && expected < 0; ++i) {
      const std::string& s = watch.strings()[i];
      if (!s.empty() && sinceMatch.size() >= s.size() &&
          sinceMatch.compare(sinceMatch.size() - s.size(), s.size(), s) == 0)
        expected = static_cast<int>(i);
    }
    if (found != expected) std::abort();
    if (found >= 0) sinceMatch.clear();
  }
  // A download per finished line at most (a line ends at CR, LF or 81 characters).
  if (static_cast<std::size_t>(started) > lines + size / 81) std::abort();

  // The same stream as the receive loop hands it over in runs of whole lines: as far as quiet()
  // allows (and a run's limit), the rest byte by byte; the same downloads and announcements at
  // the same bytes.
  // replay(quiet, run, one): the stream through quiet()/run() where they allow, one(i) for the
  // byte at i otherwise.
  const std::uint8_t* p = stream.data();
  const std::size_t n = stream.size();
  auto replay = [&](auto quiet, auto run, auto one) {
    static constexpr std::size_t kMost[] = {1, 5, 80, 81, 1024};
    for (std::size_t at = 0, step = 0; at < n;) {
      const std::size_t k = quiet(p + at, std::min(kMost[step++ % 5], n - at));
      if (k > n - at) std::abort();
      if (k > 0) {
        run(p + at, k);
        at += k;
      } else {
        one(at++);
      }
    }
  };
  std::size_t startAt = 0;
  std::vector<std::size_t> runStartedAt;
  xfer::AutoReceiveScanner runScanner([&](int) {
    runStartedAt.push_back(startAt);
    return 0;
  });
  replay([&](const std::uint8_t* b, std::size_t k) { return runScanner.quiet(b, k); },
         [&](const std::uint8_t* b, std::size_t k) { runScanner.run(b, k); },
         [&](std::size_t i) {
           startAt = i;
           runScanner.scan(p[i]);
         });
  if (runStartedAt != startedAt || runScanner.line() != scanner.line()) std::abort();
  std::vector<std::pair<std::size_t, std::string>> runAnnounced;
  dialer::NumberDetector runDetector;
  replay([&](const std::uint8_t* b, std::size_t k) { return runDetector.quiet(b, k); },
         [&](const std::uint8_t* b, std::size_t k) { runDetector.run(b, k); },
         [&](std::size_t i) {
           if (auto a = runDetector.step(p[i]))
             runAnnounced.emplace_back(i, a->name + "\n" + a->number);
         });
  if (runAnnounced != announced) std::abort();
  if (announcements > lines) std::abort();

  // The received bytes through a receive pipeline, in reads of the sizes given (cycled), with a
  // watcher that keeps what it is given, the scanner and the detector as the program installs
  // them: what the first watcher got, and where downloads started and numbers were announced.
  // What a starting download hands back is read again after it.
  struct Piped {
    std::string seen;
    std::vector<std::size_t> startedAt;
    std::vector<std::pair<std::size_t, std::string>> announced;
  };
  config::cfg.files.lineFeeds = 0;
  auto throughPipeline = [&raw](bool utf8, std::initializer_list<std::size_t> reads) {
    Piped out;
    xfer::AutoReceiveScanner pipeScanner([&out](int) {
      out.startedAt.push_back(out.seen.size() - 1);
      return 0;
    });
    dialer::NumberDetector pipeDetector;
    auto keep = [&out](const std::uint8_t* b, std::size_t k) {
      out.seen.append(reinterpret_cast<const char*>(b), k);
    };
    std::vector<core::ReceiveWatcher> watchers(3);
    watchers[0].each = [&out](std::uint8_t c) { out.seen.push_back(static_cast<char>(c)); };
    watchers[0].plain = keep;
    watchers[0].run = keep;
    watchers[0].quiet = [](const std::uint8_t*, std::size_t k) { return k; };
    watchers[1].each = [&pipeScanner](std::uint8_t c) { pipeScanner.scan(c); };
    watchers[1].plain = [&pipeScanner](const std::uint8_t* b, std::size_t k) {
      pipeScanner.scanPlain(b, k);
    };
    watchers[1].room = [&pipeScanner] { return pipeScanner.room(); };
    watchers[1].newRead = [&pipeScanner] { pipeScanner.settingsChanged(); };
    watchers[1].quiet = [&pipeScanner](const std::uint8_t* b, std::size_t k) {
      return pipeScanner.quiet(b, k);
    };
    watchers[1].run = [&pipeScanner](const std::uint8_t* b, std::size_t k) {
      pipeScanner.run(b, k);
    };
    watchers[2].each = [&out, &pipeDetector](std::uint8_t c) {
      if (auto a = pipeDetector.step(c))
        out.announced.emplace_back(out.seen.size() - 1, a->name + "\n" + a->number);
    };
    watchers[2].plain = [&pipeDetector](const std::uint8_t* b, std::size_t k) {
      pipeDetector.stepPlain(b, k);
    };
    watchers[2].quiet = [&pipeDetector](const std::uint8_t* b, std::size_t k) {
      return pipeDetector.quiet(b, k);
    };
    watchers[2].run = [&pipeDetector](const std::uint8_t* b, std::size_t k) {
      pipeDetector.run(b, k);
    };
    std::string handedBack;
    core::ReceiveSinks sinks;
    sinks.watchers = &watchers;
    sinks.input = &keys::inputTable;
    sinks.utf8 = [utf8] { return utf8; };
    sinks.handBack = [&handedBack](const std::uint8_t* b, std::size_t k) {
      handedBack.assign(reinterpret_cast<const char*>(b), k);
    };
    core::ReceivePipeline pipeline(std::move(sinks));
    std::string rest = raw;
    for (std::size_t r = 0; !rest.empty(); ++r) {
      const std::size_t k = std::min(reads.begin()[r % reads.size()], rest.size());
      handedBack.clear();
      pipeline.feed(reinterpret_cast<const std::uint8_t*>(rest.data()), k);
      if (handedBack.size() > k) std::abort();
      rest = handedBack + rest.substr(k);
    }
    return out;
  };
  const Piped piped = throughPipeline(false, {1, 7, 81, 4096, 3});
  if (piped.seen != std::string(stream.begin(), stream.end())) std::abort();
  if (piped.startedAt != startedAt || piped.announced != announced) std::abort();
  for (int lineFeeds : {0, 1}) {
    config::cfg.files.lineFeeds = static_cast<std::uint16_t>(lineFeeds);
    const Piped whole = throughPipeline(true, {raw.size() + 1});
    const Piped pieces = throughPipeline(true, {2, 1, 5, 64});
    if (pieces.seen != whole.seen || pieces.startedAt != whole.startedAt ||
        pieces.announced != whole.announced)
      std::abort();
  }
  return 0;
}
