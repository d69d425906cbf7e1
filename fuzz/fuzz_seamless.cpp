// Any bytes as a seamless state file, with and without the launcher's field: decoding never
// reads past the input, the screen kept stays within 80 x 50, a decoded state encodes to bytes
// that decode to the same state (a cell area the file cut short comes back padded), and the
// settings it brings, applied to the configuration as a restore does, are all in range once
// validated.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "core/seamless.h"

namespace {

bool same(const core::SeamlessState& a, const core::SeamlessState& b) {
  return a.columns == b.columns && a.rows == b.rows && b.cells.size() >= a.cells.size() &&
         std::equal(a.cells.begin(), a.cells.end(), b.cells.begin()) && a.cursorX == b.cursorX &&
         a.cursorY == b.cursorY && a.attribute == b.attribute && a.emulation == b.emulation &&
         a.port == b.port && a.speed == b.speed &&
         std::memcmp(a.pipeName, b.pipeName, sizeof a.pipeName) == 0 &&
         a.inputTable == b.inputTable && a.outputTable == b.outputTable &&
         std::memcmp(a.downloadDir, b.downloadDir, sizeof a.downloadDir) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool launcher : {false, true}) {
    core::SeamlessState s;
    if (!core::decodeSeamless(data, size, launcher, s)) continue;
    if (s.cells.size() > 80u * 50u * 2u) std::abort();
    // Encoded again only when the input held the whole cell area it declared (a hostile header
    // may declare 4096 x 4096 cells that a state of the program never has).
    std::size_t declared = static_cast<std::size_t>(std::clamp(s.columns, 0, 4096)) *
                           static_cast<std::size_t>(std::clamp(s.rows, 0, 4096)) * 2;
    if (declared > size) continue;
    std::vector<std::uint8_t> again = core::encodeSeamless(s, launcher);
    core::SeamlessState t;
    if (!core::decodeSeamless(again.data(), again.size(), launcher, t)) std::abort();
    if (!same(s, t)) std::abort();

    config::ConfigRecord r;
    config::setDefaults(r);
    r.files.emulation = static_cast<std::int16_t>(s.emulation);
    r.port.port = s.port2;
    r.port.speed = s.speed;
    r.port.dataBits = s.dataBits;
    r.port.parity = s.parity;
    r.port.stopBits = s.stopBits;
    r.files.echo = s.echo;
    config::setFieldText(r.port.pipeName, config::fieldText(s.pipeName));
    config::setFieldText(r.files.downloadDir, config::fieldText(s.downloadDir));
    config::validateConfig(r);
    if (config::validateConfig(r) != 0) std::abort();
    if (r.files.emulation < 0 || r.files.emulation > 4 || r.port.port < 1 || r.port.port > 9)
      std::abort();
  }
  return 0;
}
