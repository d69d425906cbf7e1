/*
 * Builds fixed-size key records from strings and reads them back, finds records in a MacroTable by
 * code or by name, and turns a table into the macro file's bytes and back. setField zero-fills
 * each field behind its text and keeps its last byte NUL, and decode forces that last NUL, so
 * fieldText finds an end inside the field.
 */
#include "keys/key_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace keys {

namespace {

// Copies s into a fixed field of n bytes, cut to n - 1 and cleared behind.
void setField(char* field, std::size_t n, std::string_view s) {
  std::memset(field, 0, n);
  // Copying at most n - 1 bytes leaves the last byte NUL from the memset, so a 25-character name
  // in the 20-byte keyName keeps only its first 19.
  std::memcpy(field, s.data(), std::min(s.size(), n - 1));
}

std::string fieldText(const char* field, std::size_t n) {
  // strnlen stops at n, so a field with no NUL still gives at most n characters.
  return std::string(field, strnlen(field, n));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Each byte goes through unsigned char because toupper needs a non-negative value for
           // characters above 127.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

KeyRecord makeKeyRecord(std::string_view name, std::string_view text, KeyCode code) {
  KeyRecord r{};
  setField(r.keyName, sizeof r.keyName, name);
  setField(r.keyText, sizeof r.keyText, text);
  r.keyCode = code;
  return r;
}

void setKeyText(KeyRecord& r, std::string_view text) {
  setField(r.keyText, sizeof r.keyText, text);
}

std::string keyNameText(const KeyRecord& r) {
  return fieldText(r.keyName, sizeof r.keyName);
}

std::string keyTextOf(const KeyRecord& r) {
  return fieldText(r.keyText, sizeof r.keyText);
}

bool MacroTable::add(const KeyRecord& r) {
  // When the table holds 150 records, the record is dropped and the count stays as it is.
  if (count_ >= kMaxKeyRecords) return false;
  records_[count_++] = r;
  return true;
}

KeyRecord* MacroTable::findCode(KeyCode code) {
  for (KeyRecord& r : *this)
    if (r.keyCode == code) return &r;
  return nullptr;
}

const KeyRecord* MacroTable::findCode(KeyCode code) const {
  // Reuses the non-const search, which changes nothing.
  return const_cast<MacroTable*>(this)->findCode(code);
}

KeyRecord* MacroTable::findName(std::string_view name) {
  for (KeyRecord& r : *this)
    if (equalsNoCase(keyNameText(r), name)) return &r;
  return nullptr;
}

std::string MacroTable::encode() const {
  std::string out;
  out.reserve(count_ * kKeyRecordSize);
  for (const KeyRecord& r : *this) {
    out.append(r.keyName, sizeof r.keyName);
    out.append(r.keyText, sizeof r.keyText);
    // The low byte comes first whatever the host's byte order, so code 0x7700 is written as 0x00
    // then 0x77.
    out.push_back(static_cast<char>(r.keyCode & 0xFF));
    out.push_back(static_cast<char>(r.keyCode >> 8));
  }
  return out;
}

MacroTable MacroTable::decode(std::string_view bytes) {
  MacroTable t;
  // Only whole records count, so 250 bytes give 250 / 103 = 2 records and the last 44 bytes are
  // dropped.
  std::size_t n = std::min(bytes.size() / kKeyRecordSize, kMaxKeyRecords);
  for (std::size_t i = 0; i < n; ++i) {
    const char* p = bytes.data() + i * kKeyRecordSize;
    KeyRecord r{};
    std::memcpy(r.keyName, p, sizeof r.keyName);
    std::memcpy(r.keyText, p + 20, sizeof r.keyText);
    // A name or text without its NUL in the file still ends inside its field.
    r.keyName[sizeof r.keyName - 1] = 0;
    r.keyText[sizeof r.keyText - 1] = 0;
    r.keyCode = static_cast<KeyCode>(static_cast<unsigned char>(p[101]) |
                                     static_cast<unsigned char>(p[102]) << 8);
    t.add(r);
  }
  return t;
}

}  // namespace keys
