// QX.MDM, the modem database supplied with the program: modem records back to back, no header.
// Each record: the default speed (int32), the locked-port flag (int16), 34 unused bytes, the
// lengths of the name, the initialisation string, the permanent initialisation string and the
// information text (int32 each, the terminating NUL counted), then those four strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// The file's name as the program spells it.
inline constexpr const char kModemFileName[] = "QX.MDM";
// Bytes of a record before its strings.
inline constexpr std::size_t kModemHeaderSize = 56;
// Records the modem list can show: 400 rows less "Other modem not listed" and the end marker.
inline constexpr int kMaxListedModems = 398;
// The most of the file that is read: far more than any real database holds.
inline constexpr std::size_t kMaxModemFileBytes = 1 << 20;

// One modem of the database.
struct ModemRecord {
  std::int32_t speed = 0;
  std::int16_t lockedPort = 0;
  std::string name;
  std::string init;       // caret notation
  std::string permanent;  // sent once, when the user agrees
  std::string info;       // shown after the modem is chosen; empty for none
};

// The records of a database image, in file order, up to max of them. Reading stops cleanly at
// the first record that is cut short, whose lengths are impossible (negative, or past the end
// of the file), or that no modem has: a speed outside 1 to 4,000,000 bps, a locked-port flag
// other than 0 or 1, a name that is empty or holds a control character.

std::vector<ModemRecord> parseModemDatabase(std::string_view bytes, std::size_t max = SIZE_MAX);

// The names of the first kMaxListedModems records, for the modem list.
std::vector<std::string> modemNames(std::string_view bytes);

// Record n (1-based) of a database image, read from the start; nothing when the image holds
// fewer than n whole records.
std::optional<ModemRecord> readModemRecord(std::string_view bytes, int n);

// One record as the file stores it (the database builder and the tests).
std::string encodeModemRecord(const ModemRecord& record);

// Where QX.MDM is: the current directory, its parent, then the installed data; empty when it
// is nowhere.
std::string modemDatabasePath();
// Replaces that search (tests): an empty function puts the search back.
void setModemDatabaseFinder(std::string (*finder)());

// What is wrong with a database image: "" when it is whole sound records to its end.
std::string modemDatabaseFault(std::string_view bytes);
// The supplied database, compiled into the program.
std::string_view builtInModemDatabase();

// The database's bytes (at most kMaxModemFileBytes), or nothing when it cannot be found or read.
// A file that holds no sound record (empty, or not a modem database at all) is left as it is
// and the built-in database stands in for it; modemDatabaseNotice() then says so, as it says
// when a file is sound only up to a damaged record (whose modems before it are used).
std::optional<std::string> loadModemDatabase();
// What the last loadModemDatabase found wrong with the file; "" when nothing.
std::string modemDatabaseNotice();
// Whether the last loadModemDatabase gave the built-in database in place of the file.
bool usingBuiltInModems();

}  // namespace setup
