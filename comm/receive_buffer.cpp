#include "comm/receive_buffer.h"

#include <algorithm>
#include <cstring>

namespace comm {

namespace {
// How long the poll thread waits for data before it looks at the port anyway.
constexpr int kIdlePollMs = 500;
}  // namespace

ReceiveBuffer::ReceiveBuffer(ReceiveSource& source) : source_(source) {
  throughputStart_ = platform::clock().now();
  source_.SetStateListener([this] { waiter_.wake(); });
}

ReceiveBuffer::~ReceiveBuffer() {
  StopPortPoll();
  source_.SetStateListener(nullptr);
  // Chunks are freed one by one: a long list must not recurse through its links.
  std::unique_ptr<Chunk> c = std::move(head_);
  while (c) c = std::move(c->next);
}

void ReceiveBuffer::Poll() {
  {
    std::unique_lock<std::mutex> lk(pollMutex_);
    if (!platform::clock().waitFor(lk, pollCv_, platform::Millis(5), [&] { return !polling_; }))
      return;
    polling_ = true;
  }
  long n = std::min(source_.InputCount(), kMaxRead);
  if (n > 0) {
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[static_cast<std::size_t>(n)]);
    long got = source_.ReadInput(data.get(), static_cast<std::size_t>(n));
    if (got > 0) append(std::move(data), static_cast<std::size_t>(got));
  }
  {
    std::lock_guard<std::mutex> g(pollMutex_);
    polling_ = false;
  }
  pollCv_.notify_one();
}

void ReceiveBuffer::append(std::unique_ptr<std::uint8_t[]> data, std::size_t n) {
  auto chunk = std::make_unique<Chunk>();
  chunk->data = std::move(data);
  chunk->size = n;
  {
    std::lock_guard<std::mutex> g(listMutex_);
    Chunk* raw = chunk.get();
    if (tail_) {
      tail_->next = std::move(chunk);
    } else {
      head_ = std::move(chunk);
    }
    tail_ = raw;
    count_ += static_cast<long>(n);
    received_ += n;
  }
  dataCv_.notify_all();
}

std::size_t ReceiveBuffer::take(std::uint8_t* dst, std::size_t max, std::unique_ptr<Chunk>& freed) {
  std::size_t done = 0;
  Chunk* freedTail = nullptr;
  while (done < max && head_) {
    std::size_t n = std::min(max - done, head_->size - readOffset_);
    std::memcpy(dst + done, head_->data.get() + readOffset_, n);
    done += n;
    readOffset_ += n;
    if (readOffset_ == head_->size) {
      // The head is used up: it leaves the list now.
      std::unique_ptr<Chunk> used = std::move(head_);
      head_ = std::move(used->next);
      if (!head_) tail_ = nullptr;
      readOffset_ = 0;
      Chunk* raw = used.get();
      if (freedTail) {
        freedTail->next = std::move(used);
      } else {
        freed = std::move(used);
      }
      freedTail = raw;
    }
  }
  count_ -= static_cast<long>(done);
  if (paused_ && count_ < kResumeBelow && paused_.exchange(false)) waiter_.wake();
  return done;
}

int ReceiveBuffer::Read(std::uint8_t* dst, int max) {
  if (max <= 0) return 0;
  std::unique_ptr<Chunk> freed;
  std::size_t n;
  {
    std::lock_guard<std::mutex> g(listMutex_);
    n = take(dst, static_cast<std::size_t>(max), freed);
  }
  while (freed) freed = std::move(freed->next);
  return static_cast<int>(n);
}

void ReceiveBuffer::Unread(const std::uint8_t* src, std::size_t n) {
  if (n == 0) return;
  {
    std::lock_guard<std::mutex> g(listMutex_);
    // The new head holds these bytes and what is left of the old head, so that every chunk is
    // read from its start except the head.
    const std::size_t rest = head_ ? head_->size - readOffset_ : 0;
    auto chunk = std::make_unique<Chunk>();
    chunk->data.reset(new std::uint8_t[n + rest]);
    chunk->size = n + rest;
    std::memcpy(chunk->data.get(), src, n);
    if (head_) {
      std::memcpy(chunk->data.get() + n, head_->data.get() + readOffset_, rest);
      chunk->next = std::move(head_->next);
      if (tail_ == head_.get()) tail_ = chunk.get();
    } else {
      tail_ = chunk.get();
    }
    head_ = std::move(chunk);
    readOffset_ = 0;
    count_ += static_cast<long>(n);
  }
  dataCv_.notify_all();
}

int ReceiveBuffer::ReadByte() {
  for (;;) {
    int b = ReadByte(platform::Millis(1000));
    if (b >= 0) return b;
  }
}

int ReceiveBuffer::ReadByte(platform::Millis timeout) {
  if (!WaitForData(timeout)) return -1;
  std::uint8_t b;
  return Read(&b, 1) == 1 ? b : -1;
}

bool ReceiveBuffer::WaitForData(platform::Millis timeout) {
  const unsigned hangUps = hangUps_;
  if (CountWaiting() > 0) return true;
  platform::Clock& clk = platform::clock();
  platform::TimePoint deadline = clk.now() + timeout;
  std::unique_lock<std::mutex> lk(listMutex_);
  // A hang-up seen by the poll thread ends the wait early (no data will come); the caller
  // looks at the line's state then.
  clk.waitUntil(lk, dataCv_, deadline, [&] { return count_ > 0 || hangUps_ != hangUps; });
  return count_ > 0;
}

long ReceiveBuffer::CountPolled() {
  if (count_ == 0) Poll();
  return count_;
}

long ReceiveBuffer::CountWaiting() {
  const bool watched = threadServes_ && source_.PollHandle() >= 0;
  return watched ? count_.load() : CountPolled();
}

void ReceiveBuffer::ResetThroughput() {
  std::lock_guard<std::mutex> g(rateMutex_);
  received_ = 0;
  source_.ResetBytesSent();
  throughputStart_ = platform::clock().now();
}

namespace {
long rate(std::uint64_t count, long base, platform::TimePoint start) {
  auto ms = std::chrono::duration_cast<platform::Millis>(platform::clock().now() - start).count();
  long seconds = static_cast<long>(ms / 1000);
  if (seconds < 1) return 0;
  return (static_cast<long>(count) - base) / seconds;
}
}  // namespace

long ReceiveBuffer::ReceiveRate(long base) {
  std::lock_guard<std::mutex> g(rateMutex_);
  return rate(received_, base, throughputStart_);
}

long ReceiveBuffer::SendRate(long base) {
  std::lock_guard<std::mutex> g(rateMutex_);
  return rate(source_.BytesSent(), base, throughputStart_);
}

std::size_t ReceiveBuffer::ChunkCount() const {
  std::lock_guard<std::mutex> g(listMutex_);
  std::size_t n = 0;
  for (Chunk* c = head_.get(); c; c = c->next.get()) ++n;
  return n;
}

void ReceiveBuffer::StartPortPoll() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(threadMutex_);
    stop_ = false;
    suspendRequested_ = false;
    threadIdle_ = false;
  }
  thread_ = std::thread([this] { threadMain(); });
  threadServes_ = true;
  ResetThroughput();
}

void ReceiveBuffer::StopPortPoll() {
  if (!thread_.joinable()) return;
  threadServes_ = false;
  {
    std::lock_guard<std::mutex> g(threadMutex_);
    stop_ = true;
  }
  threadCv_.notify_all();
  waiter_.wake();
  thread_.join();
}

void ReceiveBuffer::SuspendPortPoll() {
  if (!thread_.joinable()) return;
  threadServes_ = false;
  std::unique_lock<std::mutex> lk(threadMutex_);
  suspendRequested_ = true;
  waiter_.wake();
  threadCv_.wait(lk, [&] { return threadIdle_ || stop_; });
}

void ReceiveBuffer::ResumePortPoll() {
  {
    std::lock_guard<std::mutex> g(threadMutex_);
    suspendRequested_ = false;
  }
  if (thread_.joinable()) threadServes_ = true;
  threadCv_.notify_all();
}

// Waits for the device to have something (or for a wake, or half a second of quiet), then
// polls. Data wakes the wait at once; the quiet limit only paces the look at a line that has
// no descriptor to wait on. A descriptor that reports a hang-up without data is left out of the
// next wait, so that a dead line is looked at twice a second instead of in a busy loop.
void ReceiveBuffer::threadMain() {
  bool hungUp = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(threadMutex_);
      if (suspendRequested_ && !stop_) {
        threadIdle_ = true;
        threadCv_.notify_all();
        threadCv_.wait(lk, [&] { return !suspendRequested_ || stop_; });
        threadIdle_ = false;
      }
      if (stop_) return;
    }
    int fd = source_.OpenPort() != 0 ? source_.PollHandle() : -1;
    // A stream is left unread while the buffer is full: the consumer wakes the thread when it
    // has taken the buffer down again.
    if (source_.ReadPaced() && (count_ > kPauseAbove || (paused_ && count_ >= kResumeBelow))) {
      paused_ = true;
      if (count_ >= kResumeBelow) {
        waiter_.wait(-1, kIdlePollMs);
        continue;
      }
    }
    paused_ = false;
    auto ev = waiter_.wait(hungUp ? -1 : fd, kIdlePollMs);
    if (ev == platform::PortWaiter::Event::Wake) {
      hungUp = false;
      continue;
    }
    {
      std::lock_guard<std::mutex> g(threadMutex_);
      if (stop_ || suspendRequested_) continue;
    }
    if (source_.OpenPort() == 0) continue;
    std::uint64_t before = received_;
    Poll();
    bool wasHungUp = hungUp;
    hungUp = ev == platform::PortWaiter::Event::Hangup && received_ == before;
    if (hungUp && !wasHungUp) {
      {
        std::lock_guard<std::mutex> g(listMutex_);
        ++hangUps_;
      }
      dataCv_.notify_all();
    }
  }
}

}  // namespace comm
