// QX.CFG: loading and saving the configuration record, its defaults and the colour schemes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "config/run_options.h"

namespace config {

// Set to 1 when a seamless state file was read completely at start-up; never goes back to 0.
// While set, the configuration is neither loaded nor saved (it came with the restart state).
inline int seamlessMode = 0;

// The file's name as the program spells it; on disk it is found without regard to case.
inline constexpr const char kConfigFileName[] = "QX.CFG";
// The layout marker of the current file layout.
inline constexpr const char kConfigMagic[] = "QX31";
// Size of the file: the seven blocks back to back.
inline constexpr std::size_t kConfigFileSize = sizeof(ConfigRecord);

// Outcome of writing the configuration file.
enum class SaveStatus {
  kOk,
  kCannotCreate,  // the file could not be created or replaced
  kWriteError,    // writing it failed (full disk, I/O error)
};

// Whether QX.CFG exists in the current directory (by name, without opening it).
bool configFileExists();

// Reads QX.CFG into cfg. A field the file does not hold whole (a short or empty file) takes its
// default, a file of the older layout is converted in memory, and every field outside its
// range is reset to its default (validateConfig). A file longer than the record is read up to
// the record's end and the bytes after it are kept for the next save. What was wrong is told
// by loadNotices(). Sets *done to 1 when finished. Returns 0, or -1 when the file cannot be
// opened (cfg unchanged, *done untouched). Does nothing to cfg while a seamless restart is in
// force.
int loadConfig(int* done = nullptr);

// Resets every field of r that lies outside its range to its default: flags other than 0 and
// 1, colours outside 0..15, a port outside 1..9, an emulation outside 0..4, a speed of 0 or
// less, data bits, parity, stop bits, negative times, a protocol index outside 1..20, a file
// name or address holding a control character, and any text without its NUL. Returns how many
// fields were reset.
int validateConfig(ConfigRecord& r);

// What the last loadConfig found wrong with the file, one message each, for the user to see
// at start-up: empty when the file was whole and sound.
const std::vector<std::string>& loadNotices();

// Writes cfg to QX.CFG (9359 bytes, marker set, and after them whatever a longer file held
// beyond the record when it was loaded) by replacing the file as a whole. A write
// error ends the process with exit status 1. Sets *done to 1 when finished. Returns 0, or -1
// when the file cannot be created (*done untouched). Writes nothing while a seamless restart
// is in force.
int saveConfig(int* done = nullptr);

// Why the last save of QX.CFG failed: "cannot save PATH: reason".
inline std::string lastSaveError;
// Called with that text when a write error is about to end the process with status 1 (the
// session gives the user's terminal back there, so that the text is seen); the process ends
// with status 1 whether or not it returns.
inline std::function<void(const std::string& message)> saveFailureHook;

// Sets the layout marker of cfg and writes it to QX.CFG; never ends the process. The worker
// behind saveConfig, and what first-run setup uses to write its first file.
SaveStatus writeConfigFile();

// Copies colour scheme n (1..4) into block 2 of cfg; any other n changes nothing.
void applyColorScheme(int n);
void applyColorScheme(ConfigRecord& r, int n);

// Stores the default of every field in r, the values first-run setup starts from: an
// 80 x 25 screen, COM1 at 2400 bps, init string "ATZ^M", colour scheme 1, every protocol
// slot free.
void setDefaults(ConfigRecord& r);

// The text of a fixed string field: up to its NUL, never past its end.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
  const void* nul = std::memchr(field, 0, N);
  return std::string_view(field, nul ? static_cast<const char*>(nul) - field : N);
}

// Stores text in a fixed string field, cut to fit, NUL-terminated, the rest zero.
template <std::size_t N>
void setFieldText(char (&field)[N], std::string_view text) {
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

}  // namespace config
