// The batch send list: before a Ymodem, Ymodem-G or Zmodem upload the user collects the files
// in the "Send Batch" screen (names typed with wildcards, or marked in the file navigator), sees
// each file's size and estimated time and the totals, and the list goes to the engine as one
// text of quoted names. Also the directory the file tools and transfers start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace xfer {

// The directory the file tools start from and transfers use when uploadDir or downloadDir is
// empty: CHANGE DIR and CHANGE DRIVE set it; until then it is the process's current directory.
// Safe to use from any thread.
std::string navigatorPath();
void setNavigatorPath(const std::string& dir);

// One file of the list.
struct BatchEntry {
  std::string path;
  bool exists = false;
  std::int64_t size = 0;  // bytes
  int minutes = 0, seconds = 0;
  int rate = 0;  // bytes per second the estimate used
};

// The files collected, in order, with a current position.
class BatchList {
 public:
  // Moves the current position; false (and no move) when there is no such entry.
  bool first();
  bool last();
  bool next();
  bool previous();
  // The current entry; nullptr when the list is empty.
  const BatchEntry* current() const;
  // Appends a copy at the end; it becomes the current entry.
  void append(const BatchEntry& entry);
  // Deletes the current entry; the one before it (else the new first) becomes current.
  void deleteCurrent();
  void clear();
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::list<BatchEntry>& entries() const { return entries_; }

 private:
  std::list<BatchEntry> entries_;
  std::list<BatchEntry>::iterator current_ = entries_.end();
};

// The time a file of size bytes takes at speed bits per second, from 90 % of speed / 10 bytes
// per second; rate gets speed / 10. A speed too low to give a rate counts as one byte a second.
void estimateTime(std::int64_t size, long speed, BatchEntry& entry);

// The file box's row of an entry (34 cells): the name (8 + 4 cells, or 12 cells when the part
// before the extension is longer than 8), 0xDD, the size in K with thousands separators, and
// the estimate in minutes and seconds.
std::string batchRow(const BatchEntry& entry);
// The total row: every entry's K and time added up.
std::string totalRow(const BatchList& list);
// The file box (columns 46 to 79): 21 rows of 34 cells; blank rows for an empty list, else its
// heading, the last 13 files, the START UPLOAD row, a line, the total and a closing line.
std::vector<std::string> fileBoxRows(const BatchList& list);

// The names for the send command: each path between double quotes followed by a blank, at most
// maxSize characters; a name that does not fit with its quotes and three characters to spare is
// left out with every name after it.
std::string batchListText(const BatchList& list, std::size_t maxSize);

// The files a typed line names: its directory part (relative to base, or base itself when the
// line has none) and its name part, which may hold wildcards (* ? [..]) and is matched without
// regard to case. Plain files only (links to files too), sorted by name; names beginning with
// "." match only a pattern that begins with ".". A path holding a double quote cannot be sent
// and is left out.
std::vector<BatchEntry> matchFiles(const std::string& line, const std::string& base, long speed);

// What F3 opens: a file picker starting in a directory, giving the full paths of the files
// chosen (empty when the user left it). Set by the navigator; until then F3 does nothing.
using BatchFilePicker = std::function<std::vector<std::string>(const std::string& directory)>;
void setBatchFilePicker(BatchFilePicker picker);

// The "Send Batch" screen. True when the user started the upload with at least one file added
// since the screen opened (or since the last F2); false for ESC or an empty list.
bool runBatchList(BatchList& list);

// For the send command: runs the screen and gives the names text (8191 characters at most).
// 0 with result set, or -1 when the user left without starting an upload.
int runBatchSendList(std::string& result);

}  // namespace xfer
