/*
 * Converts phone books between the in-memory PhoneBook and the byte images of several directory
 * file formats, which are told apart by file size alone. Reading checks the size against the
 * format, clears the book, takes the dialing codes (from the image, or from the qmodemPre text for
 * the Qmodem formats) and decodes each fixed-size record through the bounds-checked In view.
 * Writing patches an existing image of the right size in place through Out and re-encodes only
 * entries flagged modified. The own format is a raw copy of the dialing codes followed by the
 * entries, and ownImage builds such an image from scratch.
 */
#include "dialer/formats.h"

#include <algorithm>
#include <cstring>

namespace dialer {

namespace {

// Each layout fills its file size exactly as base + count × record, e.g. 320 + 200 × 103 = 20920
// for kOldQx and 150 + 100 × 60 = 6150 for kProcomm, the sizes detectFormatBySize expects.
struct Layout {
  std::size_t base;    // where the records start
  std::size_t record;  // record size
  int count;           // records in the file
};

Layout layoutOf(int format) {
  switch (format) {
    case kOldQx:
      return {320, 103, 200};
    case kPcPlusTd:
      return {250, 74, 200};
    case kQmodem:
      return {0, 118, 200};
    case kBoyan:
      return {0, 70, 200};
    case kProcomm:
      return {150, 60, 100};
    case kQmodem50:
      return {0, 119, 200};
    case kProcommPlus:
      return {250, 114, 200};
    case kOwnFormat:
      return {320, sizeof(PhoneEntry), 200};
    default:
      // kTelix has no fixed layout here; readBook derives its count from the file size.
      return {0, 0, 0};
  }
}

// A record stores the index of its speed in one of these tables, so code 2 means 2400.
const long kBoyanSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400};
const long kTelixSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// These are the placeholders kProcomm writes for an empty name or number; reading them back gives
// empty text.
const char kProcommNoName[] = "........................";
const char kProcommNoNumber[] = ". ... ...-....";

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One record being read: every access stays inside it.
struct In {
  const std::uint8_t* p;
  std::size_t size;
  // Offsets past size read as 0, so every field access stays inside the record.
  std::uint8_t u8(std::size_t at) const { return at < size ? p[at] : 0; }
  int u16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }
  int i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  // The value is little-endian, built from two 16-bit halves with the low half first, and is
  // reinterpreted as signed.
  long i32(std::size_t at) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u16(at)) |
                                     (static_cast<std::uint32_t>(u16(at + 2)) << 16));
  }
  // n bytes of text, up to a NUL.
  std::string text(std::size_t at, std::size_t n) const {
    std::string s;
    // Reading stops at the first NUL, at n bytes or at the record's end, whichever comes first.
    for (std::size_t i = 0; i < n && at + i < size && p[at + i]; ++i)
      s.push_back(static_cast<char>(p[at + i]));
    return s;
  }
  // A text area padded with blanks or NULs: the padding is not part of the value (a blank
  // script area must not read as a script named by blanks).
  std::string padded(std::size_t at, std::size_t n) const { return trimRight(text(at, n)); }
  // A length byte and up to n characters after it (never past a NUL).
  std::string counted(std::size_t at, std::size_t n) const {
    // A length byte of 5 followed by "HELLO" gives "HELLO"; a length byte above n is cut to n.
    return text(at + 1, std::min<std::size_t>(u8(at), n));
  }
};

// One record being written.
struct Out {
  std::uint8_t* p;
  // Out does not check bounds; every offset writeRecord uses lies inside its layout's record, e.g.
  // kQmodem's password area ends at byte 117 of 118.
  void u8(std::size_t at, int v) { p[at] = static_cast<std::uint8_t>(v); }
  void u16(std::size_t at, long v) {
    p[at] = static_cast<std::uint8_t>(v);
    p[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void i32(std::size_t at, long v) {
    u16(at, v);
    u16(at + 2, static_cast<long>(static_cast<std::uint32_t>(v) >> 16));
  }
  // Text in a fixed area, cut to it, padded with pad.
  void text(std::size_t at, std::size_t n, std::string_view s, char pad) {
    std::size_t k = std::min(n, s.size());
    std::memcpy(p + at, s.data(), k);
    // The rest of the n-byte area is filled with pad, so no bytes of a longer old value remain.
    std::memset(p + at + k, pad, n - k);
  }
  // A length byte, up to n characters and zeros to the end of the area.
  void counted(std::size_t at, std::size_t n, std::string_view s) {
    std::size_t k = std::min(n, s.size());
    p[at] = static_cast<std::uint8_t>(k);
    // The length byte sits at at, and the n-byte text area filled with zeros starts at at+1.
    text(at + 1, n, s.substr(0, k), 0);
  }
};

char parityLetter(int parity) {
  return parity == 1 ? 'E' : parity == 2 ? 'O' : 'N';
}

// The parity of a letter, or -1 for another byte.
int parityOfLetter(int c) {
  switch (c) {
    case 'N':
      return 0;
    case 'E':
      return 1;
    case 'O':
      return 2;
    default:
      return -1;
  }
}

std::string entryText(const char* field, std::size_t n) {
  // Stops at the first NUL but never goes past the array, so a full field without a NUL is still
  // read as n bytes.
  return std::string(field, strnlen(field, n));
}
#define FIELD(e, f) entryText((e).f, sizeof((e).f))

// The speed's code in a table; -1 when it has none.
template <std::size_t N>
int speedCode(const long (&table)[N], long speed) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == speed) return static_cast<int>(i);
  return -1;
}

// qmodemB selects kQmodem's variant B layout, and other formats ignore it. Fields a format lacks
// keep what the entry held, which readBook has first set to blank values.
void readRecord(int format, const In& r, PhoneEntry& e, bool qmodemB) {
  switch (format) {
    case kOldQx:
      setText(e.name, r.text(0, 31));
      setText(e.number, r.text(31, 21));
      e.speed = static_cast<std::int32_t>(r.i32(52));
      e.dataBits = r.u8(56);
      e.parity = r.u8(57);
      e.stopBits = r.u8(58);
      setText(e.password, r.text(59, 15));
      setText(e.script, r.text(74, 13));
      e.duplex = r.u8(87);
      setText(e.lastCall, r.text(88, 9));
      e.reserved = r.u8(97);
      e.totalCalls = static_cast<std::int16_t>(r.i16(98));
      e.emulation = static_cast<char>(r.u8(100));
      e.protocol = static_cast<char>(r.u8(101));
      setText(e.infoFile, "");
      break;
    case kPcPlusTd:
    case kProcommPlus: {
      const bool td = format == kPcPlusTd;
      setText(e.name, r.padded(0, 25));
      setText(e.number, r.padded(25, td ? 21 : 23));
      if (td) e.speed = r.u16(46);
      int p = r.u8(48);
      e.parity = p == 1 ? 2 : p == 2 ? 1 : 0;  // the file says 1 odd, 2 even
      e.dataBits = r.u8(49);
      e.stopBits = r.u8(50);
      e.duplex = r.u8(51);
      setText(e.script, r.padded(52, 9));
      setText(e.lastCall, r.padded(61, 8));
      e.protocol = static_cast<char>(r.u8(72));
      e.emulation = static_cast<char>(r.u8(73));
      break;
    }
    case kQmodem:
      setText(e.name, r.counted(0, 29));
      setText(e.number, r.counted(30, qmodemB ? 40 : 19));
      e.dataBits = r.u8(52);
      e.stopBits = r.u8(54);
      if (qmodemB) {
        // A byte other than N, E or O leaves the parity as it was.
        if (int p = parityOfLetter(r.u8(56)); p >= 0) e.parity = static_cast<std::uint8_t>(p);
        e.speed = r.u16(111);
      } else {
        e.speed = r.u16(50);
        e.parity = r.u8(56);
        setText(e.lastCall, r.counted(70, 8));
      }
      setText(e.script, r.counted(57, 12));
      e.totalCalls = static_cast<std::int16_t>(r.i16(79));
      e.protocol = static_cast<char>(r.u8(85));
      // 'H' in the record means duplex 1; anything else means 0.
      e.duplex = r.u8(86) == 'H' ? 1 : 0;
      // Variant B keeps its speed at 111, inside the 30 characters of the password area: the
      // password stops short of it.
      setText(e.password, r.counted(87, qmodemB ? 23 : 30));
      break;
    case kQmodem50:
      setText(e.name, r.counted(0, 27));
      setText(e.number, r.counted(28, 19));
      setText(e.password, r.counted(48, 14));
      e.speed = static_cast<std::int32_t>(r.i32(63));
      e.dataBits = r.u8(67);
      e.stopBits = r.u8(68);
      if (int p = parityOfLetter(r.u8(69)); p >= 0) e.parity = static_cast<std::uint8_t>(p);
      setText(e.script, r.counted(71, 19));
      e.totalCalls = static_cast<std::int16_t>(r.i16(91));
      e.protocol = static_cast<char>(r.u8(95));
      e.duplex = r.u8(96) == 'H' ? 1 : 0;
      break;
    case kBoyan: {
      // Counted text starts at byte 1 here; byte 0 is not read.
      setText(e.name, r.counted(1, 29));
      setText(e.number, r.counted(31, 16));
      setText(e.script, r.counted(48, 8));
      int code = r.u8(57);
      // A code of 7 or more leaves the speed as it was.
      if (code < 7) e.speed = static_cast<std::int32_t>(kBoyanSpeeds[code]);
      e.parity = r.u8(58);
      e.protocol = static_cast<char>(r.u8(59));
      setText(e.lastCall, r.padded(60, 5));
      e.emulation = static_cast<char>(r.u8(65));
      e.totalCalls = 0;
      e.duplex = 0;
      setText(e.password, "");
      e.stopBits = 1;
      e.dataBits = 8;
      break;
    }
    case kProcomm: {
      // A name or number equal to the placeholder reads as empty.
      std::string name = r.padded(0, 25);
      setText(e.name, name == kProcommNoName ? "" : name);
      std::string number = r.padded(25, 15);
      setText(e.number, number == kProcommNoNumber ? "" : number);
      long speed = 0;
      std::string digits = r.text(40, 6);
      std::size_t i = 0;
      while (i < digits.size() && digits[i] == ' ') ++i;
      for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
        speed = speed * 10 + (digits[i] - '0');
      e.speed = static_cast<std::int32_t>(speed);
      if (int p = parityOfLetter(r.u8(46)); p >= 0) e.parity = static_cast<std::uint8_t>(p);
      // Data and stop bits are single ASCII digits, so '8' gives 8.
      e.dataBits = static_cast<std::uint8_t>(r.u8(47) - '0');
      e.stopBits = static_cast<std::uint8_t>(r.u8(48) - '0');
      e.duplex = r.u8(49) == 'Y' ? 1 : 0;
      setText(e.script, r.padded(50, 10));
      break;
    }
    case kTelix: {
      setText(e.name, r.padded(0, 25));
      setText(e.number, r.padded(25, 17));
      int code = r.u8(42);
      // Only codes 0 to 8 index the table; other codes keep the speed.
      if (code < 9) e.speed = static_cast<std::int32_t>(kTelixSpeeds[code]);
      e.dataBits = r.u8(44);
      e.stopBits = r.u8(45);
      setText(e.script, r.padded(46, 12));
      int emu = r.u8(66);
      // Emulation code 0 maps to 'T' and codes 1 to 4 map to 'A'; other codes leave the emulation
      // as it was.
      if (emu == 0) e.emulation = 'T';
      if (emu >= 1 && emu <= 4) e.emulation = 'A';
      e.protocol = static_cast<char>(r.u8(67));
      setText(e.password, r.padded(72, 14));
      break;
    }
    default:
      break;
  }
}

void writeRecord(int format, Out w, const PhoneEntry& e, bool qmodemB) {
  switch (format) {
    case kOldQx:
      // Each text is cut one short of its zero-padded area, so a NUL always follows it; the
      // 31-byte name area holds at most 30 characters.
      w.text(0, 31, FIELD(e, name).substr(0, 30), 0);
      w.text(31, 21, FIELD(e, number).substr(0, 20), 0);
      w.i32(52, e.speed);
      w.u8(56, e.dataBits);
      w.u8(57, e.parity);
      w.u8(58, e.stopBits);
      w.text(59, 15, FIELD(e, password).substr(0, 14), 0);
      w.text(74, 13, FIELD(e, script).substr(0, 12), 0);
      w.u8(87, e.duplex);
      w.text(88, 9, FIELD(e, lastCall).substr(0, 8), 0);
      w.u8(97, e.reserved);
      w.u16(98, e.totalCalls);
      w.u8(100, e.emulation);
      w.u8(101, e.protocol);
      w.u8(102, 0);
      break;
    case kPcPlusTd:
    case kProcommPlus: {
      const bool td = format == kPcPlusTd;
      w.text(0, 25, FIELD(e, name), ' ');
      w.text(25, td ? 21 : 23, FIELD(e, number), ' ');
      if (td) w.u16(46, e.speed);  // the low 16 bits
      // Parity goes back through the same odd/even swap as reading: odd (2) is written as 1, and
      // even (1) as 2.
      w.u8(48, e.parity == 2 ? 1 : e.parity == 1 ? 2 : 0);
      w.u8(49, e.dataBits);
      w.u8(50, e.stopBits);
      w.u8(51, e.duplex);
      w.text(52, 9, FIELD(e, script), ' ');
      w.text(61, 8, FIELD(e, lastCall), ' ');
      w.u8(72, e.protocol);
      break;
    }
    case kQmodem:
      w.counted(0, 29, FIELD(e, name));
      w.counted(30, 19, FIELD(e, number));
      if (qmodemB) {
        w.u16(52, e.dataBits);
        w.u16(54, e.stopBits);
        w.u8(56, parityLetter(e.parity));
      } else {
        w.u16(50, e.speed);
        w.u8(52, e.dataBits);
        w.u8(54, e.stopBits);
        w.u8(56, e.parity);
        w.counted(70, 8, FIELD(e, lastCall));
      }
      w.counted(57, 12, FIELD(e, script));
      w.u16(79, e.totalCalls);
      w.u8(85, e.protocol);
      w.u8(86, e.duplex ? 'H' : 'F');
      if (qmodemB) {
        // The password is limited to 23 characters, so its area ends at byte 110 and the speed
        // written at 111 is not overlapped.
        w.counted(87, 23, FIELD(e, password));
        w.u16(111, e.speed);
      } else {
        // The non-B password area is a length byte at 87 and 30 characters through byte 117, the
        // last byte of the 118-byte record.
        w.counted(87, 30, FIELD(e, password));
      }
      break;
    case kQmodem50:
      w.counted(0, 27, FIELD(e, name));
      w.counted(28, 19, FIELD(e, number));
      w.counted(48, 14, FIELD(e, password));
      w.i32(63, e.speed);
      w.u8(67, e.dataBits);
      w.u8(68, e.stopBits);
      w.u8(69, parityLetter(e.parity));
      w.counted(71, 19, FIELD(e, script));
      w.u16(91, e.totalCalls);
      w.u8(95, e.protocol);
      w.u8(96, e.duplex ? 'H' : 'F');
      break;
    case kBoyan: {
      w.counted(1, 29, FIELD(e, name));
      w.counted(31, 16, FIELD(e, number));
      w.counted(48, 8, FIELD(e, script));
      // A speed missing from the table leaves the image's existing code byte untouched.
      if (int code = speedCode(kBoyanSpeeds, e.speed); code >= 0) w.u8(57, code);
      w.u8(58, e.parity);
      w.u8(59, e.protocol);
      w.text(60, 5, FIELD(e, lastCall), ' ');
      break;
    }
    case kProcomm: {
      // An empty name or number is written as Procomm's placeholder, which reads back empty.
      std::string name = FIELD(e, name);
      std::string number = FIELD(e, number);
      w.text(0, 25, name.empty() ? kProcommNoName : name, ' ');
      w.text(25, 15, number.empty() ? kProcommNoNumber : number, ' ');
      char speed[16];
      // The speed is written as decimal text, blank-padded to 6 characters and cut if longer.
      std::snprintf(speed, sizeof speed, "%ld", static_cast<long>(e.speed));
      w.text(40, 6, speed, ' ');
      w.u8(46, parityLetter(e.parity));
      // Only the last decimal digit of each value fits, written as an ASCII digit.
      w.u8(47, '0' + e.dataBits % 10);
      w.u8(48, '0' + e.stopBits % 10);
      w.u8(49, e.duplex ? 'Y' : 'N');
      w.text(50, 10, FIELD(e, script), ' ');
      break;
    }
    default:
      break;
  }
}

bool qmodemVariantB(std::string_view image) {
  // Variant B stores parity as a letter, whose byte value is above 2, where the other layout
  // stores 0, 1 or 2. kQmodem records start at offset 0, so byte 56 is the first record's parity
  // byte.
  return image.size() > 56 && static_cast<std::uint8_t>(image[56]) > 2;
}

// The ten lines of QMODEM.PRE.
void readQmodemPre(std::string_view text, PhoneBook& book) {
  std::size_t at = 0;
  for (int i = 0; i < kCodeCount && at < text.size(); ++i) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    setText(book.dialingCodes[i], line);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
}

}  // namespace

int detectFormatBySize(std::uint64_t size) {
  switch (size) {
    case 20920:
      return kOldQx;
    case 15050:
      return kPcPlusTd;
    case 23600:
      return kQmodem;
    case 14000:
      return kBoyan;
    case 6150:
      return kProcomm;
    case 23800:
      return kQmodem50;
    case 23050:
      return kProcommPlus;
    case kOwnFileSize:
      return kOwnFormat;
    default:
      break;
  }
  // This is tried only after the exact sizes fail: any other size that is kTelixHeader plus whole
  // kTelixRecord records counts as kTelix.
  if (size >= kTelixHeader && (size - kTelixHeader) % kTelixRecord == 0) return kTelix;
  return kNotDirectory;
}

std::string_view formatName(int format) {
  switch (format) {
    case kOldQx:
      return "OLD QX";
    case kPcPlusTd:
      return "PC+ TD";
    case kQmodem:
      return "Qmodem";
    case kBoyan:
      return "Boyan";
    case kProcomm:
      return "Procomm";
    case kQmodem50:
      return "Qmodem50";
    case kProcommPlus:
      return "Procomm+";
    case kOwnFormat:
      return "Quixmere";
    default:
      return "";
  }
}

bool readBook(int format, std::string_view image, std::string_view qmodemPre, PhoneBook& book,
              const BlankValues& blank) {
  // The image size must match the claimed format, so a file of the wrong kind is refused before
  // any byte is read.
  if (format == kNotDirectory || detectFormatBySize(image.size()) != format) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  book.lastEntryIndex = kLastEntry;
  book.bookFormat = format;
  if (format == kOwnFormat) {
    // The own format is the dialing codes followed by the entries, copied byte for byte.
    std::memcpy(book.dialingCodes, bytes, sizeof book.dialingCodes);
    std::memcpy(book.entries.data(), bytes + sizeof book.dialingCodes,
                kEntryCount * sizeof(PhoneEntry));
    // Each dialing code's last byte is forced to NUL as well.
    for (auto& code : book.dialingCodes) code[kCodeSize - 1] = 0;
    for (auto& e : book.entries) {
      // Text areas always end in a NUL in memory, whatever the file held.
      e.name[sizeof e.name - 1] = 0;
      e.number[sizeof e.number - 1] = 0;
      e.password[sizeof e.password - 1] = 0;
      e.script[sizeof e.script - 1] = 0;
      e.lastCall[sizeof e.lastCall - 1] = 0;
      e.infoFile[sizeof e.infoFile - 1] = 0;
      e.modified = 0;
    }
    return true;
  }
  // Other formats start from a blank book so that fields they lack keep blank values; bookFormat
  // is set again after the clear.
  clearPhoneBook(book, blank);
  book.bookFormat = format;
  Layout l = layoutOf(format);
  int count = l.count;
  if (format == kTelix) {
    l = {kTelixHeader, kTelixRecord, 0};
    // Telix's count is the number of records that fit after the header, at most kEntryCount; a
    // 3-record file fills entries 0 to 2.
    count = static_cast<int>(
        std::min<std::size_t>((image.size() - kTelixHeader) / kTelixRecord, kEntryCount));
  }
  if (format == kOldQx) {
    for (int i = 0; i < kCodeCount; ++i) {
      // kOldQx dialing codes sit back to back at the start of the image, kCodeSize bytes each.
      In r{bytes + i * kCodeSize, kCodeSize};
      setText(book.dialingCodes[i], r.text(0, kCodeSize));
    }
  } else if (format == kPcPlusTd || format == kProcommPlus) {
    for (int i = 0; i < kCodeCount; ++i) {
      // Each code occupies a 25-byte slot, but only its first 20 bytes are read.
      In r{bytes + i * 25, 25};
      setText(book.dialingCodes[i], r.text(0, 20));
    }
  } else if (format == kQmodem || format == kQmodem50) {
    readQmodemPre(qmodemPre, book);
  }
  // kProcomm holds 100 records, so entries past index 99 stay blank and outside the usable range.
  if (format == kProcomm) book.lastEntryIndex = 99;
  const bool variantB = format == kQmodem && qmodemVariantB(image);
  for (int i = 0; i < count; ++i) {
    In r{bytes + l.base + i * l.record, l.record};
    readRecord(format, r, book.entries[i], variantB);
  }
  return true;
}

bool writeBook(int format, std::string& image, PhoneBook& book, std::string* qmodemPre) {
  // image must hold the current file bytes: records of unmodified entries, and bytes writeRecord
  // does not touch, keep their old values.
  if (format == kTelix || format == kNotDirectory || detectFormatBySize(image.size()) != format)
    return false;
  auto* bytes = reinterpret_cast<std::uint8_t*>(image.data());
  if (format == kOwnFormat || format == kOldQx) {
    std::memcpy(bytes, book.dialingCodes, sizeof book.dialingCodes);
  } else if (format == kPcPlusTd || format == kProcommPlus) {
    for (int i = 0; i < kCodeCount; ++i) {
      Out w{bytes + i * 25};
      // Codes are written zero-padded into their 25-byte slots.
      w.text(0, 25, text(book.dialingCodes[i]), 0);
    }
  } else if ((format == kQmodem || format == kQmodem50) && qmodemPre) {
    qmodemPre->clear();
    // The codes are written one per line, each ending in LF.
    for (const auto& code : book.dialingCodes) *qmodemPre += text(code) + "\n";
  }
  const Layout l = layoutOf(format);
  const bool variantB = format == kQmodem && qmodemVariantB(image);
  for (int i = 0; i < l.count; ++i) {
    PhoneEntry& e = book.entries[i];
    // Only modified entries are encoded, and the flag is cleared first, so the own format stores 0
    // in that byte.
    if (e.modified != 1) continue;
    e.modified = 0;
    if (format == kOwnFormat) {
      std::memcpy(bytes + l.base + i * l.record, &e, sizeof e);
      continue;
    }
    writeRecord(format, Out{bytes + l.base + i * l.record}, e, variantB);
  }
  return true;
}

std::string ownImage(const PhoneBook& book) {
  std::string image(kOwnFileSize, '\0');
  std::memcpy(image.data(), book.dialingCodes, sizeof book.dialingCodes);
  std::memcpy(image.data() + sizeof book.dialingCodes, book.entries.data(),
              kEntryCount * sizeof(PhoneEntry));
  for (int i = 0; i < kEntryCount; ++i)
    image[sizeof book.dialingCodes + i * sizeof(PhoneEntry) + offsetof(PhoneEntry, modified)] = 0;
  return image;
}

}  // namespace dialer
