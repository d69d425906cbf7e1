/*
 * Checks that KeyDecoder turns terminal byte sequences into 16-bit PC key codes, each passed to a
 * callback as soon as it is complete. Bytes that could still begin a longer sequence stay pending
 * until the caller calls timeout(), which settles them as Esc, an Alt key or nothing. Every table
 * case is fed in one piece and then byte by byte, so the result must not depend on where a read
 * ends. Unknown and overlong sequences are dropped without losing the keys that follow them.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::KeyCode;
using platform::KeyDecoder;

namespace {

// Gathers every key reported; the lambda captures this, so a Collector must not be copied or moved
// once built.
struct Collector {
  std::vector<KeyCode> keys;
  KeyDecoder decoder{[this](KeyCode k) { keys.push_back(k); }};
};

// Four upper-case hex digits and a space per code, so a failed comparison prints readable codes;
// no keys gives an empty string.
std::string hex(const std::vector<KeyCode>& keys) {
  std::string s;
  char buf[8];
  for (KeyCode k : keys) {
    snprintf(buf, sizeof buf, "%04X ", k);
    s += buf;
  }
  return s;
}

// Bytes as terminals send them for key presses, and the PC codes they stand for. A case whose
// bytes end in the middle of a possible sequence is finished by the reader's time-out.
struct KeyCase {
  const char* what;
  std::string bytes;
  std::vector<KeyCode> keys;
};

// The high byte of each code is the scan code and the low byte the character, e.g. 'a' is 0x1E61
// and Ctrl-C is 0x2E03; extended keys such as F1 (0x3B00) have a zero low byte.
const KeyCase kKeyCases[] = {
    // Plain keys and the control bytes.
    {"letters, digits, punctuation", "aZ1!~ ", {0x1E61, 0x2C5A, 0x0231, 0x0221, 0x297E, 0x3920}},
    {"Ctrl-C", "\x03", {0x2E03}},
    {"Enter, Tab, Ctrl-2", std::string("\r\t\0", 3), {0x1C0D, 0x0F09, 0x0300}},
    {"Backspace as DEL and as BS", "\x7f\x08", {0x0E08, 0x0E08}},
    {"Ctrl-backslash, Ctrl-]", "\x1c\x1d", {0x2B1C, 0x1B1D}},
    // xterm.
    {"arrows, normal mode", "\x1b[A\x1b[B\x1b[D\x1b[C", {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"arrows, application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"Home/End xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F5-F12",
     "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {0x3F00, 0x4000, 0x4400, 0x8500, 0x8600}},
    {"Shift/Ctrl/Alt-F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {0x5400, 0x5E00, 0x6800}},
    {"modified F5, F10", "\x1b[15;2~\x1b[21;5~\x1b[21;3~", {0x5800, 0x6700, 0x7100}},
    {"modified F11/F12",
     "\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~",
     {0x8700, 0x8800, 0x8900, 0x8A00, 0x8B00, 0x8C00}},
    {"Ctrl-Home/End/PgUp/PgDn",
     "\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
     {0x7700, 0x7500, 0x8400, 0x7600}},
    {"Ctrl-Left/Right/Up", "\x1b[1;5D\x1b[1;5C\x1b[1;5A", {0x7300, 0x7400, 0x8D00}},
    {"Alt cursor keys", "\x1b[1;3A\x1b[1;3B\x1b[1;3H\x1b[3;3~", {0x9800, 0xA000, 0x9700, 0xA300}},
    {"Shift-Up is Up, Shift-Tab", "\x1b[1;2A\x1b[Z", {0x4800, 0x0F00}},
    {"keypad application mode",
     "\x1bOM\x1bOk\x1bOm\x1bOj\x1bOo\x1bOp\x1bOy\x1bOn",
     {0xE00D, 0x4E2B, 0x4A2D, 0x372A, 0xE02F, 0x5230, 0x4939, 0x532E}},
    {"CSI u and modifyOtherKeys", "\x1b[97;5u\x1b[27;5;13~", {0x1E01, 0x1C0A}},
    // Alt as an ESC prefix (xterm with metaSendsEscape, tmux).
    {"Alt-letters", "\x1bq\x1bm\x1bx\x1bX", {0x1000, 0x3200, 0x2D00, 0x2D00}},
    {"Alt digit row",
     "\x1b"
     "1\x1b"
     "0\x1b-\x1b=",
     {0x7800, 0x8100, 0x8200, 0x8300}},
    {"Alt-Backspace, Alt-Enter", "\x1b\x7f\x1b\r", {0x0E00, 0x1C00}},
    // tmux / screen.
    {"tmux Home/End", "\x1b[1~\x1b[4~", {0x4700, 0x4F00}},
    // Linux console and rxvt.
    {"Linux F1-F5", "\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
    {"rxvt F1, Home, End", "\x1b[11~\x1b[7~\x1b[8~", {0x3B00, 0x4700, 0x4F00}},
    {"rxvt Shift-F3, Ctrl-PgUp", "\x1b[25~\x1b[5^", {0x5600, 0x8400}},
    {"rxvt Ctrl-Up, Shift-Up", "\x1bOa\x1b[a", {0x8D00, 0x4800}},
    {"rxvt Alt-Up (ESC ESC prefix)", "\x1b\x1b[A", {0x9800}},
    {"keypad 5", "\x1b[E\x1b[G", {0x4C00, 0x4C00}},
    // Alt as the eighth bit, and UTF-8.
    {"eighth-bit Alt-x, Alt-1", "\xf8\xb1", {0x2D00, 0x7800}},
    {"eighth-bit Alt-C before a letter",
     "\xc3"
     "A",
     {0x2E00, 0x1E41}},
    {"eighth-bit Alt-a alone", "\xe1", {0x1E00}},
    {"UTF-8 in code page 437", "\xc3\xa9\xe2\x96\x91", {0x0082, 0x00B0}},
    {"UTF-8 not in code page 437",
     "\xe2\x82\xac\xe2\x98\xba"
     "a",
     {0x1E61}},
    // Esc and what is left of sequences at the time-out.
    {"lone Esc", "\x1b", {0x011B}},
    {"Esc twice", "\x1b\x1b", {0x011B, 0x011B}},
    {"Esc then sequence", "\x1b\x1b\x1b[B", {0x011B, 0xA000}},
    {"Alt-[ (ESC [ and silence)", "\x1b[", {0x1A00}},
    // Not understood: dropped whole.
    {"unknown tilde key", "\x1b[99~b", {0x3062}},
    {"device answer, mouse report", "\x1b[?1;2c\x1b[<0;5;7Mc", {0x2E63}},
    {"overlong sequence", "\x1b[" + std::string(40, '1') + "~d", {0x2064}},
    {"unfinished sequence", "\x1b[1;5", {}},
};

}  // namespace

TEST(KeyDecoder, TerminalFormsGivePcCodes) {
  for (const auto& c : kKeyCases) {
    // Whole, then one byte at a time: a read may end anywhere in a sequence.
    Collector whole;
    whole.decoder.feed(c.bytes);
    // timeout() is called only when something is held back, as a reader would after a quiet spell;
    // this is what finishes cases like a lone Esc.
    if (whole.decoder.pending()) whole.decoder.timeout();
    EXPECT_EQ(hex(whole.keys), hex(c.keys)) << c.what;

    Collector split;
    // The cast to uint8_t hands bytes such as 0xF8 over as values up to 255.
    for (char b : c.bytes) split.decoder.feed(static_cast<std::uint8_t>(b));
    if (split.decoder.pending()) split.decoder.timeout();
    EXPECT_EQ(hex(split.keys), hex(c.keys)) << c.what << " (byte by byte)";
    // After the time-out nothing may stay held back, not even for the unfinished sequence that
    // yields no key.
    EXPECT_FALSE(split.decoder.pending()) << c.what;
  }
}

TEST(KeyDecoder, EscWaitsForTimeoutAndLetterMakesAlt) {
  Collector c;
  // A lone Esc may start a sequence, so it yields nothing until the time-out.
  c.decoder.feed(0x1B);
  EXPECT_TRUE(c.decoder.pending());
  EXPECT_TRUE(c.keys.empty());
  c.decoder.timeout();
  EXPECT_EQ(hex(c.keys), "011B ");
  EXPECT_FALSE(c.decoder.pending());

  c.keys.clear();
  c.decoder.feed(0x1B);
  // A letter after Esc completes the pair at once as Alt plus that key, with no time-out needed.
  c.decoder.feed('f');
  EXPECT_EQ(hex(c.keys), "2100 ");  // Alt-F
  EXPECT_FALSE(c.decoder.pending());
  c.decoder.timeout();  // nothing pending: nothing happens
  EXPECT_EQ(c.keys.size(), 1u);
}

TEST(KeyDecoder, OverlongSequenceIsBoundedAndNextSequenceWorks) {
  Collector c;
  c.decoder.feed("\x1b[");
  for (int i = 0; i < 1000; ++i) c.decoder.feed('5');
  // However many parameter bytes arrive, the held sequence stays within kMaxSequence bytes, and
  // the '~' ending it is dropped with the rest, so the following ESC [ A still decodes as Up
  // (0x4800).
  EXPECT_LE(c.decoder.machine().len, KeyDecoder::kMaxSequence);
  c.decoder.feed("~\x1b[A");
  EXPECT_EQ(hex(c.keys), "4800 ");
}
