/*
 * Runs the "Send Batch" screen and the helpers behind it. The user types a path with wildcards, or
 * picks files through the registered picker; matchFiles turns each into BatchEntry values with a
 * size and time estimate, and BatchList keeps them in order. fileBoxRows renders the list into the
 * right-hand box after each change, and runBatchSendList finally turns the list into one text of
 * quoted paths. The navigator directory and the picker live in function-local statics; only the
 * directory is guarded by a mutex.
 */
#include "xfer/batch_list.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "config/config.h"
#include "platform/console.h"
#include "platform/dir_scan.h"
#include "platform/files.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace xfer {

namespace {

// Guards pathSlot only; the picker slot has no lock of its own.
std::mutex pathMutex;
std::string& pathSlot() {
  static std::string path;
  return path;
}

BatchFilePicker& pickerSlot() {
  static BatchFilePicker picker;
  return picker;
}

// The cap on the names text handed to the send command, passed to batchListText.
constexpr std::size_t kSendTextLimit = 8191;
// The file box adds up exactly: 3 heading rows + 13 files + 5 closing rows (START UPLOAD, line,
// total, line) = 21 rows.
constexpr int kBoxRows = 21;
constexpr int kShownFiles = 13;
constexpr int kRowCells = 34;

// text cut or padded with blanks to exactly width cells.
std::string fit(std::string text, std::size_t width) {
  // resize both truncates and pads, so every box row overwrites exactly 34 cells and no older text
  // shows through.
  text.resize(width, ' ');
  return text;
}

// The name part of a path.
std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory part of a typed line with its '/', and the name part.
std::pair<std::string, std::string> splitLine(const std::string& line) {
  std::size_t slash = line.find_last_of('/');
  if (slash == std::string::npos) return {"", line};
  return {line.substr(0, slash + 1), line.substr(slash + 1)};
}

// Compares without regard to case, and on a tie puts the shorter name first: "ab" comes before
// "ABC". Names that differ only in case fall back to byte order, so "Abc" comes before "abc" ('A'
// is 0x41, 'a' is 0x61). Files are therefore always sorted the same way.
bool nameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// dir as it is spelled on disk: each part that does not exist as typed is found without regard
// to case; parts that are not found at all stay as typed.
std::string caseBlindDirectory(const std::string& dir) {
  // The common case costs one check. Otherwise the path is rebuilt from the root one part at a
  // time, so the directory must start with '/'.
  if (platform::isDirectory(dir)) return dir;
  std::string out = "/";
  std::size_t pos = 1;
  while (pos < dir.size()) {
    std::size_t end = dir.find('/', pos);
    if (end == std::string::npos) end = dir.size();
    const std::string part = dir.substr(pos, end - pos);
    // Each resolved prefix becomes the base for the next part. For "/home/x", "home" is resolved
    // as "/home", then "x" under whatever spelling that gave.
    out = platform::resolvePath(out == "/" ? "/" + part : out + "/" + part);
    pos = end + 1;
  }
  return out;
}

}  // namespace

std::string navigatorPath() {
  std::lock_guard lock(pathMutex);
  // An empty slot means nothing has been set yet; a copy is returned under the lock, so a caller
  // never holds a reference into the shared string.
  return pathSlot().empty() ? platform::processDirectory() : pathSlot();
}

void setNavigatorPath(const std::string& dir) {
  std::lock_guard lock(pathMutex);
  pathSlot() = dir;
}

// --- The list ---------------------------------------------------------------------------------

bool BatchList::first() {
  if (entries_.empty()) return false;
  current_ = entries_.begin();
  return true;
}

// An empty list leaves current_ at end(), which current() reports as nullptr.
bool BatchList::last() {
  if (entries_.empty()) return false;
  current_ = std::prev(entries_.end());
  return true;
}

bool BatchList::next() {
  // Stays on the last entry rather than moving onto end(); end() is kept only for "no current
  // entry".
  if (current_ == entries_.end() || std::next(current_) == entries_.end()) return false;
  ++current_;
  return true;
}

bool BatchList::previous() {
  if (current_ == entries_.end() || current_ == entries_.begin()) return false;
  --current_;
  return true;
}

const BatchEntry* BatchList::current() const {
  return current_ == entries_.end() ? nullptr : &*current_;
}

void BatchList::append(const BatchEntry& entry) {
  entries_.push_back(entry);
  current_ = std::prev(entries_.end());
}

// erase returns the entry after the deleted one. When the first entry was deleted, the new begin()
// becomes current, which is end() if the list is now empty. Otherwise the entry before the deleted
// one becomes current.
void BatchList::deleteCurrent() {
  if (current_ == entries_.end()) return;
  const bool wasFirst = current_ == entries_.begin();
  auto after = entries_.erase(current_);
  current_ = wasFirst ? entries_.begin() : std::prev(after);
}

void BatchList::clear() {
  entries_.clear();
  // The rest of the class relies on current_ being end() whenever there is no current entry.
  current_ = entries_.end();
}

// --- Estimates and rows -----------------------------------------------------------------------

void estimateTime(std::int64_t size, long speed, BatchEntry& entry) {
  // Example: 9600 bit/s gives rate 960, and effective 960 - 96 = 864 bytes a second. A 100000-byte
  // file then takes 100000 / 864 = 115 s, shown as 1:55.
  const long rate = speed / 10;
  long effective = rate - rate / 10;
  if (effective < 1) effective = 1;  // no rate at all: one byte a second, never a division by 0
  const std::int64_t total = std::max<std::int64_t>(size, 0) / effective;
  // Caps the time at 59,999,999 s, so minutes stays at 999999 at most and fits an int. A negative
  // size counts as 0.
  const std::int64_t capped = std::min<std::int64_t>(total, 60LL * 999999 + 59);
  entry.rate = static_cast<int>(rate);
  entry.minutes = static_cast<int>(capped / 60);
  entry.seconds = static_cast<int>(capped % 60);
}

std::string batchRow(const BatchEntry& entry) {
  const std::string name = baseName(entry.path);
  std::size_t dot = name.find_last_of('.');
  // The dot search is on the name part only, so a dot in a directory name never counts as an
  // extension.
  if (dot == 0) dot = std::string::npos;  // ".profile" has no extension
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  char buffer[128];
  // Example: "readme.txt" becomes " readme  .txt". A longer extension is cut to 4 cells (".jpeg"
  // shows as ".jpe"); a stem over 8 characters shows the whole name cut to 12 cells.
  if (stem.size() > 8)
    std::snprintf(buffer, sizeof buffer, " %-12.12s", name.c_str());
  else
    std::snprintf(buffer, sizeof buffer, " %-8.8s%-4.4s", stem.c_str(), ext.c_str());
  std::string row = buffer;
  row += " \xDD";
  std::snprintf(buffer, sizeof buffer, " %6s", ui::FormatThousands(entry.size / 1024).c_str());
  row += buffer;
  row += "K";
  // With a size of up to 6 cells and minutes below 100, the row comes to exactly 34 cells.
  // Anything longer is cut later by fit.
  std::snprintf(buffer, sizeof buffer, " %2d:%02d ", entry.minutes, entry.seconds);
  row += buffer;
  row += "min ";
  return row;
}

std::string totalRow(const BatchList& list) {
  long long kilobytes = 0, minutes = 0, seconds = 0;
  for (const auto& e : list.entries()) {
    kilobytes += e.size / 1024;
    minutes += e.minutes;
    seconds += e.seconds;
  }
  // Seconds are summed separately and carried over: 0:45 + 0:30 gives 75 s, shown as 1:15.
  minutes += seconds / 60;
  seconds %= 60;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, " Total       %6sK  %4lld:%02lld min ",
                ui::FormatThousands(kilobytes).c_str(), minutes, seconds);
  return buffer;
}

std::vector<std::string> fileBoxRows(const BatchList& list) {
  std::vector<std::string> rows;
  if (!list.empty()) {
    rows.push_back(std::string(kRowCells, '\xDC'));
    rows.push_back("            File List             ");
    rows.push_back(std::string(kRowCells, '\xDF'));
    const auto& entries = list.entries();
    auto it = entries.begin();
    // Only the newest 13 entries are shown, while the total row still counts all of them.
    if (entries.size() > kShownFiles) std::advance(it, entries.size() - kShownFiles);
    for (; it != entries.end(); ++it) rows.push_back(fit(batchRow(*it), kRowCells));
    rows.push_back(fit(" START UPLOAD \xDD", kRowCells));
    rows.push_back(std::string(kRowCells, '\xC4'));
    rows.push_back(fit(totalRow(list), kRowCells));
    rows.push_back(std::string(kRowCells, '\xDF'));
  }
  // An empty list gives 21 blank rows, which wipes an earlier box from the screen.
  rows.resize(kBoxRows, std::string(kRowCells, ' '));
  return rows;
}

std::string batchListText(const BatchList& list, std::size_t maxSize) {
  std::string text;
  for (const auto& e : list.entries()) {
    if (e.path.find('"') != std::string::npos) continue;  // cannot be quoted
    // Each entry uses its path plus 3 characters (two quotes and a blank), but it must fit with 5
    // to spare. Example: maxSize 20, an empty text and a 15-character path give 0 + 15 + 5 = 20,
    // which passes and leaves 18 characters. The first path that fails ends the text, even if
    // shorter ones follow.
    if (text.size() + e.path.size() + 2 + 3 > maxSize) break;
    text += '"';
    text += e.path;
    text += "\" ";
  }
  return text;
}

// --- Finding files ----------------------------------------------------------------------------

std::vector<BatchEntry> matchFiles(const std::string& line, const std::string& base, long speed) {
  // Named copies, not structured bindings: the lambda below captures the pattern.
  const auto parts = splitLine(line);
  const std::string& dirPart = parts.first;
  const std::string& pattern = parts.second;
  std::vector<BatchEntry> found;
  // A line ending in '/' names a directory only and matches nothing.
  if (pattern.empty()) return found;
  const std::string dir =
      caseBlindDirectory(platform::absolutePath(dirPart.empty() ? "." : dirPart, base));
  std::vector<std::pair<std::string, std::int64_t>> names;
  platform::scanDirectory(
      dir,
      [&](const platform::DirEntry& e) {
        if (e.directory) return true;
        // FNM_CASEFOLD ignores case, and FNM_PERIOD makes a leading '.' match only a literal '.',
        // so "*" does not pick up hidden files.
        if (::fnmatch(pattern.c_str(), e.name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) return true;
        names.emplace_back(e.name, e.size);
        return true;
      },
      true);
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return nameLess(a.first, b.first); });
  for (const auto& [name, size] : names) {
    BatchEntry e;
    // Avoids a doubled slash when scanning the root directory.
    e.path = dir == "/" ? "/" + name : dir + "/" + name;
    if (e.path.find('"') != std::string::npos) continue;
    e.exists = true;
    e.size = size;
    estimateTime(size, speed, e);
    found.push_back(std::move(e));
  }
  return found;
}

void setBatchFilePicker(BatchFilePicker picker) {
  // Stored without a lock, unlike the navigator path.
  pickerSlot() = std::move(picker);
}

// --- The screen -------------------------------------------------------------------------------

namespace {

constexpr int kBoxLeft = 3, kBoxTop = 3;  // the left box's window: columns 3-43, rows 3-16
constexpr int kFileBoxLeft = 46, kFileBoxTop = 3;

// The left box with its fixed texts.
void drawInputBox(std::uint8_t attr) {
  // Draws the 13 lines from the box's top row down; the "  >" line is the row the edit field sits
  // on.
  auto& con = platform::console();
  const std::string blank(40, ' ');
  const std::string lines[] = {
      std::string(40, '\xDF'),
      "             Send Batch                 ",
      std::string(40, '\xDC'),
      blank,
      "    Type filename and path below        ",
      blank,
      "  F2     Clear file list                ",
      "  F3     Pick files from navigator      ",
      "  ENTER  New file / Start upload        ",
      blank,
      fit("  >", 40),
      blank,
      std::string(40, '\xDC'),
  };
  // writeAt is given the box's own columns and rows directly.
  int row = kBoxTop;
  for (const auto& l : lines) con.writeAt(kBoxLeft, row++, l, attr);
}

void drawFileBox(const BatchList& list, std::uint8_t attr) {
  auto& con = platform::console();
  const auto rows = fileBoxRows(list);
  for (int i = 0; i < kBoxRows; ++i) con.writeAt(kFileBoxLeft, kFileBoxTop + i, rows[i], attr);
}

// The line's drive and directory: the part up to its last '/'.
std::string directoryOf(const std::string& line) {
  return splitLine(line).first;
}

}  // namespace

bool runBatchList(BatchList& list) {
  auto& con = platform::console();
  const auto& c = config::cfg.colours;
  const std::uint8_t attr = ui::MakeAttr(c.termFg, c.termBg);
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);

  // The screen always starts with an empty list, so whatever the caller passed in is discarded.
  list.clear();
  bool added = false;
  con.window(1, 1, 80, std::min(24, con.rows()));
  con.textAttr(attr);
  con.clearWindow();
  drawInputBox(attr);
  drawFileBox(list, attr);

  const std::string upload(config::fieldText(config::cfg.files.uploadDir));
  const std::string start =
      upload.empty() ? navigatorPath() : platform::absolutePath(upload, navigatorPath());
  // The line is pre-filled with the start directory and a trailing '/', so the user only has to
  // type a name. Pressing Enter on it as it stands leaves the name part empty, which starts the
  // upload.
  std::string line = start == "/" ? start : start + "/";
  const long speed = config::cfg.port.speed;

  // Appends files to the list, redrawing the file box after every third one.
  auto addAll = [&](const std::vector<BatchEntry>& entries, int redrawEvery) {
    int n = 0;
    for (const auto& e : entries) {
      list.append(e);
      added = true;
      if (++n % redrawEvery == 0) drawFileBox(list, attr);
    }
    drawFileBox(list, attr);
  };

  bool start_upload = false;
  for (;;) {
    con.window(kBoxLeft, kBoxTop, 43, 16);
    con.textAttr(attr);
    // Blanks the input field before each edit so that longer earlier text does not remain beside
    // the new line.
    con.writeAt(kBoxLeft + 3, kBoxTop + 10, std::string(36, ' '), attr);
    con.gotoXY(4, 11);
    const int result = ui::EditLine(line, 255, 35, "", {28, 224, 1, 60, 61}, {13, 27, 0},
                                    static_cast<int>(line.size()));
    // The whole screen becomes the window again before anything is drawn outside the left box.
    con.window(1, 1, 80, std::min(24, con.rows()));
    if (result == ui::kEditEsc) break;
    if (result == ui::kEditEnter || result == ui::kEditPadEnter) {
      const auto [dir, name] = splitLine(line);
      // An empty name part means Enter was pressed on a directory alone, which is the "Start
      // upload" action.
      if (name.empty()) {
        start_upload = true;
        break;
      }
      addAll(matchFiles(line, navigatorPath(), speed), 3);
      // Keeps only the directory, ready for the next name in the same place.
      line = dir;
    } else if (result == 60) {  // F2
      list.clear();
      // added goes false so that the result needs a new file after F2.
      added = false;
      drawFileBox(list, attr);
    } else if (result == 61) {  // F3
      auto& pick = pickerSlot();
      // Without a registered picker, F3 is ignored.
      if (!pick) continue;
      const std::string dir = platform::absolutePath(
          directoryOf(line).empty() ? "." : directoryOf(line), navigatorPath());
      for (const auto& path : pick(dir)) {
        // A name picked is the file itself, as it is on disk: no wildcards apply.
        const std::string full = platform::absolutePath(path, navigatorPath());
        platform::DirEntry found;
        // Missing paths and directories are skipped, as are paths holding a double quote, which
        // could not be quoted in the send text.
        if (!platform::statEntry(full, found) || found.directory) continue;
        if (full.find('"') != std::string::npos) continue;
        BatchEntry e;
        e.path = full;
        e.exists = true;
        e.size = found.size;
        estimateTime(found.size, speed, e);
        // Redraws after every picked file, whereas typed matches redraw after every third one.
        addAll({e}, 1);
      }
    }
  }
  ui::RestoreScreen(saved);
  // Requires all three conditions: Enter on an empty name, at least one file added since the last
  // clear, and a non-empty list.
  return start_upload && added && !list.empty();
}

int runBatchSendList(std::string& result) {
  BatchList list;
  if (!runBatchList(list)) return -1;
  result = batchListText(list, kSendTextLimit);
  // Also -1 when every path was left out of the text, for example when the first one alone exceeds
  // 8191 characters.
  return result.empty() ? -1 : 0;
}

}  // namespace xfer
