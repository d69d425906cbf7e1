/*
 * Creates, checks, reads and writes the 1024-byte translation file, which holds the input table
 * and then the output table. Every load and save first calls createXlateFile, so a missing file
 * becomes two identity tables. Each then reads the whole file through readSoundFile, which gives
 * nothing and records a notice when xlateFileFault rejects the bytes; a load then falls back to
 * the identity table. saveXlateTable merges the edited half with the other half read back from the
 * file and replaces the file as a whole. The notices are kept across calls and cleared only by
 * loadXlateTables.
 */
#include "keys/xlate_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "config/config.h"
#include "config/config_record.h"
#include "platform/console.h"
#include "platform/files.h"

namespace keys {

namespace {

std::function<void(int)> gExitHook;
std::vector<std::string> gNotices;

// The highest entry the table editor takes (three digits).
constexpr int kMaxEntry = 999;

// The fatal end of a file that cannot be written.
int failWrite(const std::string& name) {
  char message[160];
  std::snprintf(message, sizeof message,
                "Sorry: Could not open %.100s translate table file for writing.\n\r", name.c_str());
  // With a hook, only code 1 goes to it and -1 returns to the caller. Without one, the console is
  // shut down first so the message lands on the user's terminal.
  if (gExitHook) {
    gExitHook(1);
    return -1;
  }
  platform::console().shutdown();
  std::fputs(message, stdout);
  std::fflush(stdout);
  std::exit(1);
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The file's bytes when they are a translation file; nothing (and a notice, once) when not.
std::optional<std::string> readSoundFile(const std::string& path) {
  auto bytes = platform::readFile(path);
  std::string fault = bytes ? xlateFileFault(*bytes) : std::string("cannot be read");
  if (fault.empty()) return bytes;
  std::string notice =
      path + " " + fault + ": it is left as it is and the identity tables are used for this run";
  // The file is read again by every load and save, and loadXlateTables reads it twice, so an
  // identical notice is kept only once.
  if (std::find(gNotices.begin(), gNotices.end(), notice) == gNotices.end())
    gNotices.push_back(notice);
  return std::nullopt;
}

}  // namespace

std::string xlateFilePath() {
  std::string name(config::fieldText(config::cfg.files.xlateFile));
  if (name.empty()) name = "QX.XLT";
  return platform::resolvePath(name);
}

std::string xlateFileBytes(const XlateTable& in, const XlateTable& out) {
  std::string bytes;
  bytes.reserve(kXlateFileSize);
  for (const XlateTable* t : {&in, &out}) {
    for (std::uint16_t e : *t) {
      // Little-endian, low byte first: entry 300 (0x012C) is written as 0x2C then 0x01.
      bytes += static_cast<char>(e & 0xFF);
      bytes += static_cast<char>(e >> 8);
    }
  }
  return bytes;
}

XlateTable xlateTableFrom(std::string_view bytes, int which) {
  XlateTable t = identityTable();
  // The output half starts after the input table's 256 * 2 = 512 bytes, so output entry i sits at
  // 512 + 2i.
  const std::size_t base = which == kOutputTable ? 512 : 0;
  for (std::size_t i = 0; i < 256; ++i) {
    std::size_t at = base + 2 * i;
    // Stops at the first entry whose two bytes are not both present; from there on the entries
    // keep the identity.
    if (at + 1 >= bytes.size()) break;
    t[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
  }
  return t;
}

std::string xlateFileFault(std::string_view bytes) {
  if (bytes.empty()) return "is empty";
  if (bytes.size() != kXlateFileSize)
    return "is " + std::to_string(bytes.size()) + " bytes long instead of " +
           std::to_string(kXlateFileSize);
  int bad = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    // Read as a signed 16-bit number, so a high byte of 0x80 or more gives a negative value and
    // counts as bad. Bytes 0xE8 0x03 give 1000, which is over 999.
    int v = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
    if (v < 0 || v > kMaxEntry) ++bad;
  }
  if (bad > 0)
    return "holds " + std::to_string(bad) + (bad == 1 ? " entry" : " entries") + " outside 0 to " +
           std::to_string(kMaxEntry);
  return "";
}

const std::vector<std::string>& xlateNotices() {
  return gNotices;
}

void setXlateExitHook(std::function<void(int)> hook) {
  gExitHook = std::move(hook);
}

int createXlateFile() {
  const std::string path = xlateFilePath();
  // An existing file is left alone here, even when it is damaged; the check happens when it is
  // read.
  if (exists(path)) return 0;
  if (!platform::writeFileAtomic(path, xlateFileBytes(identityTable(), identityTable())).ok())
    return failWrite(path);
  return 0;
}

int loadXlateTable(XlateTable& table, int which) {
  if (createXlateFile() != 0) return -1;
  auto bytes = readSoundFile(xlateFilePath());
  table = bytes ? xlateTableFrom(*bytes, which) : identityTable();
  return 0;
}

int saveXlateTable(const XlateTable& table, int which) {
  if (createXlateFile() != 0) return -1;
  const std::string path = xlateFilePath();
  // The other half of a file that is no translation file is the identity in use.
  auto bytes = readSoundFile(path);
  // For an unusable file, the kept half is the identity, the same table its load gave for this
  // run.
  std::string old = bytes ? *bytes : xlateFileBytes(identityTable(), identityTable());
  XlateTable in = which == kInputTable ? table : xlateTableFrom(old, kInputTable);
  XlateTable out = which == kOutputTable ? table : xlateTableFrom(old, kOutputTable);
  if (!platform::writeFileAtomic(path, xlateFileBytes(in, out)).ok()) return failWrite(path);
  return 0;
}

int loadXlateTables() {
  // Cleared once for both loads, so the notices of both reads collect together, with duplicates
  // dropped.
  gNotices.clear();
  if (loadXlateTable(inputTable, kInputTable) != 0) return -1;
  return loadXlateTable(outputTable, kOutputTable);
}

}  // namespace keys
