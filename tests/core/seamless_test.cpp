/*
 * Builds a /F state file byte by byte in little-endian fields and checks that decodeSeamless fills
 * every SeamlessState field from it. The same bytes, decoded and encoded again, must come back
 * unchanged, and without the leading launcher field when the flag is false. Input that ends early
 * keeps the fields it did not reach, and a huge row count must not make the cell buffer grow past
 * a 50-row screen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/seamless.h"

namespace {

// Appends v little-endian in n bytes.
void put(std::vector<std::uint8_t>& b, long long v, int n) {
  // The lowest byte comes first: put(b, 0x4F, 4) appends 4F 00 00 00.
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The field is zero-filled to its full width and the text is copied without its terminator, so
// "Hello^M" in 81 bytes is 7 characters followed by 74 zeros.
void putText(std::vector<std::uint8_t>& b, const char* s, std::size_t width) {
  std::size_t start = b.size();
  b.resize(start + width, 0);
  std::memcpy(b.data() + start, s, std::strlen(s));
}

// A /F file built field by field.
std::vector<std::uint8_t> handBuilt(int rows) {
  std::vector<std::uint8_t> b;
  put(b, 7, 4);     // 1 launcher event
  put(b, 80, 4);    // 2 columns
  put(b, rows, 4);  // 3 rows
  // Characters cycle A to Z with attribute 0x1E, so byte 2, the second cell's character, is 'B'.
  for (int i = 0; i < 80 * rows; ++i) {
    b.push_back(static_cast<std::uint8_t>('A' + i % 26));
    b.push_back(0x1E);
  }
  put(b, 12, 4);                                          // 5 cursor column
  put(b, 3, 4);                                           // 6 cursor row
  put(b, 0x4F, 4);                                        // 7 attribute
  put(b, 3, 4);                                           // 8 emulation
  for (int v : {250, 1, 1, 0, 1, 1, 0, 1}) put(b, v, 2);  // 9 VT102 settings
  putText(b, "Hello^M", 81);                              // 10 answerback
  put(b, 1, 2);                                           // 11 insert mode
  for (int v : {1, 0, 1, 0, 1, 0, 0, 0}) put(b, v, 4);    // 12..18
  put(b, 1, 2);                                           // 19 port
  put(b, 115200, 4);                                      // 20 speed
  for (int v : {1, 7, 1, 2, 1, 0}) put(b, v, 2);          // 21..26
  putText(b, "telnet://bbs.example:23", 61);              // 27 pipe name
  put(b, 9, 2);                                           // 28 port again
  for (int v : {1, 1, 0, 1}) put(b, v, 2);                // 29..32
  // The input table is reversed, so entry 0 is 255, while the output table maps each value to
  // itself, so entry 200 is 200.
  for (int i = 0; i < 256; ++i) put(b, 255 - i, 2);       // 33 input table
  for (int i = 0; i < 256; ++i) put(b, i, 2);             // 34 output table
  putText(b, "/up", 61);
  putText(b, "/down", 61);
  putText(b, "/scripts", 61);
  return b;
}

TEST(SeamlessState, DecodesEveryFieldOfAHandBuiltFile) {
  auto bytes = handBuilt(49);
  core::SeamlessState s;
  // True means the data begins with the 4-byte launcher field; false reads the exit form that has
  // no such field.
  ASSERT_TRUE(core::decodeSeamless(bytes.data(), bytes.size(), true, s));
  EXPECT_EQ(s.launcherEvent, 7u);
  EXPECT_EQ(s.rows, 49);
  ASSERT_EQ(s.cells.size(), 80u * 49 * 2);
  EXPECT_EQ(s.cells[2], 'B');
  EXPECT_EQ(s.cursorX, 12);
  EXPECT_EQ(s.cursorY, 3);
  EXPECT_EQ(s.attribute, 0x4F);
  EXPECT_EQ(s.emulation, 3);
  EXPECT_EQ(s.vt102.commandPacing, 250);
  EXPECT_EQ(s.vt102.answerback, 1);
  EXPECT_STREQ(s.vt102.answerbackMessage, "Hello^M");
  EXPECT_EQ(s.modes.insertMode, 1);
  EXPECT_EQ(s.modes.originMode, 1);
  EXPECT_EQ(s.modes.shiftState, 1);
  EXPECT_EQ(s.modes.g1Set, 1);
  EXPECT_EQ(s.port, 1);
  EXPECT_EQ(s.port2, 9);  // the second port value is the one in force
  EXPECT_EQ(s.speed, 115200);
  EXPECT_EQ(s.dataBits, 7);
  EXPECT_EQ(s.stopBits, 2);
  EXPECT_STREQ(s.pipeName, "telnet://bbs.example:23");
  EXPECT_EQ(s.echo, 1);
  EXPECT_EQ(s.ignoreCarrier, 1);
  EXPECT_EQ(s.inputTable[0], 255);
  EXPECT_EQ(s.outputTable[200], 200);
  EXPECT_STREQ(s.downloadDir, "/down");
  EXPECT_STREQ(s.scriptPath, "/scripts");
}

TEST(SeamlessState, EncodeIsTheFileLessFieldOne) {
  auto bytes = handBuilt(24);
  core::SeamlessState s;
  ASSERT_TRUE(core::decodeSeamless(bytes.data(), bytes.size(), true, s));
  EXPECT_EQ(core::encodeSeamless(s, true), bytes);
  auto exitForm = core::encodeSeamless(s, false);
  // Encoding without the launcher field gives the same bytes with the first 4 dropped.
  EXPECT_EQ(exitForm, std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end()));
}

TEST(SeamlessState, ShortFileKeepsLaterFields) {
  auto bytes = handBuilt(24);
  // 4 + 8 + 3840 + 8 = 3860 bytes: the launcher, columns, rows, cells and both cursor fields, with
  // nothing after them.
  bytes.resize(4 + 8 + 80 * 24 * 2 + 8);  // ends inside the attribute field
  core::SeamlessState s;
  s.attribute = 0x55;
  s.speed = 1234;
  ASSERT_TRUE(core::decodeSeamless(bytes.data(), bytes.size(), true, s));
  EXPECT_EQ(s.cursorY, 3);
  // Fields beyond the data keep the values the caller set beforehand.
  EXPECT_EQ(s.attribute, 0x55);
  EXPECT_EQ(s.speed, 1234);
  core::SeamlessState none;
  // Six bytes hold the launcher field and only half of the columns field, so decoding fails.
  EXPECT_FALSE(core::decodeSeamless(bytes.data(), 6, true, none));
}

TEST(SeamlessState, HostileRowCountDoesNotOverrun) {
  std::vector<std::uint8_t> b;
  put(b, 0, 4);
  put(b, 80, 4);
  // The row count claims 0x7FFFFFFF rows, but only 100 bytes follow.
  put(b, 0x7FFFFFFF, 4);
  b.resize(b.size() + 100, 'x');
  core::SeamlessState s;
  EXPECT_TRUE(core::decodeSeamless(b.data(), b.size(), true, s));
  // At most 80 × 50 × 2 = 8000 cell bytes are kept, whatever the row count says.
  EXPECT_LE(s.cells.size(), 80u * 50 * 2);
}

}  // namespace
