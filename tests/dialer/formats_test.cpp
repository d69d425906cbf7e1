// Directory files byte for byte: every layout read from hand-built bytes and written back into
// a file whose other bytes must survive, format detection by size, and the file operations.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dialer/formats.h"
#include "dialer/phone_book.h"
#include "platform/files.h"

namespace {

using namespace dialer;

// Writes bytes into image at offset.
void put(std::string& image, std::size_t at, std::string_view bytes) {
  // A write that would run past the end fails the test and leaves image as it was; the ASSERT
  // returns only from this helper, so the calling test still runs on.
  ASSERT_LE(at + bytes.size(), image.size());
  // Replacing exactly bytes.size() bytes keeps the image at its original length, so offsets
  // computed later stay valid.
  image.replace(at, bytes.size(), bytes);
}
// Little-endian, low byte first: 9600 is 0x2580 and comes out as the bytes 0x80, 0x25.
std::string le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Built from two le16 halves, low half first: 115200 is 0x1C200 and comes out as 00 C2 01 00.
std::string le32(long v) {
  return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>((v >> 16) & 0xFFFF));
}
// A length byte followed by the characters, with no terminator; the cast to char keeps only the
// low 8 bits of the length.
std::string counted(std::string_view s) {
  return std::string(1, static_cast<char>(s.size())) + std::string(s);
}
// resize both pads and cuts, so padded("*70,", 32, '\0') is four characters and 28 NULs, and a
// longer string is truncated to n.
std::string padded(std::string_view s, std::size_t n, char pad) {
  std::string r(s);
  r.resize(n, pad);
  return r;
}
std::string byte(int v) {
  return std::string(1, static_cast<char>(v));
}

// Equal images; otherwise the first differing offset and the bytes there.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // Stops at the first differing offset, or at the shorter length when one image is a prefix of
  // the other.
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // Shows up to 12 bytes from offset i in each image; for the image that ends at i, the string is
  // empty.
  auto hex = [&](const std::string& s) {
    std::string h;
    // Four bytes hold two hex digits, a blank and the terminator that snprintf adds.
    char buf[4];
    for (std::size_t k = i; k < s.size() && k < i + 12; ++k) {
      std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(s[k]));
      h += buf;
    }
    return h;
  };
  return ::testing::AssertionFailure()
         << "sizes " << got.size() << "/" << want.size() << ", first difference at " << i
         << ": got " << hex(got) << "want " << hex(want);
}

// Speed 2400, 7 data bits, parity 1, 2 stop bits and emulation 'A', as the blank-entry test below
// checks field by field.
const BlankValues kBlank{2400, 7, 1, 2, 'A'};

// An entry with every field set away from the blank values.
PhoneEntry fullEntry() {
  // Starting from a blank entry means any field not set here keeps its blank value rather than an
  // indeterminate one.
  PhoneEntry e = blankEntry(kBlank);
  setText(e.name, "Shadow Valley BBS");
  setText(e.number, "1-555-0134");
  e.speed = 14400;
  e.dataBits = 8;
  e.parity = 2;
  e.stopBits = 1;
  setText(e.password, "secret");
  setText(e.script, "SHADOW.CMD");
  e.duplex = 1;
  setText(e.lastCall, "07/04/96");
  e.reserved = 0;
  e.totalCalls = 42;
  e.emulation = 'O';
  e.protocol = 'Z';
  setText(e.infoFile, "SHADOW.TXT");
  e.modified = 1;
  return e;
}

// Protocol 'X' and modified 0 are not among the BlankValues, so blankEntry supplies them itself.
TEST(PhoneEntryLayout, BlankAndFreeEntries) {
  PhoneEntry e = blankEntry(kBlank);
  EXPECT_TRUE(isFree(e));
  EXPECT_EQ(e.speed, 2400);
  EXPECT_EQ(e.dataBits, 7);
  EXPECT_EQ(e.parity, 1);
  EXPECT_EQ(e.stopBits, 2);
  EXPECT_EQ(e.emulation, 'A');
  EXPECT_EQ(e.protocol, 'X');
  EXPECT_EQ(e.modified, 0);
}

TEST(FormatDetection, BySizeAlone) {
  // Each size is paired with the format constant that detection must return for it.
  struct Case {
    std::uint64_t size;
    int format;
  } cases[] = {
      {20920, kOldQx},        {15050, kPcPlusTd},     {23600, kQmodem},      {14000, kBoyan},
      {6150, kProcomm},       {23800, kQmodem50},     {23050, kProcommPlus}, {43920, kOwnFormat},
      {64, kTelix},           {64 + 86 * 3, kTelix},  {0, kNotDirectory},    {63, kNotDirectory},
      {43919, kNotDirectory}, {43921, kNotDirectory}, {65, kNotDirectory},
  };
  // Streaming c.size into the failure message names the case that failed.
  for (const auto& c : cases) EXPECT_EQ(detectFormatBySize(c.size), c.format) << c.size;
  // 23800 is 64 + 86 * 276, so it also fits the Telix rule; detection must test the fixed Qmodem
  // 5.0 size before that rule.
  EXPECT_EQ((23800 - 64) % 86, 0u);  // Qmodem50 wins over the Telix rule
  EXPECT_EQ(formatName(kPcPlusTd), "PC+ TD");
  EXPECT_EQ(formatName(kOwnFormat), "Quixmere");
  // Telix has no display name, so formatName returns an empty string for it.
  EXPECT_EQ(formatName(kTelix), "");
}

// The own layout is ten 32-byte dialing codes (bytes 0 to 319) followed by 200 records of 218
// bytes: 320 + 200 * 218 = 43920.
TEST(OwnFormat, ReadsAndWritesOnlyChangedRecords) {
  std::string image(kOwnFileSize, '\0');
  put(image, 0, "9,");
  // Code 9 starts at 32 * 9 = 288, the last of the ten slots.
  put(image, 32 * 9, "1-800-");
  PhoneEntry e = fullEntry();
  e.modified = 0;
  // The record is the entry's raw bytes, so the offset arithmetic depends on each entry filling
  // exactly one 218-byte slot.
  put(image, 320 + 5 * 218, std::string_view(reinterpret_cast<const char*>(&e), sizeof e));
  PhoneBook book;
  ASSERT_TRUE(readBook(kOwnFormat, image, "", book, kBlank));
  EXPECT_EQ(book.bookFormat, kOwnFormat);
  EXPECT_EQ(text(book.dialingCodes[0]), "9,");
  EXPECT_EQ(text(book.dialingCodes[9]), "1-800-");
  // Comparing the whole struct shows the reader copies the record unchanged, not just the named
  // fields.
  EXPECT_EQ(std::memcmp(&book.entries[5], &e, sizeof e), 0);

  // Record 7 changes; record 5 is rewritten only when marked.
  book.entries[7] = fullEntry();
  // Dialing code 1 lives at offset 32.
  setText(book.dialingCodes[1], "*70,");
  std::string before = image;
  // After reading, record 5 on disk is changed behind the book's back; if writeBook rewrote
  // unmarked records, these Z bytes would disappear.
  put(image, 320 + 5 * 218, std::string(218, 'Z'));  // what "the disk" holds for record 5 now
  // The image is updated in place; the last argument receives Qmodem's dialing-code text and is
  // null here because this format keeps its codes in the file.
  ASSERT_TRUE(writeBook(kOwnFormat, image, book, nullptr));
  // Writing clears the modified flag of each record it writes.
  EXPECT_EQ(book.entries[7].modified, 0);
  std::string expected = before;
  put(expected, 320 + 5 * 218, std::string(218, 'Z'));
  // The whole 32-byte slot is rewritten, with the rest zero-filled.
  put(expected, 32, padded("*70,", 32, '\0'));
  PhoneEntry written = fullEntry();
  // The bytes that reach the file already carry modified 0, so the flag is cleared before the
  // record is copied out.
  written.modified = 0;
  put(expected, 320 + 7 * 218, std::string_view(reinterpret_cast<const char*>(&written), 218));
  EXPECT_TRUE(sameBytes(image, expected));
}

// Ten 32-byte codes followed by 200 records of 103 bytes: 320 + 200 * 103 = 20920.
TEST(OldQxFormat, FieldsByteForByte) {
  // The 0xEE fill exposes any byte the reader or writer touches outside the fields laid down
  // below.
  std::string image(20920, '\xEE');
  for (int i = 0; i < 10; ++i) put(image, i * 32, padded("", 32, '\0'));
  put(image, 3 * 32, padded("70#", 32, '\0'));
  // Name 31, number 21, speed 4, data bits, parity, stop bits, password 15, script 13, duplex,
  // last call 9, reserved, total calls 2, emulation and protocol, and one final byte, 103 bytes in
  // all.
  std::string rec = padded("Shadow Valley BBS", 31, '\0') + padded("1-555-0134", 21, '\0') +
                    le32(14400) + byte(8) + byte(2) + byte(1) + padded("secret", 15, '\0') +
                    padded("SHADOW.CMD", 13, '\0') + byte(1) + padded("07/04/96", 9, '\0') +
                    byte(0) + le16(42) + "OZ" + byte(0);
  ASSERT_EQ(rec.size(), 103u);
  // Record 2 starts at 320 + 206 = 526.
  put(image, 320 + 103 * 2, rec);
  PhoneBook book;
  ASSERT_TRUE(readBook(kOldQx, image, "", book, kBlank));
  PhoneEntry want = fullEntry();
  setText(want.infoFile, "");  // not stored
  want.modified = 0;
  // A whole-struct match means the reader also zero-fills everything it does not map, padding
  // included.
  EXPECT_EQ(std::memcmp(&book.entries[2], &want, sizeof want), 0);
  EXPECT_EQ(text(book.dialingCodes[3]), "70#");

  // Written back with every field; the strings cut to their areas.
  std::string out = image;
  // Only marked records are written, so the flag is set by hand here.
  book.entries[2].modified = 1;
  // The number is 25 characters long, longer than its 21-byte area.
  setText(book.entries[2].number, "1-555-0134-9999-8888-7777");
  ASSERT_TRUE(writeBook(kOldQx, out, book, nullptr));
  // Every other field is written back with the value that was read, so the only expected
  // difference is the number.
  std::string expected = image;
  // The number area starts 31 bytes into the record; 20 characters and a terminator fill its 21
  // bytes.
  put(expected, 320 + 103 * 2 + 31, "1-555-0134-9999-8888" + byte(0));
  EXPECT_TRUE(sameBytes(out, expected));
}

// PC+ TD and Procomm+ share a layout but for the speed and the number's width.
TEST(PcPlusFormats, FieldsByteForByte) {
  for (int format : {kPcPlusTd, kProcommPlus}) {
    SCOPED_TRACE(format);
    const bool td = format == kPcPlusTd;
    // Both layouts start with ten 25-byte codes: 250 + 200 * 74 = 15050 and 250 + 200 * 114 =
    // 23050.
    const std::size_t size = td ? 74 : 114;
    std::string image(td ? 15050 : 23050, '\xEE');
    // The slot holds 24 characters, but the reader keeps the first 20 of them.
    put(image, 0, padded("9,,1234567890123456789012", 25, '\0'));  // only 20 are read
    std::string rec(size, '\xEE');
    put(rec, 0, padded("Shadow Valley BBS", 25, ' '));
    // The number area is 21 bytes in PC+ TD and 23 in Procomm+, where it covers the bytes that PC+
    // TD uses for the speed.
    put(rec, 25, padded("1-555-0134", td ? 21 : 23, ' '));
    // Only PC+ TD stores a 16-bit speed; Procomm+ keeps the blank 2400.
    if (td) put(rec, 46, le16(14400));
    // Parity, data bits, stop bits and duplex; the file's parity 1 becomes the entry's 2, and the
    // entry's 1 is written as the file's 2.
    put(rec, 48, byte(1) + byte(8) + byte(1) + byte(1));  // 1 is odd here
    put(rec, 52, padded("SHADOW", 9, ' '));
    put(rec, 61, "07/04/96");
    // Protocol at 72 and emulation at 73.
    put(rec, 72, "ZO");
    // Record 4 starts 4 record sizes past the 250-byte code area.
    put(image, 250 + size * 4, rec);
    PhoneBook book;
    ASSERT_TRUE(readBook(format, image, "", book, kBlank));
    const PhoneEntry& e = book.entries[4];
    EXPECT_EQ(text(e.name), "Shadow Valley BBS");
    EXPECT_EQ(text(e.number), "1-555-0134");
    EXPECT_EQ(e.speed, td ? 14400 : 2400);
    EXPECT_EQ(e.parity, 2);
    EXPECT_EQ(e.dataBits, 8);
    EXPECT_EQ(e.stopBits, 1);
    EXPECT_EQ(e.duplex, 1);
    EXPECT_EQ(text(e.script), "SHADOW");  // the padding is dropped
    EXPECT_EQ(text(e.lastCall), "07/04/96");
    EXPECT_EQ(e.protocol, 'Z');
    EXPECT_EQ(e.emulation, 'O');
    EXPECT_EQ(text(e.password), "");
    // Twenty characters survive the read: "9,," plus 17 digits.
    EXPECT_EQ(text(book.dialingCodes[0]), "9,,12345678901234567");

    // Even parity, 115200 (low 16 bits for PC+ TD), the emulation byte left as it was.
    PhoneEntry& w = book.entries[4];
    w.parity = 1;
    w.speed = 115200;
    // The emulation change must not reach the file, so byte 73 keeps the 'O' read earlier.
    w.emulation = 'T';
    setText(w.name, "Renamed");
    w.modified = 1;
    setText(book.dialingCodes[1], "*70");
    std::string out = image;
    ASSERT_TRUE(writeBook(format, out, book, nullptr));
    std::string expected = image;
    // Code 0 goes back as its 20 characters followed by five NULs.
    put(expected, 0, padded("9,,12345678901234567", 25, '\0'));  // every slot is written
    put(expected, 25, padded("*70", 25, '\0'));
    // The other slots read as 20 bytes of what the file held.
    for (int i = 2; i < 10; ++i)
      put(expected, i * 25, std::string(20, '\xEE') + std::string(5, '\0'));
    // Start of record 4 in the image.
    std::size_t at = 250 + size * 4;
    // The name is blank-padded to 25 bytes; the other text fields rewrite the same bytes they were
    // read from.
    put(expected, at, padded("Renamed", 25, ' '));
    // 115200 & 0xFFFF is 0xC200 (49664), the part that fits the 16-bit field.
    if (td) put(expected, at + 46, le16(115200 & 0xFFFF));
    // The entry's parity 1 is written as the file's 2.
    put(expected, at + 48, byte(2));
    EXPECT_TRUE(sameBytes(out, expected));
  }
}

// 200 records of 118 bytes make 23600, with no code area; the codes come from separate text passed
// to readBook and writeBook.
TEST(QmodemFormat, VariantAWithQmodemPre) {
  std::string image(23600, '\0');
  std::string rec(118, '\0');
  put(rec, 0, counted("Shadow Valley BBS"));
  put(rec, 30, counted("1-555-0134"));
  // Speed, a 16-bit little-endian value at 50; the file's byte 1 at 54 is read as the entry's
  // parity 2.
  put(rec, 50, le16(9600));
  put(rec, 52, byte(8));
  put(rec, 54, byte(1));
  put(rec, 56, byte(2));
  put(rec, 57, counted("SHADOW.SCR"));
  put(rec, 70, counted("07/04/96"));
  put(rec, 79, le16(42));
  // Protocol 'Z' at 85; 'H' at 86 reads as duplex 1, and duplex 0 is later written there as 'F'.
  put(rec, 85, "ZH");
  put(rec, 87, counted("secret"));
  put(image, 0, rec);
  PhoneBook book;
  // One code per line in order; a CR before the LF is dropped, and the tenth line becomes code 9.
  ASSERT_TRUE(readBook(kQmodem, image, "9,\r\n*70\n\n\n\n\n\n\n\n1-800-\n", book, kBlank));
  const PhoneEntry& e = book.entries[0];
  EXPECT_EQ(text(e.name), "Shadow Valley BBS");
  EXPECT_EQ(text(e.number), "1-555-0134");
  EXPECT_EQ(e.speed, 9600);
  EXPECT_EQ(e.parity, 2);
  EXPECT_EQ(text(e.script), "SHADOW.SCR");
  EXPECT_EQ(text(e.lastCall), "07/04/96");
  EXPECT_EQ(e.totalCalls, 42);
  EXPECT_EQ(e.protocol, 'Z');
  EXPECT_EQ(e.duplex, 1);
  EXPECT_EQ(text(e.password), "secret");
  EXPECT_EQ(text(book.dialingCodes[0]), "9,");
  EXPECT_EQ(text(book.dialingCodes[1]), "*70");
  EXPECT_EQ(text(book.dialingCodes[9]), "1-800-");

  book.entries[0].duplex = 0;
  book.entries[0].totalCalls = 43;
  book.entries[0].modified = 1;
  // pre receives the regenerated code text.
  std::string out = image, pre;
  ASSERT_TRUE(writeBook(kQmodem, out, book, &pre));
  std::string expected = image;
  put(expected, 79, le16(43));
  put(expected, 86, "F");
  EXPECT_TRUE(sameBytes(out, expected));
  // Codes come back with LF endings only, one line per code, whatever endings were read.
  EXPECT_EQ(pre, "9,\n*70\n\n\n\n\n\n\n\n1-800-\n");
}

TEST(QmodemFormat, VariantBTakesParityLetterAndSpeedAt111) {
  std::string image(23600, '\0');
  std::string rec(118, '\0');
  put(rec, 0, counted("Shadow"));
  // The length byte says 21, which is more than the 19 characters that fit when the number is
  // written back.
  put(rec, 30, byte(21) + "1-555-0134-1234567890");  // read up to 40 characters
  // In this layout data bits and stop bits are 16-bit values at 52 and 54.
  put(rec, 52, le16(7) + le16(2));
  put(rec, 56, "E");
  // A last-call date at 70 is ignored by this layout, so the entry's field stays empty.
  put(rec, 70, counted("07/04/96"));  // not stored in this variant
  put(rec, 111, le16(19200));
  put(image, 0, rec);
  PhoneBook book;
  ASSERT_TRUE(readBook(kQmodem, image, "", book, kBlank));
  const PhoneEntry& e = book.entries[0];
  EXPECT_EQ(text(e.number), "1-555-0134-1234567890");
  // The letter 'E' reads as parity 1.
  EXPECT_EQ(e.parity, 1);
  EXPECT_EQ(e.dataBits, 7);
  EXPECT_EQ(e.stopBits, 2);
  EXPECT_EQ(e.speed, 19200);
  EXPECT_EQ(text(e.lastCall), "");

  book.entries[0].parity = 2;
  book.entries[0].speed = 2400;
  book.entries[0].dataBits = 8;
  book.entries[0].modified = 1;
  std::string out = image;
  ASSERT_TRUE(writeBook(kQmodem, out, book, nullptr));
  std::string expected = image;
  // The number is cut to 19 characters when written: a length byte and 19 characters fill 30 to
  // 49.
  put(expected, 30, counted("1-555-0134-12345678"));
  put(expected, 52, le16(8));
  // Parity 2 is written as the letter 'O'.
  put(expected, 56, "O");
  // The entry's duplex, 0 here, goes out as 'F'.
  put(expected, 86, "F");
  // The empty password clears its whole area, bytes 87 to 110, and stops at the speed field.
  put(expected, 87, std::string(24, '\0'));  // the password stops short of the speed
  put(expected, 111, le16(2400));
  EXPECT_TRUE(sameBytes(out, expected));
}

// 200 records of 119 bytes make 23800; the 0x11 fill shows which bytes a write replaces.
TEST(Qmodem50Format, FieldsByteForByte) {
  std::string image(23800, '\x11');
  std::string rec(119, '\x11');
  put(rec, 0, counted("Shadow Valley BBS"));
  put(rec, 28, counted("1-555-0134"));
  put(rec, 48, counted("secret"));
  // A 32-bit speed at 63, then data bits, stop bits and a parity letter ('O' reads as 2) at 67 to
  // 69.
  put(rec, 63, le32(57600));
  put(rec, 67, byte(8) + byte(1) + "O");
  put(rec, 71, counted("SHADOW.SCR"));
  put(rec, 91, le16(42));
  put(rec, 95, "Z");
  put(rec, 96, "H");
  // Entry 199, the last one, starts at 23681.
  put(image, 119 * 199, rec);
  PhoneBook book;
  ASSERT_TRUE(readBook(kQmodem50, image, "", book, kBlank));
  const PhoneEntry& e = book.entries[199];
  EXPECT_EQ(text(e.name), "Shadow Valley BBS");
  EXPECT_EQ(text(e.password), "secret");
  EXPECT_EQ(e.speed, 57600);
  EXPECT_EQ(e.parity, 2);
  EXPECT_EQ(text(e.script), "SHADOW.SCR");
  EXPECT_EQ(e.totalCalls, 42);
  EXPECT_EQ(e.duplex, 1);
  EXPECT_EQ(text(e.lastCall), "");
  // Every field written from the entry: the rest of each counted area is cleared.
  book.entries[199].modified = 1;
  std::string out = image;
  ASSERT_TRUE(writeBook(kQmodem50, out, book, nullptr));
  std::string expected = image;
  std::size_t at = 119 * 199;
  // Each counted string is written with the rest of its area zeroed, replacing the 0x11 fill; the
  // other fields go back as they were read.
  put(expected, at, padded(counted("Shadow Valley BBS"), 28, '\0'));
  put(expected, at + 28, padded(counted("1-555-0134"), 20, '\0'));
  put(expected, at + 48, padded(counted("secret"), 15, '\0'));
  put(expected, at + 71, padded(counted("SHADOW.SCR"), 20, '\0'));
  EXPECT_TRUE(sameBytes(out, expected));
}

// 200 records of 70 bytes make 14000.
TEST(BoyanFormat, SpeedCodesAndFixedValues) {
  std::string image(14000, '\0');
  std::string rec(70, '\0');
  // The name's length byte sits at offset 1; byte 0 of the record is not part of it.
  put(rec, 1, counted("Shadow Valley BBS"));
  put(rec, 31, counted("1-555-0134"));
  put(rec, 48, counted("SHADOW"));
  // Speed code 5 (19200), a byte read as parity 2, protocol 'Z', a five-character date and
  // emulation 'A'.
  put(rec, 57, byte(5) + byte(2) + "Z" + "07/04" + "A");
  put(image, 70, rec);
  // Record 2 holds only an unknown speed code in an otherwise zeroed record.
  put(image, 140 + 57, byte(9));  // an unknown speed code
  PhoneBook book;
  ASSERT_TRUE(readBook(kBoyan, image, "", book, kBlank));
  const PhoneEntry& e = book.entries[1];
  EXPECT_EQ(text(e.name), "Shadow Valley BBS");
  EXPECT_EQ(text(e.number), "1-555-0134");
  EXPECT_EQ(text(e.script), "SHADOW");
  EXPECT_EQ(e.speed, 19200);
  EXPECT_EQ(e.parity, 2);
  EXPECT_EQ(e.protocol, 'Z');
  EXPECT_EQ(text(e.lastCall), "07/04");
  EXPECT_EQ(e.emulation, 'A');
  // The layout has no data-bit or stop-bit fields; the reader sets them to 8 and 1.
  EXPECT_EQ(e.dataBits, 8);
  EXPECT_EQ(e.stopBits, 1);
  EXPECT_EQ(book.entries[2].speed, 2400);  // unknown code: the blank value stays

  book.entries[1].speed = 57600;  // no code: the byte stays
  book.entries[1].modified = 1;
  // 38400 has a speed code, 6.
  book.entries[2].speed = 38400;
  book.entries[2].modified = 1;
  std::string out = image;
  ASSERT_TRUE(writeBook(kBoyan, out, book, nullptr));
  std::string expected = image;
  put(expected, 140 + 57, byte(6));
  // Record 2's parity and protocol go back as the zeros read, and its empty date as five blanks.
  put(expected, 140 + 58, byte(0) + byte(0) + "     ");  // as read from the file
  // The empty name, number and script go back as zero length bytes.
  put(expected, 140 + 1, byte(0));
  put(expected, 140 + 31, byte(0));
  put(expected, 140 + 48, byte(0));
  EXPECT_TRUE(sameBytes(out, expected));
}

// A 150-byte header followed by 100 records of 60 bytes: 150 + 6000 = 6150.
TEST(ProcommFormat, PlaceholdersAndHundredEntries) {
  std::string image(6150, ' ');
  put(image, 0, padded("PROCOMM HEADER", 150, '\0'));
  for (int i = 0; i < 100; ++i) {
    // Dots in the name and number fields mark an unused record, which reads as a free entry.
    put(image, 150 + i * 60, padded("........................", 25, ' '));
    put(image, 150 + i * 60 + 25, padded(". ... ...-....", 15, ' '));
  }
  // Name 25, number 15, speed as 6 characters of text, parity letter, data-bit digit, stop-bit
  // digit, duplex letter and script 10: 60 bytes.
  std::string rec = padded("Shadow Valley BBS", 25, ' ') + padded("555-0134", 15, ' ') +
                    padded("9600", 6, ' ') + "E71Y" + padded("SHADOW", 10, ' ');
  ASSERT_EQ(rec.size(), 60u);
  put(image, 150 + 60 * 99, rec);
  PhoneBook book;
  ASSERT_TRUE(readBook(kProcomm, image, "", book, kBlank));
  // Only 100 entries exist, so the last usable index is 99.
  EXPECT_EQ(book.lastEntryIndex, 99);
  EXPECT_TRUE(isFree(book.entries[0]));
  const PhoneEntry& e = book.entries[99];
  EXPECT_EQ(text(e.name), "Shadow Valley BBS");
  EXPECT_EQ(text(e.number), "555-0134");
  EXPECT_EQ(text(e.script), "SHADOW");
  EXPECT_EQ(e.speed, 9600);
  EXPECT_EQ(e.parity, 1);
  EXPECT_EQ(e.dataBits, 7);
  EXPECT_EQ(e.stopBits, 1);
  // 'Y' reads as duplex 1.
  EXPECT_EQ(e.duplex, 1);

  // fullEntry sets modified, so record 0 is written and records 1 to 99 are not.
  book.entries[0] = fullEntry();
  std::string out = image;
  ASSERT_TRUE(writeBook(kProcomm, out, book, nullptr));
  std::string expected = image;
  // The speed is written as text, parity 2 as 'O', and the 10-character script fills its area
  // exactly.
  put(expected, 150,
      padded("Shadow Valley BBS", 25, ' ') + padded("1-555-0134", 15, ' ') +
          padded("14400", 6, ' ') + "O81Y" + padded("SHADOW.CMD", 10, ' '));
  EXPECT_TRUE(sameBytes(out, expected));

  // Any other format sets the last usable entry back to 199.
  ASSERT_TRUE(readBook(kOwnFormat, std::string(kOwnFileSize, '\0'), "", book, kBlank));
  // Loading any other format resets the index to 199.
  EXPECT_EQ(book.lastEntryIndex, 199);
}

// A 64-byte header followed by 86-byte records up to the end of the file.
TEST(TelixFormat, RecordsToTheEndOfTheFile) {
  std::string image(64 + 86 * 2, '\0');
  std::string rec(86, '\0');
  put(rec, 0, "Shadow Valley BBS");
  put(rec, 25, "1-555-0134");
  // Speed code 8 reads as 115200.
  put(rec, 42, byte(8));
  put(rec, 44, byte(8) + byte(1));
  put(rec, 46, "SHADOW.SLT");
  // The byte 0 at 66 reads as emulation 'T', followed by protocol 'Z'.
  put(rec, 66, byte(0) + "Z");
  put(rec, 72, "secret");
  put(image, 64 + 86, rec);
  PhoneBook book;
  ASSERT_TRUE(readBook(kTelix, image, "", book, kBlank));
  const PhoneEntry& e = book.entries[1];
  EXPECT_EQ(text(e.name), "Shadow Valley BBS");
  EXPECT_EQ(text(e.number), "1-555-0134");
  EXPECT_EQ(e.speed, 115200);
  EXPECT_EQ(e.emulation, 'T');
  EXPECT_EQ(e.protocol, 'Z');
  EXPECT_EQ(e.parity, 1);  // not stored: the blank value
  EXPECT_EQ(text(e.password), "secret");
  std::string copy = image;
  // Telix directories are never written: writeBook fails and the image is untouched.
  EXPECT_FALSE(writeBook(kTelix, copy, book, nullptr));
  EXPECT_TRUE(sameBytes(copy, image));
  PhoneBook none;
  // A header with no records still loads, leaving free entries.
  ASSERT_TRUE(readBook(kTelix, std::string(64, '\0'), "", none, kBlank));
  EXPECT_TRUE(isFree(none.entries[0]));
}

TEST(PhoneBookOperations, AddInsertAndKnownNumbers) {
  PhoneBook book;
  clearPhoneBook(book, kBlank);
  // The book is empty, so the first free index, 0, is returned and that entry is marked modified.
  EXPECT_EQ(addPhoneEntry(book, "Shadow", "1-555-0134", kBlank), 0);
  EXPECT_EQ(book.entries[0].modified, 1);
  // "555-0134" counts as known against the stored "1-555-0134"; one different digit does not.
  EXPECT_TRUE(numberKnown(book, "555-0134"));
  EXPECT_FALSE(numberKnown(book, "555-0135"));
  // Inserting shifts the entries down by one, and each moved entry is marked modified so that it
  // is saved.
  ASSERT_TRUE(insertBlankEntry(book, 0, kBlank));
  EXPECT_TRUE(isFree(book.entries[0]));
  EXPECT_EQ(text(book.entries[1].name), "Shadow");
  EXPECT_EQ(book.entries[1].modified, 1);
  // Every entry gets a name, so none is free.
  for (int i = 0; i < kEntryCount; ++i) setText(book.entries[i].name, "x");
  // No free entry: -1.
  EXPECT_EQ(addPhoneEntry(book, "Full", "1", kBlank), -1);
  PhoneEntry last = book.entries[199];
  // Insertion is refused while the last entry is in use, and that entry is left as it was.
  EXPECT_FALSE(insertBlankEntry(book, 3, kBlank));
  EXPECT_EQ(std::memcmp(&book.entries[199], &last, sizeof last), 0);
}

class FileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and separate tests out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("qx-dialer-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes anything left from an earlier run before creating the directory.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) { return (dir_ / name).string(); }
  void write(const std::string& p, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the next call reads them.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string read(const std::string& p) { return platform::readFile(p).value_or("<none>"); }
  std::filesystem::path dir_;
};

// A missing file is created as a full-size own-format directory holding one default entry.
TEST_F(FileFixture, MissingFileIsCreatedWithTheDefaultEntry) {
  PhoneBook book;
  ASSERT_EQ(loadPhoneBookFile(path("QXFON"), book, kBlank), LoadStatus::Loaded);
  EXPECT_EQ(book.bookFormat, kOwnFormat);
  EXPECT_FALSE(isFree(book.entries[0]));
  EXPECT_EQ(book.entries[0].emulation, 'V');
  EXPECT_EQ(read(path("QXFON")).size(), kOwnFileSize);
  // The created file matches the image that ownImage produces for the loaded book.
  EXPECT_EQ(read(path("QXFON")), ownImage(book));
}

TEST_F(FileFixture, WrongSizesAreRefusedAndNeverWritten) {
  // Sizes around, below and far above the own-format size that match no format.
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{43919}, std::size_t{43921},
                           std::size_t{200000}}) {
    std::string bytes(size, 'q');
    write(path("BAD"), bytes);
    PhoneBook book;
    EXPECT_EQ(loadPhoneBookFile(path("BAD"), book, kBlank), LoadStatus::UnknownFormat) << size;
    book.entries[0] = fullEntry();
    // Saving returns the format written, or 0 when there is none, and must leave the file
    // untouched.
    EXPECT_EQ(savePhoneBookFile(path("BAD"), book), 0);
    EXPECT_EQ(read(path("BAD")), bytes);
  }
}

TEST_F(FileFixture, SaveWritesChangedEntriesAndQmodemPre) {
  std::string image(23600, '\0');
  write(path("QMODEM.FON"), image);
  // The code file is found although its name differs in case from the directory's.
  write(path("qmodem.pre"), "9,\n");  // found without regard to case
  PhoneBook book;
  ASSERT_EQ(loadPhoneBookFile(path("QMODEM.FON"), book, kBlank), LoadStatus::Loaded);
  EXPECT_EQ(text(book.dialingCodes[0]), "9,");
  EXPECT_EQ(savePhoneBookFile(path("QMODEM.FON"), book), kQmodem);
  // With no entry marked, the directory file stays the same byte for byte; only the code file is
  // written.
  EXPECT_EQ(read(path("QMODEM.FON")), image);  // nothing changed: only the codes
  // All ten codes are written, one per line, the empty ones as bare line ends.
  EXPECT_EQ(read(path("qmodem.pre")), "9,\n\n\n\n\n\n\n\n\n\n");
  book.entries[3] = fullEntry();
  // fullEntry marks entry 3, so this save writes it.
  EXPECT_EQ(savePhoneBookFile(path("QMODEM.FON"), book), kQmodem);
  PhoneBook again;
  ASSERT_EQ(loadPhoneBookFile(path("QMODEM.FON"), again, kBlank), LoadStatus::Loaded);
  EXPECT_EQ(text(again.entries[3].name), "Shadow Valley BBS");
  EXPECT_EQ(again.entries[3].totalCalls, 42);
}

// Parity 2 in the file maps to 1 in the entry, and the emulation 'A' is carried through both
// files.
TEST_F(FileFixture, ForeignFileConvertedKeepsMappedFields) {
  // A PC+ TD directory loaded, written as the own format and loaded again.
  std::string image(15050, '\0');
  std::string rec(74, ' ');
  put(rec, 0, padded("Shadow Valley BBS", 25, ' '));
  put(rec, 25, padded("1-555-0134", 21, ' '));
  // Speed 9600, then the file's parity 2, 7 data bits, 2 stop bits and duplex 1.
  put(rec, 46, le16(9600) + byte(2) + byte(7) + byte(2) + byte(1));
  // Script, last call, three blanks, then protocol 'Z' and emulation 'A' at 72 and 73.
  put(rec, 52, padded("SHADOW", 9, ' ') + "07/04/96" + "   " + "ZA");
  put(image, 250, rec);
  put(image, 0, "9,");
  write(path("PCPLUS.DIR"), image);
  PhoneBook book;
  ASSERT_EQ(loadPhoneBookFile(path("PCPLUS.DIR"), book, kBlank), LoadStatus::Loaded);
  // Writes the whole book as a new own-format file.
  ASSERT_TRUE(writeOwnFormatFile(path("NEWQX"), book));
  EXPECT_FALSE(writeOwnFormatFile(path("NEWQX"), book));  // never over an existing file
  PhoneBook own;
  ASSERT_EQ(loadPhoneBookFile(path("NEWQX"), own, kBlank), LoadStatus::Loaded);
  EXPECT_EQ(own.bookFormat, kOwnFormat);
  // A whole-struct match: converting loses none of the fields mapped from the PC+ TD record.
  EXPECT_EQ(std::memcmp(&own.entries[0], &book.entries[0], sizeof(PhoneEntry)), 0);
  EXPECT_EQ(text(own.dialingCodes[0]), "9,");
  EXPECT_EQ(own.entries[0].parity, 1);
  EXPECT_EQ(own.entries[0].emulation, 'A');
}

TEST_F(FileFixture, TelixIsConvertedNeverWritten) {
  std::string image(64 + 86, '\0');
  put(image, 64, "Shadow Valley BBS");
  write(path("TELIX.FON"), image);
  PhoneBook book;
  std::string telix;
  // For a Telix file the load returns LoadStatus::Telix and hands the raw bytes back through the
  // last argument.
  ASSERT_EQ(loadPhoneBookFile(path("TELIX.FON"), book, kBlank, &telix), LoadStatus::Telix);
  // The conversion writes a separate own-format file; the Telix file itself is not touched.
  ASSERT_TRUE(convertTelix(telix, path("TLX2QX"), kBlank));
  EXPECT_EQ(read(path("TELIX.FON")), image);
  ASSERT_EQ(loadPhoneBookFile(path("TLX2QX"), book, kBlank), LoadStatus::Loaded);
  EXPECT_EQ(text(book.entries[0].name), "Shadow Valley BBS");
  // Saving to the Telix path writes nothing and returns 0.
  EXPECT_EQ(savePhoneBookFile(path("TELIX.FON"), book), 0);
  EXPECT_EQ(read(path("TELIX.FON")), image);
}

// When the file is gone, saving has no bytes on disk to keep, so it writes every entry, marked or
// not.
TEST_F(FileFixture, SaveToAVanishedFileKeepsTheWholeBook) {
  PhoneBook book;
  ASSERT_EQ(loadPhoneBookFile(path("QXFON"), book, kBlank), LoadStatus::Loaded);
  book.entries[150] = fullEntry();
  book.entries[150].modified = 0;  // loaded long ago, unchanged
  std::filesystem::remove(path("QXFON"));
  // The own format is recreated at the same path.
  EXPECT_EQ(savePhoneBookFile(path("QXFON"), book), kOwnFormat);
  PhoneBook again;
  ASSERT_EQ(loadPhoneBookFile(path("QXFON"), again, kBlank), LoadStatus::Loaded);
  EXPECT_EQ(text(again.entries[150].name), "Shadow Valley BBS");
}

}  // namespace
