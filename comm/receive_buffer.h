// The bytes received from the port and not yet consumed: an unbounded list of chunks, each
// exactly as large as one read from the device, filled by the port poll thread (which wakes
// when the device has data) and by readers that poll when they find it empty. Nothing is
// ever dropped. Also keeps the received-byte count for the throughput rates.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "comm/receive_source.h"
#include "platform/clock.h"
#include "platform/port_wait.h"

namespace comm {

class ReceiveBuffer {
 public:
  // A paced source is not read while the buffer holds more than kPauseAbove bytes, and is
  // read again once the consumer has taken it below kResumeBelow. One read takes at most
  // kMaxRead bytes.
  static constexpr long kPauseAbove = 4L << 20;
  static constexpr long kResumeBelow = 1L << 20;
  static constexpr long kMaxRead = 1L << 20;

  // The buffer reads from source, and registers for its open/close notices.
  explicit ReceiveBuffer(ReceiveSource& source);
  ~ReceiveBuffer();
  ReceiveBuffer(const ReceiveBuffer&) = delete;
  ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

  // Moves what the device holds into the buffer as one chunk. Gives up when another poll
  // does not finish within 5 ms.
  void Poll();
  // Waits until a byte is held and takes it.
  int ReadByte();
  // Takes a byte, waiting at most timeout; -1 when none came in time.
  int ReadByte(platform::Millis timeout);
  // Takes up to max bytes without waiting; 0 when empty.
  int Read(std::uint8_t* dst, int max);
  // Puts n bytes back in front of what is held, to be read next (a reader that took more than
  // it used hands the rest back).
  void Unread(const std::uint8_t* src, std::size_t n);
  // True while the poll thread holds off a paced source because the buffer is full.
  bool ReadingPaused() const { return paused_; }
  // Bytes held, without polling.
  long Count() const { return count_; }
  // Bytes held, polling first when there are none.
  long CountPolled();
  // Bytes held; when there are none the device is polled only if the poll thread is not
  // watching it (while it watches, data wakes it and it fills the buffer by itself).
  long CountWaiting();
  // Waits at most timeout for a byte to be held (polling first); true when one is. A hang-up
  // noticed by the poll thread ends the wait at once (false).
  bool WaitForData(platform::Millis timeout);

  // Throughput: counters back to 0 (also the port's sent count) and the clock restarted.
  void ResetThroughput();
  // Bytes per second received (or sent) since the reset beyond base; 0 in the first second.
  long ReceiveRate(long base);
  long SendRate(long base);
  std::uint64_t Received() const { return received_; }

  // The port poll thread: started once, suspended while an external program owns the port.
  void StartPortPoll();
  void StopPortPoll();
  // Returns when the thread no longer touches the port.
  void SuspendPortPoll();
  void ResumePortPoll();
  bool PortPollRunning() const { return thread_.joinable(); }

  // Chunks in the list (for tests of the chunk invariant).
  std::size_t ChunkCount() const;

 private:
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    std::unique_ptr<Chunk> next;
  };

  void append(std::unique_ptr<std::uint8_t[]> data, std::size_t n);
  // Takes up to max bytes; the chunks that were used up are handed back in freed to be
  // destroyed outside the lock.
  std::size_t take(std::uint8_t* dst, std::size_t max, std::unique_ptr<Chunk>& freed);
  void threadMain();

  ReceiveSource& source_;

  // The list lock: append by the poller, unlink by the consumer, and the data signal.
  mutable std::mutex listMutex_;
  std::condition_variable dataCv_;
  std::unique_ptr<Chunk> head_;
  Chunk* tail_ = nullptr;
  std::size_t readOffset_ = 0;
  std::atomic<long> count_{0};
  std::atomic<unsigned> hangUps_{0};  // hang-ups the poll thread has seen, to end waits

  // One poll at a time.
  std::mutex pollMutex_;
  std::condition_variable pollCv_;
  bool polling_ = false;

  // Throughput.
  std::mutex rateMutex_;
  std::atomic<std::uint64_t> received_{0};
  platform::TimePoint throughputStart_{};

  // The poll thread.
  std::thread thread_;
  platform::PortWaiter waiter_;
  std::mutex threadMutex_;
  std::condition_variable threadCv_;
  bool stop_ = false;
  bool suspendRequested_ = false;
  bool threadIdle_ = false;
  std::atomic<bool> threadServes_{false};  // the thread runs and is not suspended
  std::atomic<bool> paused_{false};        // the thread leaves a full buffer's source alone
};

}  // namespace comm
