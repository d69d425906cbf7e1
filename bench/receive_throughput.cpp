// How fast a remote side can push bytes through the network modem's exec: connection into the
// receive buffer and out of Read, compared with reading the same program's pseudo-terminal
// directly, in the same run.
//   bench_receive_throughput [MiB]   (64 by default)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "comm/receive_buffer.h"
#include "config/config_record.h"
#include "platform/netmodem.h"
#include "platform/port_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// FNV-1a over the bytes, to check that what arrived is what was sent.
struct Digest {
  std::uint64_t h = 1469598103934665603ull;
  void add(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
};

struct Result {
  double seconds = 0;
  std::size_t bytes = 0;
  std::uint64_t digest = 0;
  double mbps() const { return seconds > 0 ? bytes / seconds / 1e6 : 0; }
};

// The program's terminal read straight from the device in a plain loop.
Result direct(const std::string& command, std::size_t size) {
  Result r;
  auto t0 = Clock::now();
  auto dev = platform::openNetModem("exec:" + command);
  if (!dev) return r;
  platform::PortWaiter waiter;
  std::vector<std::uint8_t> buf(1 << 16);
  Digest d;
  while (r.bytes < size) {
    long n = dev->read(buf.data(), buf.size());
    if (n < 0) break;
    if (n == 0) {
      waiter.wait(dev->pollHandle(), 1000);
      continue;
    }
    d.add(buf.data(), static_cast<std::size_t>(n));
    r.bytes += static_cast<std::size_t>(n);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.digest = d.h;
  dev->shutdown();
  return r;
}

// The same through CommPort, the poll thread and the receive buffer, taking readSize at a time.
Result throughBuffer(const std::string& command, std::size_t size, int readSize) {
  Result r;
  comm::CommPort port;
  comm::ReceiveBuffer rb(port);
  rb.StartPortPoll();
  std::snprintf(config::cfg.port.pipeName, sizeof config::cfg.port.pipeName, "exec:%s",
                command.c_str());
  auto t0 = Clock::now();
  port.Open(comm::kPortPipe, 0, 0, 8, 1);
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(readSize));
  Digest d;
  while (r.bytes < size) {
    if (!rb.WaitForData(platform::Millis(2000))) break;
    int n = rb.Read(buf.data(), readSize);
    d.add(buf.data(), static_cast<std::size_t>(n));
    r.bytes += static_cast<std::size_t>(n);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.digest = d.h;
  rb.StopPortPoll();
  port.Close();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  std::size_t size = mib << 20;
  char path[] = "/tmp/qxbenchXXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return 1;
  {
    std::vector<std::uint8_t> data(size);
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      std::uint64_t v = rng();
      std::memcpy(&data[i], &v, 8);
    }
    std::size_t done = 0;
    while (done < size) {
      ssize_t w = ::write(fd, data.data() + done, size - done);
      if (w <= 0) return 1;
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }
  // Raw mode first, so that the terminal passes every byte as it is.
  std::string command = std::string("stty raw -echo; exec cat ") + path;

  Result base, big, small;
  for (int round = 0; round < 2; ++round) {  // best of two, interleaved
    Result a = direct(command, size);
    Result b = throughBuffer(command, size, 1 << 16);
    Result c = throughBuffer(command, size, 25);
    if (a.mbps() > base.mbps()) base = a;
    if (b.mbps() > big.mbps()) big = b;
    if (c.mbps() > small.mbps()) small = c;
  }
  ::unlink(path);

  bool ok = base.bytes == size && big.bytes == size && small.bytes == size &&
            base.digest == big.digest && base.digest == small.digest;
  std::printf("receive_throughput: %zu MiB through a pseudo-terminal (best of 2)\n", mib);
  std::printf("  cat, terminal read directly        %8.1f MB/s\n", base.mbps());
  std::printf("  exec: -> ReceiveBuffer, 64 KiB Read %8.1f MB/s  ratio %.2f\n", big.mbps(),
              base.mbps() > 0 ? big.mbps() / base.mbps() : 0);
  std::printf("  exec: -> ReceiveBuffer, 25-byte Read%8.1f MB/s  ratio %.2f\n", small.mbps(),
              base.mbps() > 0 ? small.mbps() / base.mbps() : 0);
  std::printf("  data %s\n", ok ? "identical" : "DIFFERENT OR INCOMPLETE");
  return ok ? 0 : 1;
}
