/*
 * Edits the fixed array of phone entries and its parallel array of marks in place, and formats
 * entries as text. multipleMark parses a comma-separated specification of name words and numbered
 * ranges. removeEntry shifts later entries and their marks up, and compressDirectory calls it for
 * each free entry; exchange and sort move entries but not marks. Every entry whose slot gets
 * different data is flagged modified so it is written back; the listing functions only read the
 * book.
 */
#include "dialer/book_edit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace dialer {

namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Case-blind comparison of two names.
int compareNames(const PhoneEntry& a, const PhoneEntry& b) {
  // Names are compared upper-cased, so "smith" and "SMITH" are equal and keep their order under
  // the stable sort.
  std::string x = upper(config::fieldText(a.name)), y = upper(config::fieldText(b.name));
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

char parityLetter(int parity) {
  return parity == 1 ? 'E' : parity == 2 ? 'O' : 'N';
}

std::uint8_t markFor(const PhoneEntry& e, const ScriptExists& exists) {
  // Without a script, or without an exists callback, the entry gets a plain mark.
  if (e.script[0] && exists && !exists(text(e.script))) return kMarkedLearn;
  return kMarked;
}

int multipleMark(PhoneBook& book, std::string_view markList, const ScriptExists& exists) {
  int marked = 0;
  auto mark = [&](int i) {
    // Indices past lastEntryIndex are ignored, and only entries that were unmarked count toward
    // the result.
    if (i < 0 || i > book.lastEntryIndex) return;
    if (book.marks[i] == kUnmarked) ++marked;
    book.marks[i] = kMarked;
  };
  std::size_t at = 0;
  // The <= lets the text after the last comma be read; once no comma is left, at goes to size+1,
  // which ends the loop.
  while (at <= markList.size()) {
    std::size_t comma = markList.find(',', at);
    std::string_view token =
        markList.substr(at, comma == std::string_view::npos ? markList.npos : comma - at);
    at = comma == std::string_view::npos ? markList.size() + 1 : comma + 1;
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    if (token.empty()) continue;
    unsigned char first = static_cast<unsigned char>(token.front());
    if (std::isalpha(first)) {
      std::string word = upper(token);
      for (int i = 0; i < kEntryCount; ++i)
        if (upper(config::fieldText(book.entries[i].name)).find(word) != std::string::npos) mark(i);
      // Every marked entry, including ones marked before this call, is re-checked and takes the
      // learn mark if its script is missing.
      for (int i = 0; i < kEntryCount; ++i)
        if (book.marks[i] != kUnmarked && markFor(book.entries[i], exists) == kMarkedLearn)
          book.marks[i] = kMarkedLearn;
    } else if (std::isdigit(first)) {
      std::size_t k = 0;
      long n = 0;
      // Digits stop adding once n reaches 1000, so an overlong number lands above kEntryCount and
      // the token is skipped.
      while (k < token.size() && std::isdigit(static_cast<unsigned char>(token[k])) && n < 1000)
        n = n * 10 + (token[k++] - '0');
      long m = n;
      // A run of dots starts the upper end: "3..5" marks entries 3 to 5 (indices 2..4), "3.." or
      // "3" marks only entry 3, and "7..3" marks nothing.
      if (k < token.size() && token[k] == '.') {
        while (k < token.size() && token[k] == '.') ++k;
        if (k < token.size() && std::isdigit(static_cast<unsigned char>(token[k]))) {
          m = 0;
          while (k < token.size() && std::isdigit(static_cast<unsigned char>(token[k])) && m < 1000)
            m = m * 10 + (token[k++] - '0');
        }
      }
      m = std::min<long>(m, kEntryCount);
      if (n < 1 || n > kEntryCount) continue;
      for (long i = n; i <= m; ++i) mark(static_cast<int>(i - 1));
    }
  }
  return marked;
}

void removeEntry(PhoneBook& book, int index, const BlankValues& v) {
  const int last = book.lastEntryIndex;
  if (index < 0 || index > last) return;
  // Moved entries are flagged modified because their slot now holds different data.
  for (int i = index; i < last; ++i) {
    book.entries[i] = book.entries[i + 1];
    book.entries[i].modified = 1;
    book.marks[i] = book.marks[i + 1];
  }
  book.entries[last] = blankEntry(v);
  book.entries[last].modified = 1;
  book.marks[last] = kUnmarked;
}

void compressDirectory(PhoneBook& book, const BlankValues& v) {
  // Going from the last entry down, a removal only shifts entries already checked, so no free
  // entry is skipped.
  for (int i = book.lastEntryIndex; i >= 0; --i)
    if (isFree(book.entries[i])) removeEntry(book, i, v);
}

bool exchangeMarked(PhoneBook& book) {
  int first = -1, second = -1, count = 0;
  for (int i = 0; i < kEntryCount; ++i) {
    if (book.marks[i] == kUnmarked) continue;
    ++count;
    (first < 0 ? first : second) = i;
  }
  if (count != 2) return false;
  // Only entries are swapped; the marks stay on the same positions.
  std::swap(book.entries[first], book.entries[second]);
  book.entries[first].modified = 1;
  book.entries[second].modified = 1;
  return true;
}

void sortDirectory(PhoneBook& book, SortOrder order) {
  // Every entry is flagged because any of them may move; the marks array is not reordered.
  for (auto& e : book.entries) e.modified = 1;
  auto before = [order](const PhoneEntry& a, const PhoneEntry& b) {
    const bool an = a.name[0] != 0, bn = b.name[0] != 0;
    if (!an || !bn) return an && !bn;  // nameless entries last, equal among themselves
    if (order == SortOrder::TotalCalls) {
      if (a.totalCalls != b.totalCalls) return a.totalCalls > b.totalCalls;
      return compareNames(a, b) < 0;
    }
    int c = compareNames(a, b);
    return order == SortOrder::NameAscending ? c < 0 : c > 0;
  };
  std::stable_sort(book.entries.begin(), book.entries.end(), before);
}

int wrapCursor(int cursor, int last) {
  // With last 9, a cursor of 10 becomes 0 and -1 becomes 9.
  if (cursor > last) return 0;
  if (cursor < 0) return last;
  return cursor;
}

std::string entryRow(const PhoneEntry& e, int index, std::uint8_t mark) {
  char buf[128];
  char m = mark == kMarked ? '\xFB' : mark == kMarkedLearn ? 'L' : ' ';
  // The name is cut to 26 characters; the row is then padded or cut to exactly 47.
  std::snprintf(buf, sizeof buf, "%c%-3d %-26.26s %-13s", m, index + 1, e.name, e.number);
  std::string row(buf);
  row.resize(47, ' ');
  return row;
}

std::string announcement(const PhoneEntry& e) {
  char buf[160];
  std::snprintf(buf, sizeof buf, ":::>%s <#>%s\n  (%ld-%c-%hd-%hd)", e.name, e.number,
                static_cast<long>(e.speed), parityLetter(e.parity), static_cast<short>(e.dataBits),
                static_cast<short>(e.stopBits));
  return buf;
}

std::string directoryListing(const PhoneBook& book, std::string_view phoneFile, int month, int day,
                             int year, const std::function<bool()>& stop) {
  std::string out;
  char buf[256];
  std::snprintf(buf, sizeof buf, "Quixmere Phone Direcotry List %s\nCompiled %d/%d/%d\n",
                upper(phoneFile).c_str(), month, day, year);
  out += buf;
  out += std::string(78, '-') + "\n";
  out += "   #   Name                          Number              Settings    Script    \n\n";
  int count = 0;
  // The printed number counts only named entries, so it can differ from the entry's position; a
  // stop ends the list early, but the form feed is still appended.
  for (const auto& e : book.entries) {
    if (!e.name[0]) continue;
    if (stop && stop()) break;
    std::snprintf(buf, sizeof buf, "%4d   %-29.29s %-19s %6ld %c%hd%hd  %-8s\n", ++count, e.name,
                  e.number, static_cast<long>(e.speed), parityLetter(e.parity),
                  static_cast<short>(e.dataBits), static_cast<short>(e.stopBits), e.script);
    out += buf;
  }
  out += '\f';
  return out;
}

}  // namespace dialer
