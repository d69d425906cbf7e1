/*
 * Keeps the run's directory in memory and moves it to and from disk. Loading resolves the path,
 * creates a fresh own-format file when none exists, and otherwise picks the format from the file's
 * size. A Telix file is handed back raw for conversion. A Qmodem file also brings in the
 * QMODEM.PRE beside it before readBook fills the book. Saving reads the file again and has
 * writeBook patch only the changed records into its bytes, so the format on disk stays as it is.
 * Every successful load clears the marks.
 */
#include "dialer/phone_book.h"

#include <sys/stat.h>

#include <cstring>

#include "dialer/formats.h"
#include "emul/driver.h"
#include "platform/files.h"

namespace dialer {

namespace {

// The directory part of path ("" for the current directory).
std::string dirOf(const std::string& path) {
  auto slash = path.rfind('/');
  // The slash is kept, so "books/qx.fon" gives "books/" and a bare name gives "".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string qmodemPrePath(const std::string& bookPath) {
  std::string dir = dirOf(bookPath);
  // resolveName gets the directory without its trailing slash ("" for the current one), and the
  // name it returns is put after dir.
  return dir + platform::resolveName(dir.empty() ? "" : dir.substr(0, dir.size() - 1), kQmodemPre);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

PhoneBook& phoneBook() {
  static PhoneBook book;
  return book;
}

BlankValues configBlankValues() {
  const auto& cfg = config::cfg;
  BlankValues v;
  v.speed = cfg.port.speed;
  v.dataBits = cfg.port.dataBits;
  v.parity = cfg.port.parity;
  v.stopBits = cfg.port.stopBits;
  int emu = cfg.files.emulation;
  // An emulation index outside the table falls back to 'V'.
  v.emulation = emu >= 0 && emu < emul::kEmulationCount ? emul::emulationNames[emu][0] : 'V';
  return v;
}

PhoneEntry blankEntry(const BlankValues& v) {
  PhoneEntry e;
  // Zeroes every byte of the packed record, text past its NUL and reserved included, before the
  // blank values go in.
  std::memset(&e, 0, sizeof e);
  e.speed = static_cast<std::int32_t>(v.speed);
  e.dataBits = static_cast<std::uint8_t>(v.dataBits);
  e.parity = static_cast<std::uint8_t>(v.parity);
  e.stopBits = static_cast<std::uint8_t>(v.stopBits);
  e.emulation = v.emulation;
  e.protocol = 'X';
  return e;
}

bool isFree(const PhoneEntry& e) {
  // A name without a number, or a number without a name, still occupies the entry.
  return e.name[0] == 0 && e.number[0] == 0;
}

void clearPhoneBook(PhoneBook& book, const BlankValues& v) {
  book.entries.assign(kEntryCount, PhoneEntry{});
  std::memset(book.entries.data(), 0, kEntryCount * sizeof(PhoneEntry));
  for (auto& e : book.entries) e = blankEntry(v);
  std::memset(book.dialingCodes, 0, sizeof book.dialingCodes);
}

int addPhoneEntry(PhoneBook& book, std::string_view name, std::string_view number,
                  const BlankValues& v) {
  for (int i = 0; i < kEntryCount; ++i) {
    if (!isFree(book.entries[i])) continue;
    PhoneEntry e = blankEntry(v);
    setText(e.name, name);
    setText(e.number, number);
    e.modified = 1;  // so that the new entry reaches the file
    book.entries[i] = e;
    return i;
  }
  return -1;
}

bool numberKnown(const PhoneBook& book, std::string_view number) {
  for (const auto& e : book.entries)
    if (config::fieldText(e.number).find(number) != std::string_view::npos) return true;
  return false;
}

bool insertBlankEntry(PhoneBook& book, int index, const BlankValues& v) {
  const int last = book.lastEntryIndex;
  // The shift pushes entry last out of the book, so it must be free. With index 3 and last 199,
  // entries 3..198 move to 4..199.
  if (index < 0 || index > last || !isFree(book.entries[last])) return false;
  for (int i = last; i > index; --i) {
    book.entries[i] = book.entries[i - 1];
    // Every moved entry must be rewritten, because an in-place save writes only records flagged
    // modified.
    book.entries[i].modified = 1;
  }
  book.entries[index] = blankEntry(v);
  book.entries[index].modified = 1;
  return true;
}

int markedCount(const PhoneBook& book) {
  int n = 0;
  // Both kMarked and kMarkedLearn count.
  for (auto m : book.marks) n += m != kUnmarked;
  return n;
}

int createPhoneBook(const std::string& path, PhoneBook& book, const BlankValues& v) {
  clearPhoneBook(book, v);
  PhoneEntry& e = book.entries[0];
  setText(e.name, "Local telnet server");
  setText(e.number, "localhost");
  // Entry 0 overrides the line settings but keeps the blank speed.
  e.dataBits = 8;
  e.parity = 0;
  e.stopBits = 1;
  e.duplex = 0;
  e.emulation = 'V';
  book.bookFormat = kOwnFormat;
  book.lastEntryIndex = kLastEntry;
  return platform::writeFileAtomic(path, ownImage(book)).ok() ? 0 : -1;
}

LoadStatus loadPhoneBookFile(const std::string& given, PhoneBook& book, const BlankValues& v,
                             std::string* telix) {
  std::string path = platform::resolvePath(given);
  if (!exists(path)) {
    if (createPhoneBook(path, book, v) != 0) return LoadStatus::CannotOpen;
    // Marks are indices into the old contents, so each load starts with none.
    std::fill(book.marks.begin(), book.marks.end(), kUnmarked);
    book.loaded = true;
    return LoadStatus::Loaded;
  }
  auto bytes = platform::readFile(path);
  if (!bytes) return LoadStatus::CannotOpen;
  int format = detectFormatBySize(bytes->size());
  if (format == kNotDirectory) return LoadStatus::UnknownFormat;
  // The book stays as it was; conversion goes through convertTelix.
  if (format == kTelix) {
    if (telix) *telix = std::move(*bytes);
    return LoadStatus::Telix;
  }
  std::string pre;
  if (format == kQmodem || format == kQmodem50) {
    // A missing QMODEM.PRE leaves pre empty.
    if (auto text = platform::readFile(qmodemPrePath(path))) pre = std::move(*text);
  }
  if (!readBook(format, *bytes, pre, book, v)) return LoadStatus::UnknownFormat;
  std::fill(book.marks.begin(), book.marks.end(), kUnmarked);
  book.loaded = true;
  return LoadStatus::Loaded;
}

int savePhoneBookFile(const std::string& given, PhoneBook& book) {
  std::string path = platform::resolvePath(given);
  if (!exists(path)) {
    // The file went away while the book was loaded: the whole book goes into a new file, since
    // writing only the changed entries into a fresh default directory would lose the rest.
    if (!platform::writeFileAtomic(path, ownImage(book)).ok()) return -1;
    for (auto& e : book.entries) e.modified = 0;
    return kOwnFormat;
  }
  auto bytes = platform::readFile(path);
  if (!bytes) return -1;
  int format = detectFormatBySize(bytes->size());
  std::string pre;
  std::vector<std::uint8_t> modified;
  // writeBook clears the flags before anything reaches the disk, so they are saved here to be
  // restored on failure.
  for (const auto& e : book.entries) modified.push_back(e.modified);
  if (!writeBook(format, *bytes, book, &pre)) return 0;
  bool ok = true;
  // QMODEM.PRE is written first, and a failure there keeps the directory file from being written.
  if (format == kQmodem || format == kQmodem50)
    ok = platform::writeFileAtomic(qmodemPrePath(path), pre).ok();
  if (ok) ok = platform::writeFileAtomic(path, *bytes).ok();
  if (!ok) {
    // Nothing reached the file: the entries stay changed for the next save.
    for (int i = 0; i < kEntryCount; ++i) book.entries[i].modified = modified[i];
    return -1;
  }
  return format;
}

bool writeOwnFormatFile(const std::string& path, const PhoneBook& book) {
  // Refuses an existing file, so a conversion never overwrites a directory.
  if (exists(platform::resolvePath(path))) return false;
  return platform::writeFileAtomic(path, ownImage(book)).ok();
}

bool convertTelix(std::string_view telix, const std::string& path, const BlankValues& v) {
  PhoneBook converted;
  if (!readBook(kTelix, telix, "", converted, v)) return false;
  // The converted file starts with every dialing code empty.
  std::memset(converted.dialingCodes, 0, sizeof converted.dialingCodes);
  return writeOwnFormatFile(path, converted);
}

}  // namespace dialer
