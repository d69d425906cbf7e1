// Test doubles for the port: a scripted device, a clock guard, and a recorder of sent bytes
// with the fake time at which each went out.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port_device.h"

namespace commtest {

// Installs a fake clock for the life of the object.
class FakeClockScope {
 public:
  FakeClockScope() { platform::setClock(&clock); }
  ~FakeClockScope() { platform::setClock(nullptr); }
  long ms() { return static_cast<long>(clock.elapsed().count()); }
  platform::FakeClock clock;
};

// A device whose incoming bytes a test queues and whose output it reads back.
class FakeDevice : public platform::PortDevice {
 public:
  int pollHandle() const override { return -1; }
  long available() override {
    std::lock_guard<std::mutex> g(m);
    if (gone && incoming.empty()) return -1;
    return static_cast<long>(incoming.size());
  }
  long read(std::uint8_t* dst, std::size_t n) override {
    std::lock_guard<std::mutex> g(m);
    std::size_t k = 0;
    while (k < n && !incoming.empty()) {
      dst[k++] = incoming.front();
      incoming.pop_front();
    }
    return static_cast<long>(k);
  }
  long write(const std::uint8_t* src, std::size_t n) override {
    std::lock_guard<std::mutex> g(m);
    written.append(reinterpret_cast<const char*>(src), n);
    return static_cast<long>(n);
  }
  bool connected() override { return !gone && !down; }
  void shutdown() override { down = true; }
  void setLine(const platform::LineSettings& s) override { lines.push_back(s); }
  void setDtr(bool on) override { dtr.push_back(on); }
  void setRtsCts(bool on) override { rtsCts = on; }
  void setBreak(bool on) override { breaks.push_back(on); }
  int modemSignals() override { return signals; }

  void queue(const std::string& s) {
    std::lock_guard<std::mutex> g(m);
    incoming.insert(incoming.end(), s.begin(), s.end());
  }
  std::string output() {
    std::lock_guard<std::mutex> g(m);
    return written;
  }

  std::mutex m;
  std::deque<std::uint8_t> incoming;
  std::string written;
  std::vector<platform::LineSettings> lines;
  std::vector<bool> dtr;
  std::vector<bool> breaks;
  bool rtsCts = false;
  int signals = 0xB0;
  bool gone = false;
  bool down = false;
};

// A sent byte and the fake time it left.
struct Sent {
  std::uint8_t byte;
  long at;
  bool operator==(const Sent&) const = default;
};

}  // namespace commtest
