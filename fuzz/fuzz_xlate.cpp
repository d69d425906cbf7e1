// Any bytes as a translation file: both halves read, and a file of the full size written back
// from them gives the same bytes; a file called sound is 1024 bytes of entries 0 to 999.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keys/xlate_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  keys::XlateTable in = keys::xlateTableFrom(bytes, keys::kInputTable);
  keys::XlateTable out = keys::xlateTableFrom(bytes, keys::kOutputTable);
  if (size == keys::kXlateFileSize && keys::xlateFileBytes(in, out) != bytes) std::abort();
  if (keys::xlateFileFault(bytes).empty()) {
    if (size != keys::kXlateFileSize) std::abort();
    for (const keys::XlateTable* t : {&in, &out})
      for (std::uint16_t e : *t)
        if (e > 999) std::abort();
  }
  return 0;
}
