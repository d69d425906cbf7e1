// The table of key records: every key that can carry a function has one record with its code,
// its name and a text. A text with a command name in braces makes a command key, any other
// text is a macro typed to the remote side, an empty text leaves the key alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_record.h"

namespace keys {

// A key press: scan code x 256 + character code.
using KeyCode = std::uint16_t;

#pragma pack(push, 1)
// One key record, as it lies in the macro file.
struct KeyRecord {
  char keyName[20];                             // the key's name from KEYLIST, NUL-terminated
  char keyText[81];                             // macro text or "{COMMAND}", NUL-terminated
  config::LittleEndian<std::uint16_t> keyCode;  // little-endian, as on disk
};
#pragma pack(pop)

static_assert(sizeof(KeyRecord) == 103);
static_assert(offsetof(KeyRecord, keyName) == 0);
static_assert(offsetof(KeyRecord, keyText) == 20);
static_assert(offsetof(KeyRecord, keyCode) == 101);

inline constexpr std::size_t kKeyRecordSize = sizeof(KeyRecord);
inline constexpr std::size_t kMaxKeyRecords = 150;
inline constexpr std::size_t kMaxKeyName = sizeof(KeyRecord::keyName) - 1;  // 19
inline constexpr std::size_t kMaxKeyText = sizeof(KeyRecord::keyText) - 1;  // 80

// A record with name, text and code; name and text are cut to their fields.
KeyRecord makeKeyRecord(std::string_view name, std::string_view text, KeyCode code);
// Stores text in the record, cut to 80 characters; the rest of the field is cleared.
void setKeyText(KeyRecord& r, std::string_view text);
// The record's name and text as strings (up to the first NUL).
std::string keyNameText(const KeyRecord& r);
std::string keyTextOf(const KeyRecord& r);

// Up to 150 key records in file order.
class MacroTable {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  KeyRecord& operator[](std::size_t i) { return records_[i]; }
  const KeyRecord& operator[](std::size_t i) const { return records_[i]; }
  KeyRecord* begin() { return records_.data(); }
  KeyRecord* end() { return records_.data() + count_; }
  const KeyRecord* begin() const { return records_.data(); }
  const KeyRecord* end() const { return records_.data() + count_; }

  void clear() { count_ = 0; }
  // Appends a record; false when the table is full.
  bool add(const KeyRecord& r);

  // The first record with this key code, or null.
  KeyRecord* findCode(KeyCode code);
  const KeyRecord* findCode(KeyCode code) const;
  // The first record with this name, compared without regard to case, or null.
  KeyRecord* findName(std::string_view name);

  // The macro file's bytes: the records back to back, codes little-endian.
  std::string encode() const;
  // The table a macro file's bytes hold: size / 103 records, at most the first 150; a partial
  // record at the end is ignored.
  static MacroTable decode(std::string_view bytes);

 private:
  std::array<KeyRecord, kMaxKeyRecords> records_{};
  std::size_t count_ = 0;
};

// The one table of the run.
inline MacroTable macroTable;

}  // namespace keys
