/*
 * Runs the emulation set. The constructor makes one driver per number. select stops the old driver
 * before installing and starting the new one. feed and show hand text byte by byte to the current
 * driver.
 */
#include "emul/driver.h"

namespace emul {

void EmulationDriver::receiveRun(const std::uint8_t* raw, const std::uint8_t* translated,
                                 std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) receiveByte(raw[i], translated[i]);
}

EmulationSet::EmulationSet(EmulationContext& context) : context_(context) {
  for (int n = 0; n < kEmulationCount; ++n)
    drivers_[static_cast<std::size_t>(n)] = makeEmulation(n, *this);
}

EmulationSet::~EmulationSet() = default;

int EmulationSet::select(int number) {
  // An out-of-range number still stops and then restarts the current driver.
  EmulationDriver* old = current_.load();
  if (old) old->stop();
  if (number >= 0 && number < kEmulationCount) {
    current_ = drivers_[static_cast<std::size_t>(number)].get();
    currentNumber_ = number;
  }
  EmulationDriver* now = current_.load();
  return now ? now->start() : 0;
}

void EmulationSet::feed(std::string_view text) {
  EmulationDriver* d = current_.load();
  if (!d) return;
  for (char c : text) {
    if (c == 0) break;
    auto b = static_cast<std::uint8_t>(c);
    d->receiveByte(b, b);
  }
}

void EmulationSet::show(std::string_view text) {
  feed(text);
  if (EmulationDriver* d = current_.load()) d->refresh();
}

}  // namespace emul
