// The receive pipeline: bytes read from the connection through the input translation table and
// the received-byte watchers in their order, then on to the emulation a run at a time. It knows
// nothing of threads, ports or the console: the display thread owns one and hands it what it
// reads; a test builds one on sinks of its own and feeds it bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "emul/charset.h"
#include "keys/xlate.h"

namespace emul {
class EmulationDriver;
}

namespace core {

// One watcher of the received stream. A watcher does nothing while its owner is idle and must
// not keep the byte.
struct ReceiveWatcher {
  // Takes one byte.
  std::function<void(std::uint8_t c)> each;
  // Optional: takes n bytes at once, none of them CR or LF and none able to make the watcher
  // act (start a download, ask a question); with it, ordinary text reaches the watcher in runs.
  std::function<void(const std::uint8_t* bytes, std::size_t n)> plain;
  // Optional beside plain: how many more such bytes it can take before one might make it act
  // (without it: any number).
  std::function<std::size_t()> room;
  // Optional: the watcher is called only while this flag is set (idle, it costs nothing).
  const std::atomic<bool>* active = nullptr;
  // Optional: called before the bytes of each read, active or not (a watcher that keeps what it
  // looks for in the settings takes it again: a change shows from the next read on).
  std::function<void()> newRead;
  // Optional, the two together: how many of the n bytes that follow (CR and LF among them) the
  // watcher can take without any of them making it act (looking changes nothing), and the
  // taking of such bytes. While every active watcher has them, text reaches the watchers in runs
  // of whole lines; a byte that might make one act still goes to each watcher alone.
  std::function<std::size_t(const std::uint8_t* bytes, std::size_t n)> quiet;
  std::function<void(const std::uint8_t* bytes, std::size_t n)> run;
};

// What a pipeline reads from and hands on to. Each may be left empty: no watchers, no
// translation, a remote side in code page 437, no emulation, nowhere to hand bytes back.
struct ReceiveSinks {
  // The watchers in the order they see a byte; the list may change between reads.
  const std::vector<ReceiveWatcher>* watchers = nullptr;
  // The input translation table, as it is at the start of each read.
  const keys::XlateTable* input = nullptr;
  // Asked at the start of each read: the remote side speaks UTF-8 (its text is decoded into
  // code page 437 cells before the translation).
  std::function<bool()> utf8;
  // Asked for each run: the emulation that shows it.
  std::function<emul::EmulationDriver*()> emulation;
  // Takes the bytes of a read the pipeline gives back unhandled, in order (the receive buffer,
  // to be read again).
  std::function<void(const std::uint8_t* bytes, std::size_t n)> handBack;
};

class ReceivePipeline {
 public:
  explicit ReceivePipeline(ReceiveSinks sinks);
  ReceivePipeline(const ReceivePipeline&) = delete;
  ReceivePipeline& operator=(const ReceivePipeline&) = delete;

  // One read, all of it (unless a watcher takes the line over meanwhile). Bytes split across
  // reads come out as they would in one: a UTF-8 sequence goes on in the next read.
  void feed(const std::uint8_t* bytes, std::size_t n);

  // The same in steps, for a reader that may stop between them. startRead tells the watchers a
  // read begins and takes the remote character set and the input table for the whole read;
  // take handles up to `most` of its bytes and shows them; left is how many are neither
  // handled nor handed back. The bytes must stay in place until the read is done.
  void startRead(const std::uint8_t* bytes, std::size_t n);
  void take(std::size_t most);
  std::size_t left() const { return static_cast<std::size_t>(end_ - next_); }
  // Gives the bytes of the read not yet handled to the handBack sink; an unfinished UTF-8
  // sequence waits for the rest of its bytes.
  void handBackRest();

  // For a watcher that takes the line over (a download starts): what the watchers have seen is
  // shown first, the rest of the read goes back for the protocol to read, and an unfinished
  // UTF-8 sequence is forgotten. What the protocol leaves after its end is then a new read.
  void handOverLine();
  // Shows what the watchers have seen and the emulation has not (before anything else draws).
  void show();

  // The pipeline handling bytes on the calling thread (a watcher it called is asking), if any.
  static ReceivePipeline* running();

 private:
  // Bytes the watchers have seen and the emulation has not yet: the emulation takes them a run
  // at a time (plain text then goes to the screen a row at a time). Ordinary text (no CR or LF)
  // goes to the watchers in runs too: a byte is taken as plain while the watchers have room
  // for it, and the plain bytes are handed to them before anything else happens (the next
  // byte of another kind, the emulation's turn). While the input table changes no byte, a byte
  // and its translation are one: only raw is kept.
  struct WatchedRun {
    static constexpr std::size_t kSize = 2048;
    std::uint8_t raw[kSize];
    std::uint8_t translatedBytes[kSize];
    std::size_t n = 0;
    std::size_t plainFrom = 0;  // translated()[plainFrom..n) the watchers have not seen yet
    std::size_t room = 0;       // plain bytes the watchers take before one of them might act
    bool identity = false;      // raw is the translation too (set while the run is empty)
    std::uint8_t* translated() { return identity ? raw : translatedBytes; }
  };

  std::uint8_t translate(std::uint8_t b) const {
    return static_cast<std::uint8_t>((*input_)[b] & 0xFF);
  }
  void handle(const std::uint8_t* until);
  void watchOne(std::uint8_t b);
  void queueWatched(std::uint8_t raw, std::uint8_t translated);
  void givePlainToWatchers();

  // The watchers, in their order.
  void watchersEach(std::uint8_t c);
  void watchersTakePlain(const std::uint8_t* bytes, std::size_t n);
  void watchersNewRead();
  std::size_t watchersQuiet(const std::uint8_t* bytes, std::size_t n);
  void watchersTakeRun(const std::uint8_t* bytes, std::size_t n);
  std::size_t watchersRoom();

  ReceiveSinks sinks_;
  const std::vector<ReceiveWatcher>* watchers_;
  const keys::XlateTable* input_;
  // The read being handled: the bytes not yet taken, and what holds for all of them.
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool utf8_ = false;
  bool identity_ = true;
  emul::Utf8Decoder utf8In_;
  WatchedRun watched_;
};

}  // namespace core
