// The program's own files read back from whatever is on disk: the seamless state, the macro
// file, KEYLIST and VT102.EMU. None may crash or read past its input.
#include <cstdint>
#include <string_view>

#include "core/seamless.h"
#include "emul/vt102.h"
#include "keys/key_table.h"
#include "keys/keylist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  core::SeamlessState state;
  core::decodeSeamless(data, size, true, state);
  core::decodeSeamless(data, size, false, state);
  keys::MacroTable table = keys::MacroTable::decode(text);
  (void)table.encode();
  (void)keys::parseKeyList(text);
  emul::Vt102Settings settings;
  emul::parseVt102File(text, settings);
  return 0;
}
