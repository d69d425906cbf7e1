// The dialing directory: 200 entries of 218 bytes and ten dialing codes, held in memory and
// kept in a file of the program's own layout or, in place, in the layout of another program's
// directory. This file has the records and the operations on them; formats.h has the layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/config_record.h"

namespace dialer {

using config::i16;
using config::i32;

#pragma pack(push, 1)

// One system of the directory. An entry whose name and number are both empty is free.
struct PhoneEntry {
  char name[31];
  char number[41];  // as dialed; the letters A..J stand for the dialing codes
  i32 speed;
  std::uint8_t dataBits;  // 7 or 8
  std::uint8_t parity;    // 0 none, 1 even, 2 odd
  std::uint8_t stopBits;  // 1 or 2
  char password[31];      // sent by the PASSWORD command once connected
  char script[31];        // run after connecting, or learned during the call
  std::uint8_t duplex;    // 0 full, 1 half (local echo)
  char lastCall[9];       // "MM/DD/YY"
  std::uint8_t reserved;
  i16 totalCalls;
  char emulation;         // first character of the emulation's name
  char protocol;          // hotkey of the transfer protocol
  std::uint8_t modified;  // changed since last written; meaningless on disk
  char infoFile[61];
};

#pragma pack(pop)

static_assert(sizeof(PhoneEntry) == 218);
static_assert(offsetof(PhoneEntry, number) == 31);
static_assert(offsetof(PhoneEntry, speed) == 72);
static_assert(offsetof(PhoneEntry, dataBits) == 76);
static_assert(offsetof(PhoneEntry, parity) == 77);
static_assert(offsetof(PhoneEntry, stopBits) == 78);
static_assert(offsetof(PhoneEntry, password) == 79);
static_assert(offsetof(PhoneEntry, script) == 110);
static_assert(offsetof(PhoneEntry, duplex) == 141);
static_assert(offsetof(PhoneEntry, lastCall) == 142);
static_assert(offsetof(PhoneEntry, reserved) == 151);
static_assert(offsetof(PhoneEntry, totalCalls) == 152);
static_assert(offsetof(PhoneEntry, emulation) == 154);
static_assert(offsetof(PhoneEntry, protocol) == 155);
static_assert(offsetof(PhoneEntry, modified) == 156);
static_assert(offsetof(PhoneEntry, infoFile) == 157);

inline constexpr int kEntryCount = 200;
inline constexpr int kCodeCount = 10;
inline constexpr int kCodeSize = 32;
inline constexpr int kLastEntry = kEntryCount - 1;

// Marks: not marked, marked for dialing, marked and the call is to be learned.
inline constexpr std::uint8_t kUnmarked = 0;
inline constexpr std::uint8_t kMarked = 1;
inline constexpr std::uint8_t kMarkedLearn = 2;

// The values a blank entry takes from the settings in force.
struct BlankValues {
  long speed = 2400;
  int dataBits = 8;
  int parity = 0;
  int stopBits = 1;
  char emulation = 'V';
};

struct PhoneBook {
  char dialingCodes[kCodeCount][kCodeSize] = {};
  std::vector<PhoneEntry> entries = std::vector<PhoneEntry>(kEntryCount);
  std::array<std::uint8_t, kEntryCount> marks = {};
  int bookFormat = 0;
  int lastEntryIndex = kLastEntry;
  int currentDialerEntry = 0;
  bool loaded = false;
};

// The directory of the run.
PhoneBook& phoneBook();

// The blank-entry values of the configuration and current emulation.
BlankValues configBlankValues();
// A blank entry with these values.
PhoneEntry blankEntry(const BlankValues& v);
bool isFree(const PhoneEntry& e);

// Every entry blank (after zeroing the block) and every dialing code empty.
void clearPhoneBook(PhoneBook& book, const BlankValues& v);
// The first free entry becomes a blank entry with this name and number; its index, or -1.
int addPhoneEntry(PhoneBook& book, std::string_view name, std::string_view number,
                  const BlankValues& v);
// True when number occurs inside any entry's number.
bool numberKnown(const PhoneBook& book, std::string_view number);
// Moves index..last-1 down one and makes index blank; false (nothing changed) when the last
// usable entry is not free.
bool insertBlankEntry(PhoneBook& book, int index, const BlankValues& v);
// The number of marked entries.
int markedCount(const PhoneBook& book);

// --- Files ----------------------------------------------------------------------------------

// What loading a directory file came to.
enum class LoadStatus { Loaded, CannotOpen, UnknownFormat, Telix };

// A new own-format directory: the book cleared, entry 0 the default entry, written to path.
// 0, or -1 when the file cannot be written.
int createPhoneBook(const std::string& path, PhoneBook& book, const BlankValues& v);
// Reads the directory at path (created when missing) into book. With Telix the book is
// untouched and *telix holds the file's bytes for the conversion.
LoadStatus loadPhoneBookFile(const std::string& path, PhoneBook& book, const BlankValues& v,
                             std::string* telix = nullptr);
// Writes the changed entries and the codes into the file at path in the format it has; the
// format written, 0 for a file of no writable format (Telix, unknown), -1 when it cannot be
// written. A missing file gets the whole book in the own format.
int savePhoneBookFile(const std::string& path, PhoneBook& book);
// Writes the whole book in the own format to a new file; false when it exists or cannot be
// written.
bool writeOwnFormatFile(const std::string& path, const PhoneBook& book);
// Converts the bytes of a Telix directory into a new own-format file at path.
bool convertTelix(std::string_view telix, const std::string& path, const BlankValues& v);

// The text of a fixed field, up to its NUL.
template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(config::fieldText(field));
}
// Stores text in a fixed field, cut to fit, the rest zero.
template <std::size_t N>
void setText(char (&field)[N], std::string_view s) {
  config::setFieldText(field, s);
}

}  // namespace dialer
