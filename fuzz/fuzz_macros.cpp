// Any bytes as QX.MAC, its .MHF help file and KEYLIST: a macro file is either used whole or
// refused with a reason (and then the built-in keys still end the run with Alt-X); every key
// record has its NULs; the help and key lists keep to their lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "keys/key_table.h"
#include "keys/keylist.h"
#include "keys/macro_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string fault = keys::macroFileFault(bytes);
  keys::MacroTable table = keys::MacroTable::decode(bytes);
  if (table.size() > keys::kMaxKeyRecords) std::abort();
  for (const keys::KeyRecord& r : table) {
    if (!std::memchr(r.keyName, 0, sizeof r.keyName)) std::abort();
    if (!std::memchr(r.keyText, 0, sizeof r.keyText)) std::abort();
  }
  if (fault.empty()) {
    // Used whole: every record of the file is in the table, and the table written and read
    // again is the same (bytes after a field's NUL carry nothing and may differ).
    if (table.size() * keys::kKeyRecordSize != size) std::abort();
    const std::string written = table.encode();
    if (written.size() != size || keys::MacroTable::decode(written).encode() != written)
      std::abort();
    for (std::size_t i = 0; i < table.size(); ++i) {
      const char* record = bytes.data() + i * keys::kKeyRecordSize;
      unsigned code =
          static_cast<unsigned char>(record[101]) | static_cast<unsigned char>(record[102]) << 8;
      if (keys::keyNameText(table[i]) != std::string(record) || table[i].keyCode != code)
        std::abort();
    }
  }

  std::size_t lines = 1;
  for (char c : bytes) lines += c == '\n';
  auto help = keys::parseHelpFile(bytes);
  if (help.size() > lines) std::abort();
  for (const keys::HelpEntry& e : help)
    if (e.command.empty() || e.keyName.empty()) std::abort();
  auto list = keys::parseKeyList(bytes);
  if (list.size() > lines) std::abort();
  for (const keys::KeyListEntry& e : list)
    if (e.name.empty() || e.name.size() > keys::kMaxKeyName) std::abort();

  static const keys::MacroTable builtIn = keys::builtInMacroTable();
  const keys::KeyRecord* exitKey = const_cast<keys::MacroTable&>(builtIn).findCode(0x2D00);
  if (!exitKey || keys::keyTextOf(*exitKey) != "{EXIT}") std::abort();
  return 0;
}
