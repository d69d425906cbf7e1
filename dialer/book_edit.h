// The phone book screen's commands on the directory itself, without the screen: marking by a
// specification, erasing, compressing, exchanging, sorting, and the texts the screen shows,
// prints and sends.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dialer/phone_book.h"

namespace dialer {

// Whether an entry's script file exists (resolved against the script path).
using ScriptExists = std::function<bool(const std::string& script)>;

// The mark an entry gets when it is marked: 2 (learn the call) when it names a script that does
// not exist yet, else 1.
std::uint8_t markFor(const PhoneEntry& e, const ScriptExists& exists);

// Marks what a specification names: words (entries whose name holds them, in any case) and
// entry numbers n or ranges n..m, separated by commas. The number of entries it marked.
int multipleMark(PhoneBook& book, std::string_view markList, const ScriptExists& exists);

// Removes entry index: the entries after it move up with their marks, the last usable entry
// becomes blank and unmarked.
void removeEntry(PhoneBook& book, int index, const BlankValues& v);
// Removes every free entry, from the last usable one down.
void compressDirectory(PhoneBook& book, const BlankValues& v);
// Swaps the two marked entries; false (nothing changed) unless exactly two are marked.
bool exchangeMarked(PhoneBook& book);

enum class SortOrder { NameAscending, NameDescending, TotalCalls };
// Sorts all 200 entries (nameless ones last); every entry becomes modified, marks stay put.
void sortDirectory(PhoneBook& book, SortOrder order);

// The cursor kept inside 0..last, wrapping at both ends.
int wrapCursor(int cursor, int last);

// One list row: mark, number, name and number, 47 characters.
std::string entryRow(const PhoneEntry& e, int index, std::uint8_t mark);
// The line that passes an entry to a remote system of the same kind.
std::string announcement(const PhoneEntry& e);
// The printed directory list (title, date, header, one line per named entry, form feed);
// stop() is asked before each entry line.
std::string directoryListing(const PhoneBook& book, std::string_view phoneFile, int month, int day,
                             int year, const std::function<bool()>& stop = {});
char parityLetter(int parity);

}  // namespace dialer
