#include "core/receive_pipeline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "core/line_end.h"
#include "emul/driver.h"

namespace core {

namespace {

// The pipeline handling bytes on this thread: a watcher it calls may ask it to show what came
// before or to hand the line over.
thread_local ReceivePipeline* runningHere = nullptr;

// Sets runningHere for the time of one step, and puts back the one before (a watcher may feed
// a pipeline of its own).
class RunningHere {
 public:
  explicit RunningHere(ReceivePipeline* p) : before_(runningHere) { runningHere = p; }
  ~RunningHere() { runningHere = before_; }
  RunningHere(const RunningHere&) = delete;
  RunningHere& operator=(const RunningHere&) = delete;

 private:
  ReceivePipeline* before_;
};

const std::vector<ReceiveWatcher>& noWatchers() {
  static const std::vector<ReceiveWatcher> none;
  return none;
}

const keys::XlateTable& noTranslation() {
  static const keys::XlateTable identity = keys::identityTable();
  return identity;
}

// How many of the n bytes at p are their own cell in UTF-8 (below 0x80); sixteen at a time
// where the processor compares vectors.
std::size_t ownCells(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// How many of the n bytes at p come before the first CR, LF or (with high) byte from 0x80 up.
std::size_t plainLength(const std::uint8_t* p, std::size_t n, bool high) {
  const auto k = static_cast<std::size_t>(findLineEnd(p, p + n) - p);
  return high ? ownCells(p, k) : k;
}

}  // namespace

ReceivePipeline::ReceivePipeline(ReceiveSinks sinks)
    : sinks_(std::move(sinks)),
      watchers_(sinks_.watchers ? sinks_.watchers : &noWatchers()),
      input_(sinks_.input ? sinks_.input : &noTranslation()) {}

ReceivePipeline* ReceivePipeline::running() {
  return runningHere;
}

void ReceivePipeline::feed(const std::uint8_t* bytes, std::size_t n) {
  startRead(bytes, n);
  take(n);
  next_ = end_ = nullptr;
}

void ReceivePipeline::startRead(const std::uint8_t* bytes, std::size_t n) {
  next_ = bytes;
  end_ = bytes + n;
  watchersNewRead();
  utf8_ = sinks_.utf8 && sinks_.utf8();
  identity_ = keys::isIdentity(*input_);
}

void ReceivePipeline::take(std::size_t most) {
  if (next_ >= end_) return;
  RunningHere here(this);
  handle(most < left() ? next_ + most : end_);
}

void ReceivePipeline::handBackRest() {
  const std::uint8_t* from = next_;
  const std::size_t n = left();
  next_ = end_ = nullptr;
  if (n > 0 && sinks_.handBack) sinks_.handBack(from, n);
}

void ReceivePipeline::handOverLine() {
  show();
  handBackRest();
  utf8In_.reset();
}

void ReceivePipeline::givePlainToWatchers() {
  if (watched_.plainFrom < watched_.n)
    watchersTakePlain(watched_.translated() + watched_.plainFrom, watched_.n - watched_.plainFrom);
  watched_.plainFrom = watched_.n;
}

void ReceivePipeline::show() {
  givePlainToWatchers();
  if (watched_.n == 0) return;
  const std::size_t n = watched_.n;
  watched_.n = 0;
  watched_.plainFrom = 0;
  if (sinks_.emulation) {
    if (emul::EmulationDriver* d = sinks_.emulation())
      d->receiveRun(watched_.raw, watched_.translated(), n);
  }
}

// A byte every watcher has seen.
void ReceivePipeline::queueWatched(std::uint8_t raw, std::uint8_t translated) {
  if (watched_.n == WatchedRun::kSize) show();
  watched_.raw[watched_.n] = raw;
  watched_.translated()[watched_.n] = translated;
  ++watched_.n;
  watched_.plainFrom = watched_.n;
}

// Input translation and the watchers for one byte; the emulation gets it with the run.
void ReceivePipeline::watchOne(std::uint8_t b) {
  const std::uint8_t t = translate(b);
  if (t != 13 && t != 10 && watched_.room > 0 && watched_.n < WatchedRun::kSize) {
    watched_.raw[watched_.n] = b;
    watched_.translated()[watched_.n] = t;
    ++watched_.n;
    --watched_.room;
    return;
  }
  givePlainToWatchers();
  watchersEach(t);
  queueWatched(b, t);
  if (t == 13 && config::cfg.files.lineFeeds) {
    // The extra LF after a CR, as if it had been received.
    const std::uint8_t lf = translate(10);
    watchersEach(lf);
    queueWatched(10, lf);
  }
  watched_.room = watchersRoom();
}

// The bytes of the read up to `until` through the input translation, the watchers and the
// emulation; a watcher may hand the rest over meanwhile (the read then ends).
void ReceivePipeline::handle(const std::uint8_t* until) {
  // Bytes that are their own cell (all of them; with UTF-8 those below 0x80 between sequences).
  const bool utf8 = utf8_;
  const std::uint8_t multiByte = utf8 ? 0x80 : 0;
  // The run starts with the input table of this read: identity or not.
  if (watched_.n == 0) watched_.identity = identity_;
  while (next_ < end_ && next_ < until) {
    if (watched_.identity && (!utf8 || utf8In_.idle())) {
      // Whole lines, when every active watcher takes them in runs: as far as none of them
      // might act, short of a byte that is not its own cell or a CR that brings an LF.
      std::size_t limit =
          std::min(static_cast<std::size_t>(until - next_), WatchedRun::kSize - watched_.n);
      if (utf8) limit = ownCells(next_, limit);
      if (config::cfg.files.lineFeeds) {
        if (const void* cr = std::memchr(next_, 13, limit))
          limit = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - next_);
      }
      std::size_t k = 0;
      if (limit > 0) {
        // The watchers judge the run with every byte before it taken (a cell decoded from
        // UTF-8 may wait as plain text).
        givePlainToWatchers();
        k = watchersQuiet(next_, limit);
      }
      if (k > 0) {
        std::memcpy(watched_.raw + watched_.n, next_, k);
        watchersTakeRun(next_, k);
        watched_.n += k;
        watched_.plainFrom = watched_.n;
        watched_.room = watchersRoom();
        next_ += k;
        continue;
      }
    }
    if (!utf8 || utf8In_.idle()) {
      // The plain text that follows in one pass (watchOne's first case).
      const std::size_t limit = std::min(
          {static_cast<std::size_t>(until - next_), watched_.room, WatchedRun::kSize - watched_.n});
      const std::uint8_t* p = next_;
      std::uint8_t* raw = watched_.raw + watched_.n;
      if (watched_.identity) {
        const std::size_t k = plainLength(p, limit, utf8);
        std::memcpy(raw, p, k);
        p += k;
      } else {
        std::uint8_t* translated = watched_.translatedBytes + watched_.n;
        const std::uint8_t* stop = p + limit;
        for (; p < stop; ++p) {
          if ((*p & multiByte) != 0) break;
          const std::uint8_t t = translate(*p);
          if (t == 13 || t == 10) break;
          *raw++ = *p;
          *translated++ = t;
        }
      }
      const auto k = static_cast<std::size_t>(p - next_);
      watched_.n += k;
      watched_.room -= k;
      next_ = p;
      if (next_ >= until) break;
    }
    // The byte that ended it, one by one.
    const std::uint8_t b = *next_++;
    if (!utf8) {
      watchOne(b);
      continue;
    }
    std::uint8_t cells[2];
    const int k = utf8In_.feed(b, cells);
    for (int i = 0; i < k; ++i) watchOne(cells[i]);
  }
  show();
}

// One byte to every active watcher, in their order.
void ReceivePipeline::watchersEach(std::uint8_t c) {
  for (const auto& w : *watchers_)
    if (!w.active || w.active->load(std::memory_order_relaxed)) w.each(c);
}

// Plain text to every active watcher, in their order.
void ReceivePipeline::watchersTakePlain(const std::uint8_t* bytes, std::size_t n) {
  for (const auto& w : *watchers_) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (w.plain) {
      w.plain(bytes, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) w.each(bytes[i]);
    }
  }
}

// A read begins: the watchers that keep settings take them again.
void ReceivePipeline::watchersNewRead() {
  for (const auto& w : *watchers_)
    if (w.newRead) w.newRead();
}

// How many of the n bytes every active watcher takes in a run without acting; 0 while one
// cannot take runs.
std::size_t ReceivePipeline::watchersQuiet(const std::uint8_t* bytes, std::size_t n) {
  for (const auto& w : *watchers_) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (!w.quiet || !w.run) return 0;
    n = std::min(n, w.quiet(bytes, n));
    if (n == 0) return 0;
  }
  return n;
}

// A run every active watcher said it takes, to each in their order (one that became active
// since it was asked takes the bytes one by one).
void ReceivePipeline::watchersTakeRun(const std::uint8_t* bytes, std::size_t n) {
  for (const auto& w : *watchers_) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (w.run) {
      w.run(bytes, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) w.each(bytes[i]);
    }
  }
}

// How much plain text the watchers take before one of them might act; 0 while a watcher that
// cannot take plain text is active.
std::size_t ReceivePipeline::watchersRoom() {
  std::size_t room = SIZE_MAX;
  for (const auto& w : *watchers_) {
    if (w.active && !w.active->load(std::memory_order_relaxed)) continue;
    if (!w.plain) return 0;
    if (w.room) room = std::min(room, w.room());
  }
  return room;
}

}  // namespace core
