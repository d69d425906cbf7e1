/*
 * Checks comm::ReceiveBuffer against a ReceiveSource backed by a real non-blocking pipe, first
 * driven by hand through Poll and then by its own poll thread. The hand-driven tests trace how
 * polled bytes become chunks, how Read and ReadByte consume them across chunk boundaries, how
 * Unread puts bytes in front, and how deadlines and throughput rates follow a fake clock. The
 * thread tests push data from a separate writer thread and check byte order, pacing while the
 * buffer is full, idling while the port is closed or suspended, and that a hang-up ends a wait.
 * PipeSource's public fields let each test set the port state and pacing, and count how often the
 * buffer asks for input.
 */
#include "comm/receive_buffer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "fakes.h"

namespace {

using commtest::FakeClockScope;

// A source fed through a real pipe, so that the poll thread has a descriptor to wait on.
class PipeSource : public comm::ReceiveSource {
 public:
  // Both ends are non-blocking, so InputCount and ReadInput never stall the caller and push has to
  // retry on a full pipe; EXPECT rather than ASSERT because a constructor cannot return early.
  PipeSource() { EXPECT_EQ(::pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  ~PipeSource() override {
    ::close(fds_[0]);
    // hangUp may already have closed the write end and set it to -1, so it is not closed twice.
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  // The far end goes away: the read side reports a hang-up.
  void hangUp() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // open and counts are atomic because the poll thread reads them while the test thread changes or
  // checks them.
  int OpenPort() const override { return open; }
  long InputCount() override {
    // Every call is counted, so a test can prove the poll thread left the port alone.
    ++counts;
    int n = 0;
    ::ioctl(fds_[0], FIONREAD, &n);
    return n;
  }
  long ReadInput(std::uint8_t* dst, std::size_t n) override {
    ssize_t r = ::read(fds_[0], dst, n);
    // A failed read, including EAGAIN on an empty non-blocking pipe, is reported as zero bytes
    // rather than as an error.
    return r < 0 ? 0 : r;
  }
  // The read end is what the poll thread waits on; after hangUp it reports a hang-up there.
  int PollHandle() const override { return fds_[0]; }
  bool ReadPaced() const override { return paced; }
  std::uint64_t BytesSent() const override { return sent; }
  void ResetBytesSent() override { sent = 0; }
  // The buffer registers its listener here; the closed-port test calls it to announce that the
  // port opened.
  void SetStateListener(std::function<void()> l) override { listener = std::move(l); }

  // Writes all of s into the pipe (waiting while it is full).
  void push(const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
      // On a full pipe write takes part of s or fails, so the loop yields until the reader drains
      // some space.
      ssize_t r = ::write(fds_[1], s.data() + done, s.size() - done);
      if (r > 0)
        done += static_cast<std::size_t>(r);
      else
        std::this_thread::yield();
    }
  }

  std::atomic<int> open{1};
  std::atomic<int> counts{0};
  bool paced = false;
  std::uint64_t sent = 0;
  std::function<void()> listener;

 private:
  int fds_[2];
};

// Sizes the string to max, reads into it, then shrinks it to the count Read returned: with max 25
// and 3 bytes waiting the result has 3 characters.
std::string readString(comm::ReceiveBuffer& rb, int max) {
  std::string s(static_cast<std::size_t>(max), '\0');
  s.resize(static_cast<std::size_t>(rb.Read(reinterpret_cast<std::uint8_t*>(s.data()), max)));
  return s;
}

TEST(ReceiveBuffer, ChunksAcrossBoundaries) {
  PipeSource src;
  comm::ReceiveBuffer rb(src);
  rb.Poll();
  EXPECT_EQ(rb.ChunkCount(), 0u) << "a poll that finds nothing appends nothing";

  src.push("abc");
  rb.Poll();
  src.push("defgh");
  rb.Poll();
  EXPECT_EQ(rb.ChunkCount(), 2u);
  // Count sums all chunks: 3 + 5 = 8.
  EXPECT_EQ(rb.Count(), 8);

  // Four bytes take all of the first chunk and one byte of the second.
  EXPECT_EQ(readString(rb, 4), "abcd");
  EXPECT_EQ(rb.ChunkCount(), 1u) << "the used-up first chunk leaves the list";
  EXPECT_EQ(rb.Count(), 4);
  EXPECT_EQ(rb.ReadByte(), 'e');
  EXPECT_EQ(readString(rb, 25), "fgh");
  EXPECT_EQ(rb.ChunkCount(), 0u);
  EXPECT_EQ(rb.Count(), 0);
  EXPECT_EQ(readString(rb, 25), "");

  // The list works again once emptied (head and tail both cleared).
  src.push("xy");
  // CountPolled polls before counting, so the pushed bytes show up without a separate Poll.
  EXPECT_EQ(rb.CountPolled(), 2);
  src.push("z");
  rb.Poll();
  EXPECT_EQ(readString(rb, 25), "xyz");
}

// Bytes handed back are read next, before the rest of a partly read chunk and later chunks.
TEST(ReceiveBuffer, UnreadBytesComeFirst) {
  PipeSource src;
  comm::ReceiveBuffer rb(src);
  const auto unread = [&](const std::string& s) {
    rb.Unread(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  unread("12");
  EXPECT_EQ(rb.Count(), 2) << "into an empty buffer";
  src.push("abcdef");
  rb.Poll();
  // The handed-back "12" comes before the polled chunk, then two bytes of "abcdef" fill the
  // request.
  EXPECT_EQ(readString(rb, 4), "12ab");
  unread("Xb");
  // The two handed-back bytes plus the four left of "abcdef" make 6.
  EXPECT_EQ(rb.Count(), 6);
  src.push("gh");
  rb.Poll();
  EXPECT_EQ(readString(rb, 25), "Xbcdefgh");
  EXPECT_EQ(rb.ChunkCount(), 0u);
  src.push("z");
  rb.Poll();
  EXPECT_EQ(readString(rb, 25), "z") << "head and tail are right after a hand-back";
}

TEST(ReceiveBuffer, ReadByteDeadlineOnFakeClock) {
  FakeClockScope clk;
  PipeSource src;
  comm::ReceiveBuffer rb(src);
  // With nothing in the pipe the read waits its full 500 ms on the fake clock and returns -1.
  EXPECT_EQ(rb.ReadByte(platform::Millis(500)), -1);
  EXPECT_EQ(clk.ms(), 500);
  EXPECT_GE(src.counts, 1) << "an empty buffer polls the device before waiting";

  src.push("Q");
  EXPECT_EQ(rb.ReadByte(platform::Millis(500)), 'Q');
  EXPECT_EQ(clk.ms(), 500) << "a byte that is there costs no time";
  // A wait that sees nothing also uses its whole limit: 500 + 100 = 600.
  EXPECT_FALSE(rb.WaitForData(platform::Millis(100)));
  EXPECT_EQ(clk.ms(), 600);
}

TEST(ReceiveBuffer, ThroughputRates) {
  FakeClockScope clk;
  PipeSource src;
  comm::ReceiveBuffer rb(src);
  src.sent = 99;
  // ResetThroughput clears the source's sent counter through ResetBytesSent.
  rb.ResetThroughput();
  EXPECT_EQ(src.sent, 0u);
  src.push(std::string(3000, 'x'));
  rb.Poll();
  src.sent = 600;
  clk.clock.advance(platform::Millis(999));
  // At 999 ms no whole second has passed, and the rate is 0.
  EXPECT_EQ(rb.ReceiveRate(0), 0) << "nothing in the first second";
  clk.clock.advance(platform::Millis(1));
  EXPECT_EQ(rb.ReceiveRate(0), 3000);
  EXPECT_EQ(rb.SendRate(0), 600);
  clk.clock.advance(platform::Millis(1999));  // 2.999 s: whole seconds only
  // 2.999 s counts as 2 whole seconds: 3000 / 2 = 1500.
  EXPECT_EQ(rb.ReceiveRate(0), 1500);
  EXPECT_EQ(rb.ReceiveRate(1000), 1000);
  EXPECT_EQ(rb.Received(), 3000u);
}

// Waits (real time, without polling) until the thread has brought n bytes.
bool threadBrings(comm::ReceiveBuffer& rb, long n) {
  // Up to 2000 sleeps of 1 ms; only Count is read, so the bytes must come from the thread alone.
  for (int i = 0; i < 2000 && rb.Count() < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return rb.Count() >= n;
}

TEST(PortPollThread, DeliversEverythingInOrder) {
  PipeSource src;
  comm::ReceiveBuffer rb(src);
  rb.StartPortPoll();
  src.push("wake");
  ASSERT_TRUE(threadBrings(rb, 4)) << "the thread wakes on data by itself";
  EXPECT_EQ(readString(rb, 25), "wake");
  // 4 MiB of seeded random bytes, so a lost, repeated or reordered byte breaks the final
  // comparison.
  std::string data(4 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : data) c = static_cast<char>(rng());
  std::thread writer([&] {
    // Piece sizes come from 1000 + at % 7000: 1000 at offset 0, then 7000 at offset 1000, so
    // pieces vary in size.
    for (std::size_t at = 0; at < data.size(); at += 1000 + at % 7000)
      src.push(data.substr(at, 1000 + at % 7000));
  });
  std::string got;
  std::uint8_t buf[3000];
  while (got.size() < data.size()) {
    ASSERT_TRUE(rb.WaitForData(platform::Millis(5000)));
    // The request size cycles between 1 and 3000 with the amount read so far, so reads stop at
    // shifting places inside chunks.
    int n = rb.Read(buf, 1 + static_cast<int>(got.size() % sizeof buf));
    got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
  }
  writer.join();
  EXPECT_TRUE(got == data);
  EXPECT_EQ(rb.Count(), 0);
}

// A paced source (a stream) is left unread while the buffer is full, so the writer is held by
// the pipe; once the consumer drains the buffer everything arrives, in order. A serial line
// (not paced) is read at once whatever the buffer holds.
TEST(PortPollThread, PacedSourceIsReadNoFasterThanConsumed) {
  for (bool paced : {true, false}) {
    PipeSource src;
    src.paced = paced;
    comm::ReceiveBuffer rb(src);
    rb.StartPortPoll();
    // 12 MiB, far more than the pipe holds, so the writer must block whenever the buffer stops
    // reading the pipe.
    constexpr std::size_t kTotal = 12u << 20;
    std::string data(kTotal, '\0');
    for (std::size_t i = 0; i < kTotal; ++i) data[i] = static_cast<char>(i * 7 % 251);
    std::atomic<std::size_t> pushed{0};
    std::thread writer([&] {
      for (std::size_t at = 0; at < kTotal; at += 65536) {
        src.push(data.substr(at, 65536));
        pushed = at + 65536;
      }
    });
    // Nothing is consumed for a while: a paced source stops at the limit and its writer waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (paced) {
      // The buffer may pass kPauseAbove by at most one read of kMaxRead before it pauses.
      EXPECT_LE(rb.Count(), comm::ReceiveBuffer::kPauseAbove + comm::ReceiveBuffer::kMaxRead);
      EXPECT_LT(pushed.load(), kTotal) << "the writer was not held";
      EXPECT_TRUE(rb.ReadingPaused());
    } else {
      // Unpaced, the buffer has taken all 12 MiB within 400 ms while nothing was consumed.
      EXPECT_EQ(pushed.load(), kTotal) << "a serial line is read at once";
    }
    std::string got;
    std::vector<std::uint8_t> buf(1 << 16);
    // At most 20000 waits of 50 ms, so a stall fails the test instead of hanging it.
    for (int spins = 0; got.size() < kTotal && spins < 20000; ++spins) {
      if (!rb.WaitForData(platform::Millis(50))) continue;
      int n = rb.Read(buf.data(), static_cast<int>(buf.size()));
      got.append(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_TRUE(got == data) << (paced ? "paced: " : "serial: ") << got.size() << " bytes";
    rb.StopPortPoll();
  }
}

TEST(PortPollThread, LeavesClosedOrSuspendedPortAlone) {
  PipeSource src;
  src.open = 0;
  comm::ReceiveBuffer rb(src);
  // Constructing the buffer has already registered a state listener with the source.
  ASSERT_TRUE(src.listener);
  rb.StartPortPoll();
  src.push("early");
  std::this_thread::sleep_for(std::chrono::milliseconds(130));
  EXPECT_EQ(src.counts, 0) << "no port open: the thread does not poll";
  EXPECT_EQ(rb.Count(), 0);

  src.open = 1;
  // The listener wakes the thread, which now finds the port open and reads the "early" bytes that
  // waited in the pipe.
  src.listener();  // the port says it opened
  ASSERT_TRUE(rb.WaitForData(platform::Millis(2000)));
  EXPECT_EQ(readString(rb, 25), "early");

  rb.SuspendPortPoll();
  // The count is taken after suspending; any later InputCount call would mean the thread touched
  // the port.
  int before = src.counts;
  src.push("later");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(src.counts, before) << "suspended: the port belongs to someone else";
  rb.ResumePortPoll();
  ASSERT_TRUE(rb.WaitForData(platform::Millis(2000)));
  EXPECT_EQ(readString(rb, 25), "later");
}

TEST(PortPollThread, HangUpEndsAWaitForData) {
  PipeSource src;
  comm::ReceiveBuffer rb(src);
  rb.StartPortPoll();
  // The hang-up comes 100 ms into the wait, from another thread.
  std::thread far([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    src.hangUp();
  });
  auto t0 = std::chrono::steady_clock::now();
  // WaitForData returns false on a hang-up, long before its 20 s limit.
  EXPECT_FALSE(rb.WaitForData(platform::Millis(20000)));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10))
      << "the wait ends with the hang-up, not at its limit";
  far.join();
}

}  // namespace
