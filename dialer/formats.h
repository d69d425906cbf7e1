// The layouts of directory files: the program's own (43920 bytes), its older one, and the
// directories of Qmodem (two layouts), Boyan, PC+ TD, Procomm+, Procomm and Telix. A file's
// format is known by its size alone. Reading and writing work on the file's bytes, so that a
// save changes only the records of changed entries and keeps every byte a layout does not name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dialer/phone_book.h"

namespace dialer {

enum BookFormat : int {
  kNotDirectory = 0,
  kOldQx = 1,
  kPcPlusTd = 2,
  kQmodem = 3,
  kBoyan = 4,
  kProcomm = 5,
  kTelix = 6,
  kQmodem50 = 7,
  kProcommPlus = 8,
  kOwnFormat = 9,
};

inline constexpr std::uint64_t kOwnFileSize = 43920;
inline constexpr std::size_t kTelixHeader = 64;
inline constexpr std::size_t kTelixRecord = 86;

// The format of a file of this size (0 when it is no directory).
int detectFormatBySize(std::uint64_t size);
// The name the phone book screen shows for a format ("" for Telix and none).
std::string_view formatName(int format);
// The file holding the Qmodem dialing codes, beside the directory.
inline constexpr const char* kQmodemPre = "QMODEM.PRE";

// Reads the directory image of format into book (foreign formats into a cleared book, so that
// what a layout does not store holds blank values). qmodemPre is the text of QMODEM.PRE for
// the Qmodem formats (empty when missing). Sets lastEntryIndex (99 for Procomm, else 199) and
// bookFormat. False when the image does not have the size of its format.
bool readBook(int format, std::string_view image, std::string_view qmodemPre, PhoneBook& book,
              const BlankValues& blank);

// Writes the dialing codes and every entry marked modified into image, the bytes of a file of
// that format, and clears their modified flags. For the Qmodem formats *qmodemPre receives the
// new QMODEM.PRE text. False, image untouched, for Telix and for an image of the wrong size.
bool writeBook(int format, std::string& image, PhoneBook& book, std::string* qmodemPre);

// The own-format image of the whole book.
std::string ownImage(const PhoneBook& book);

}  // namespace dialer
