// Any bytes as a modem database: reading stops at the first record that does not fit, never
// reads past the end, and reading record n from the start agrees with reading them all; every
// record read is one a modem can have, and a database called sound has at least one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "setup/modem_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto all = setup::parseModemDatabase(bytes);
  std::size_t used = 0;
  for (const auto& r : all)
    used += setup::kModemHeaderSize + r.name.size() + r.init.size() + r.permanent.size() +
            r.info.size();
  if (used > size) std::abort();
  if (setup::modemNames(bytes).size() > std::min<std::size_t>(all.size(), setup::kMaxListedModems))
    std::abort();
  if (!all.empty()) {
    const auto last = setup::readModemRecord(bytes, static_cast<int>(all.size()));
    if (!last || last->name != all.back().name || last->info != all.back().info) std::abort();
  }
  if (setup::readModemRecord(bytes, static_cast<int>(all.size()) + 1)) std::abort();
  for (const auto& r : all)
    if (r.speed < 1 || (r.lockedPort != 0 && r.lockedPort != 1) || r.name.empty()) std::abort();
  if (setup::modemDatabaseFault(bytes).empty() && all.empty()) std::abort();
  return 0;
}
