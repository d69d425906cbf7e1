/*
 * Decodes, checks and loads the modem database image. recordAt decodes one record and rejects any
 * that is cut short or implausible. parseModemDatabase, modemDatabaseFault, modemNames and
 * readModemRecord all walk the image from offset 0 by calling recordAt repeatedly.
 * loadModemDatabase finds the file through modemDatabasePath, reads a bounded prefix, and returns
 * either the file's bytes or the built-in image. It records what it found in two file-scope
 * globals, so modemDatabaseNotice and usingBuiltInModems describe only the most recent load.
 * encodeModemRecord writes the layout that recordAt reads back.
 */
#include "setup/modem_db.h"

#include <cstring>
#include <fstream>

#include "platform/files.h"

namespace setup {

namespace {

// When set, this replaces the platform search in modemDatabasePath;
// setModemDatabaseFinder(nullptr) restores that search.
std::string (*gFinder)() = nullptr;
std::string gNotice;
bool gBuiltIn = false;

// The fastest port speed a modem record may name.
constexpr std::int32_t kMaxModemSpeed = 4000000;

// A name the modem list can show.
bool listableName(const std::string& name) {
  // Bytes below 32 and 127 are refused. Bytes above 127 pass, because c is unsigned char and so is
  // never negative.
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 32 || c == 127) return false;
  return true;
}

// A little-endian integer of the image at offset (the caller checked the bounds).
std::int32_t int32At(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  // The loop runs from the highest byte down, so the byte at `at` lands lowest: bytes 01 00 00 00
  // give 1, and FF FF FF FF gives -1 after the cast.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return static_cast<std::int32_t>(v);
}

// Low byte first: bytes 01 00 give 1 and FF FF give -1, so a stored flag of 0xFFFF is later
// rejected as not 0 or 1.
std::int16_t int16At(std::string_view b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) |
                                   (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

// A stored string: its bytes up to the first NUL, never past its stored length.
std::string storedText(std::string_view b, std::size_t at, std::size_t length) {
  // substr clamps to what remains, although recordAt has already checked that every length fits.
  std::string_view s = b.substr(at, length);
  std::size_t nul = s.find('\0');
  return std::string(nul == std::string_view::npos ? s : s.substr(0, nul));
}

void putInt(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads the record at offset at; advances at past it. Nothing when it is cut short or absurd.
std::optional<ModemRecord> recordAt(std::string_view b, std::size_t& at) {
  // Callers only pass an `at` inside the image, so the subtraction cannot wrap.
  if (b.size() - at < kModemHeaderSize) return std::nullopt;
  std::size_t lengths[4];
  std::size_t total = 0;
  for (int i = 0; i < 4; ++i) {
    // The four lengths sit at header offsets 40 to 55: 4 bytes of speed, 2 of flag, then 34 unused
    // bytes come before them.
    std::int32_t n = int32At(b, at + 40 + 4 * i);
    if (n < 0) return std::nullopt;
    lengths[i] = static_cast<std::size_t>(n);
    total += lengths[i];
    // Checking the running sum at each step keeps it bounded by the image size, so adding four
    // large int32 lengths cannot wrap size_t.
    if (total > b.size()) return std::nullopt;
  }
  if (b.size() - at - kModemHeaderSize < total) return std::nullopt;
  ModemRecord r;
  r.speed = int32At(b, at);
  r.lockedPort = int16At(b, at + 4);
  std::size_t p = at + kModemHeaderSize;
  std::string* fields[4] = {&r.name, &r.init, &r.permanent, &r.info};
  for (int i = 0; i < 4; ++i) {
    *fields[i] = storedText(b, p, lengths[i]);
    p += lengths[i];
  }
  // These checks run after the strings are read. `at` only moves on success, so a rejected record
  // leaves the caller's offset at its start.
  if (r.speed < 1 || r.speed > kMaxModemSpeed || (r.lockedPort != 0 && r.lockedPort != 1) ||
      !listableName(r.name))
    return std::nullopt;
  at = p;
  return r;
}

}  // namespace

std::vector<ModemRecord> parseModemDatabase(std::string_view bytes, std::size_t max) {
  std::vector<ModemRecord> out;
  std::size_t at = 0;
  // Stops at max records, at the image's end, or at the first rejected record; a damaged tail
  // simply shortens the list.
  while (out.size() < max && at < bytes.size()) {
    auto r = recordAt(bytes, at);
    if (!r) break;
    out.push_back(std::move(*r));
  }
  return out;
}

std::string modemDatabaseFault(std::string_view bytes) {
  if (bytes.empty()) return "is empty";
  std::size_t at = 0;
  std::size_t n = 0;
  while (at < bytes.size()) {
    // Records are counted from 1, so a second record that is cut short gives "has a damaged record
    // (number 2)".
    if (!recordAt(bytes, at)) return "has a damaged record (number " + std::to_string(n + 1) + ")";
    ++n;
  }
  return "";
}

std::vector<std::string> modemNames(std::string_view bytes) {
  std::vector<std::string> names;
  for (auto& r : parseModemDatabase(bytes, kMaxListedModems)) names.push_back(std::move(r.name));
  return names;
}

std::optional<ModemRecord> readModemRecord(std::string_view bytes, int n) {
  if (n < 1) return std::nullopt;
  auto all = parseModemDatabase(bytes, static_cast<std::size_t>(n));
  // Fewer sound records than n means record n was never reached; otherwise back() is record n.
  if (static_cast<int>(all.size()) < n) return std::nullopt;
  return all.back();
}

std::string encodeModemRecord(const ModemRecord& r) {
  std::string out;
  putInt(out, static_cast<std::uint32_t>(r.speed), 4);
  putInt(out, static_cast<std::uint16_t>(r.lockedPort), 2);
  // 4 + 2 + 34 = 40 bytes, and the four 4-byte lengths after them make the 56 of kModemHeaderSize.
  out.append(34, '\0');
  const std::string* fields[4] = {&r.name, &r.init, &r.permanent, &r.info};
  // Each length counts the NUL: the name "ABC" is stored as length 4 followed by A, B, C, NUL, and
  // storedText stops at that NUL.
  for (const std::string* f : fields) putInt(out, static_cast<std::uint32_t>(f->size() + 1), 4);
  for (const std::string* f : fields) out.append(f->c_str(), f->size() + 1);
  return out;
}

std::string modemDatabasePath() {
  if (gFinder) return gFinder();
  return platform::findDataFile(kModemFileName);
}

void setModemDatabaseFinder(std::string (*finder)()) {
  gFinder = finder;
}

std::optional<std::string> loadModemDatabase() {
  // Cleared before any early return, so a failed search leaves no notice or flag from an earlier
  // load.
  gNotice.clear();
  gBuiltIn = false;
  std::string path = modemDatabasePath();
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kMaxModemFileBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Keeps only the bytes actually read. A file longer than kMaxModemFileBytes is cut there, and a
  // record split by the cut then counts as damaged.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  std::string fault = modemDatabaseFault(bytes);
  if (fault.empty()) return bytes;
  // If not even the first record is sound, the file's bytes are not used at all.
  if (parseModemDatabase(bytes, 1).empty()) {
    gNotice = path + " " + fault + ": it is left as it is and the built-in modem list is offered";
    gBuiltIn = true;
    return std::string(builtInModemDatabase());
  }
  // The bytes go back whole; parseModemDatabase stops at the damaged record, so only the records
  // before it are listed.
  gNotice = path + " " + fault + ": the modems before it are offered";
  return bytes;
}

std::string modemDatabaseNotice() {
  return gNotice;
}

bool usingBuiltInModems() {
  return gBuiltIn;
}

}  // namespace setup
