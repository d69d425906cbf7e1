#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace platform {

namespace {

using State = KeyDecoder::State;

constexpr KeyCode kEsc = 0x011B;

// PC scan codes of the printable ASCII characters on a US keyboard (shifted characters share
// the scan code of their key).
constexpr std::array<std::uint8_t, 128> kScan = [] {
  std::array<std::uint8_t, 128> s{};
  constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) s['a' + i] = s['A' + i] = letters[i];
  for (int i = 1; i <= 9; ++i) s['0' + i] = static_cast<std::uint8_t>(0x01 + i);
  s['0'] = 0x0B;
  const char* shiftedDigits = "!@#$%^&*(";
  for (int i = 0; i < 9; ++i) s[static_cast<unsigned char>(shiftedDigits[i])] = s['1' + i];
  s[')'] = 0x0B;
  s['-'] = s['_'] = 0x0C;
  s['='] = s['+'] = 0x0D;
  s['['] = s['{'] = 0x1A;
  s[']'] = s['}'] = 0x1B;
  s[';'] = s[':'] = 0x27;
  s['\''] = s['"'] = 0x28;
  s['`'] = s['~'] = 0x29;
  s['\\'] = s['|'] = 0x2B;
  s[','] = s['<'] = 0x33;
  s['.'] = s['>'] = 0x34;
  s['/'] = s['?'] = 0x35;
  s[' '] = 0x39;
  return s;
}();

constexpr KeyCode make(unsigned scan, unsigned ch) {
  return static_cast<KeyCode>(scan << 8 | ch);
}

// The key of a plain byte: a printable character, or a control byte as the Ctrl key that
// makes it. 0 for a byte no key gives.
KeyCode asciiKey(std::uint8_t c) {
  switch (c) {
    case 0x00:
      return 0x0300;  // Ctrl-2 (Ctrl-@, Ctrl-Space)
    case 0x08:        // Ctrl-H, the Backspace of some terminals
    case 0x7F:
      return 0x0E08;  // Backspace
    case 0x09:
      return 0x0F09;  // Tab
    case 0x0A:
      return 0x240A;  // Ctrl-J
    case 0x0D:
      return 0x1C0D;  // Enter
    case 0x1B:
      return kEsc;
    case 0x1C:
      return 0x2B1C;  // Ctrl-backslash
    case 0x1D:
      return 0x1B1D;  // Ctrl-]
    case 0x1E:
      return 0x071E;  // Ctrl-6
    case 0x1F:
      return 0x0C1F;  // Ctrl-minus
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A) return make(kScan['a' + c - 1], c);  // Ctrl-letter
  if (c >= 0x20 && c < 0x7F) return make(kScan[c], c);
  return 0;
}

// The key of Alt with the key that gives byte c: no character, only the scan code, with the
// digit row on its own Alt codes (Alt-1 0x7800 .. Alt-= 0x8300). 0 when a PC has none.
KeyCode altKey(std::uint8_t c) {
  switch (c) {
    case 0x08:
    case 0x7F:
      return 0x0E00;  // Alt-Backspace
    case 0x09:
      return 0xA500;  // Alt-Tab
    case 0x0D:
      return 0x1C00;  // Alt-Enter
    case 0x1B:
      return 0x0100;  // Alt-Esc
    case ' ':
      return 0x3920;  // Alt-Space gives the space
    default:
      break;
  }
  if (c < 0x20 || c >= 0x7F) return 0;
  unsigned scan = kScan[c];
  if (scan >= 0x02 && scan <= 0x0D) return make(scan + 0x76, 0);  // digits, minus, equals
  return make(scan, 0);
}

// Keys without a character, and the keypad keys that differ from the main keys.
enum class Named {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  Center,
  BackTab,
  KpEnter,
  KpSlash,
  KpStar,
  KpMinus,
  KpPlus,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

// PC codes of a named key: plain, with Shift, with Ctrl, with Alt (0: none, the plain code).
struct NamedCodes {
  KeyCode plain, shift, ctrl, alt;
};

constexpr NamedCodes kNamed[] = {
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x4C00, 0x4C00, 0x8F00, 0},       // keypad 5 without Num Lock
    {0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift-Tab
    {0xE00D, 0xE00D, 0xE00A, 0xA600},  // keypad Enter
    {0xE02F, 0xE02F, 0x9500, 0xA400},  // keypad /
    {0x372A, 0x372A, 0x9600, 0x3700},  // keypad *
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // keypad -
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // keypad +
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900}, {0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E00, 0x5700, 0x6100, 0x6B00}, {0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x4000, 0x5900, 0x6300, 0x6D00}, {0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x4200, 0x5B00, 0x6500, 0x6F00}, {0x4300, 0x5C00, 0x6600, 0x7000},
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};

// The code of a named key with modifiers; Alt wins over Ctrl, Ctrl over Shift, as on a PC.
KeyCode namedKey(Named k, unsigned mods) {
  const NamedCodes& c = kNamed[static_cast<int>(k)];
  KeyCode code = c.plain;
  if (mods & (kModAlt | kModMeta))
    code = c.alt;
  else if (mods & kModCtrl)
    code = c.ctrl;
  else if (mods & kModShift)
    code = c.shift;
  return code ? code : c.plain;
}

Named fKey(int n) {
  return static_cast<Named>(static_cast<int>(Named::F1) + n - 1);
}

// A character key reported by code and modifiers (CSI u, xterm's modifyOtherKeys). 0 when the
// combination has no PC code.
KeyCode charKey(long code, unsigned mods) {
  bool alt = mods & (kModAlt | kModMeta), ctrl = mods & kModCtrl;
  if (code < 0 || code > 0x10FFFF) return 0;
  if (code >= 0x80) {
    if (alt || ctrl) return 0;
    auto c = findCp437(static_cast<char32_t>(code));
    return c && *c >= 0x80 ? make(0, *c) : 0;
  }
  auto c = static_cast<std::uint8_t>(code);
  if ((mods & kModShift) && c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 0x20);
  if (alt) return altKey(c);
  if (ctrl) {
    switch (c) {
      case 0x0D:
        return 0x1C0A;  // Ctrl-Enter
      case 0x09:
        return 0x9400;  // Ctrl-Tab
      case 0x08:
      case 0x7F:
        return 0x0E7F;  // Ctrl-Backspace
      case ' ':
      case '2':
      case '@':
        return 0x0300;
      case '6':
        return 0x071E;
      case '-':
        return 0x0C1F;
      default:
        break;
    }
    if ((c >= '@' && c <= '_') || (c >= 'a' && c <= 'z')) return asciiKey(c & 0x1F);
    return 0;
  }
  if (c == 0x09 && (mods & kModShift)) return 0x0F00;
  return asciiKey(c);
}

// Splits "n;m;..." into numbers; absent ones stay 0. False when the text has anything else.
bool parseParams(const std::uint8_t* s, std::size_t len, long (&out)[4], int& count) {
  count = 0;
  for (long& v : out) v = 0;
  if (len == 0) return true;
  count = 1;
  for (std::size_t i = 0; i < len; ++i) {
    std::uint8_t b = s[i];
    if (b == ';') {
      if (++count > 4) return false;
    } else if (b >= '0' && b <= '9') {
      long& v = out[count - 1];
      if (v < 100000) v = v * 10 + (b - '0');
    } else {
      return false;
    }
  }
  return true;
}

// xterm's modifier parameter (1 + bits) as bits.
unsigned modsFrom(long param) {
  return param > 1 ? static_cast<unsigned>(param - 1) & 0x0F : 0;
}

}  // namespace

void KeyDecoder::emit(KeyCode k) {
  if (k && sink_) sink_(k);
}

void KeyDecoder::emitEscapes() {
  if (m_.altPrefix) emit(kEsc);
  m_.altPrefix = false;
}

void KeyDecoder::feed(std::uint8_t b) {
  switch (m_.state) {
    case State::Ground:
      m_.state = onGround(b);
      break;
    case State::Escape:
      m_.state = onEscape(b);
      break;
    case State::Csi:
      m_.state = onCsi(b);
      break;
    case State::Ss3:
      m_.state = onSs3(b);
      break;
    case State::LinuxFn:
      m_.state = onLinuxFn(b);
      break;
    case State::Utf8:
      m_.state = onUtf8(b);
      break;
    case State::Discard:
      m_.state = onDiscard(b);
      break;
  }
}

void KeyDecoder::feed(std::string_view bytes) {
  for (char c : bytes) feed(static_cast<std::uint8_t>(c));
}

void KeyDecoder::timeout() {
  switch (m_.state) {
    case State::Ground:
      return;
    case State::Escape:
      // A lone ESC is the Esc key; ESC ESC is two of them.
      emitEscapes();
      emit(kEsc);
      break;
    case State::Csi:
    case State::Ss3:
      // ESC [ or ESC O with nothing after it was Alt with that key.
      if (m_.len == 0) {
        emitEscapes();
        emit(altKey(m_.state == State::Csi ? '[' : 'O'));
      }
      break;
    case State::Utf8:
      // A lead byte on its own is a character with the eighth bit set: Alt as the eighth bit.
      if (m_.utf8Have == 0) emit(altKey(m_.utf8Lead & 0x7F));
      break;
    case State::LinuxFn:
    case State::Discard:
      break;
  }
  m_ = Machine{};
}

KeyDecoder::State KeyDecoder::onGround(std::uint8_t b) {
  m_.altPrefix = false;
  if (b == 0x1B) return State::Escape;
  if (b < 0x80) {
    emit(asciiKey(b));
    return State::Ground;
  }
  return startUtf8(b);
}

KeyDecoder::State KeyDecoder::startUtf8(std::uint8_t lead) {
  int need = lead >= 0xC2 && lead <= 0xDF   ? 1
             : lead >= 0xE0 && lead <= 0xEF ? 2
             : lead >= 0xF0 && lead <= 0xF4 ? 3
                                            : 0;
  if (need == 0) {
    // Not the start of a UTF-8 character: a terminal that sends Alt as the eighth bit.
    emit(altKey(lead & 0x7F));
    return State::Ground;
  }
  m_.utf8Lead = lead;
  m_.utf8Need = need;
  m_.utf8Have = 0;
  m_.utf8Value = lead & (0x3F >> need);
  return State::Utf8;
}

KeyDecoder::State KeyDecoder::onUtf8(std::uint8_t b) {
  if ((b & 0xC0) != 0x80) {
    // The character broke off. A lead byte alone was an eighth-bit Alt key; a partial
    // character is dropped. The byte starts afresh.
    if (m_.utf8Have == 0) emit(altKey(m_.utf8Lead & 0x7F));
    return onGround(b);
  }
  m_.utf8Value = (m_.utf8Value << 6) | (b & 0x3F);
  if (++m_.utf8Have < m_.utf8Need) return State::Utf8;
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  char32_t u = m_.utf8Value;
  bool valid = u >= kMin[m_.utf8Need] && !(u >= 0xD800 && u <= 0xDFFF) && u <= 0x10FFFF;
  if (valid) {
    // Only characters that code page 437 has as printable ones; the graphic forms of the
    // control codes would reach the remote side as controls.
    auto c = findCp437(u);
    if (c && *c >= 0x80) emit(make(0, *c));
  }
  return State::Ground;
}

KeyDecoder::State KeyDecoder::onEscape(std::uint8_t b) {
  switch (b) {
    case '[':
      m_.len = 0;
      return State::Csi;
    case 'O':
      m_.len = 0;
      return State::Ss3;
    case 0x1B:
      // ESC ESC: rxvt's Alt prefix before a sequence, or Esc pressed twice.
      if (m_.altPrefix) emit(kEsc);
      m_.altPrefix = true;
      return State::Escape;
    default:
      break;
  }
  if (b >= 0x80) {
    // No PC key is Alt with a non-ASCII character: the ESC was the Esc key.
    emitEscapes();
    emit(kEsc);
    return onGround(b);
  }
  emitEscapes();
  emit(altKey(b));
  return State::Ground;
}

KeyDecoder::State KeyDecoder::onCsi(std::uint8_t b) {
  if (b == 0x1B) {
    m_.altPrefix = false;
    return State::Escape;
  }
  if (b < 0x20 || b >= 0x7F) return onGround(b);  // broken off: the sequence is dropped
  if (b == '[' && m_.len == 0) return State::LinuxFn;
  // rxvt ends its Shift forms with '$', which is an intermediate byte for everyone else.
  if (b >= 0x40 || (b == '$' && m_.len > 0)) {
    dispatchCsi(b);
    m_.altPrefix = false;
    return State::Ground;
  }
  if (m_.len == kMaxSequence) return State::Discard;
  m_.seq[m_.len++] = b;
  return State::Csi;
}

KeyDecoder::State KeyDecoder::onSs3(std::uint8_t b) {
  if (b == 0x1B) {
    m_.altPrefix = false;
    return State::Escape;
  }
  if (b < 0x20 || b >= 0x7F) return onGround(b);
  if (b >= 0x40) {
    dispatchSs3(b);
    m_.altPrefix = false;
    return State::Ground;
  }
  if (m_.len == kMaxSequence) return State::Discard;
  m_.seq[m_.len++] = b;
  return State::Ss3;
}

KeyDecoder::State KeyDecoder::onLinuxFn(std::uint8_t b) {
  // ESC [ [ A .. ESC [ [ E: the Linux console's F1..F5.
  if (b >= 'A' && b <= 'E') emit(namedKey(fKey(b - 'A' + 1), m_.altPrefix ? kModAlt : 0));
  m_.altPrefix = false;
  if (b == 0x1B) return State::Escape;
  return State::Ground;
}

KeyDecoder::State KeyDecoder::onDiscard(std::uint8_t b) {
  if (b == 0x1B) return State::Escape;
  if (b >= 0x40 && b <= 0x7E) return State::Ground;
  return State::Discard;
}

void KeyDecoder::dispatchCsi(std::uint8_t final) {
  long p[4];
  int n = 0;
  // Private markers (mouse reports, device answers) and anything not plain numbers are not
  // keys.
  if (!parseParams(m_.seq.data(), m_.len, p, n)) return;
  unsigned mods = (n >= 2 ? modsFrom(p[1]) : 0) | (m_.altPrefix ? kModAlt : 0);
  switch (final) {
    case 'A':
      emit(namedKey(Named::Up, mods));
      return;  // CUU form
    case 'B':
      emit(namedKey(Named::Down, mods));
      return;  // CUD form
    case 'C':
      emit(namedKey(Named::Right, mods));
      return;  // CUF form
    case 'D':
      emit(namedKey(Named::Left, mods));
      return;  // CUB form
    case 'H':
      emit(namedKey(Named::Home, mods));
      return;
    case 'F':
      emit(namedKey(Named::End, mods));
      return;
    case 'E':  // keypad 5 (xterm)
    case 'G':
      emit(namedKey(Named::Center, mods));
      return;  // keypad 5 (Linux console)
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      emit(namedKey(fKey(final - 'P' + 1), mods));
      return;  // F1..F4 with modifiers
    case 'Z':
      emit(namedKey(Named::BackTab, mods));
      return;  // CBT: Shift-Tab
    // rxvt's Shift-arrows.
    case 'a':
      emit(namedKey(Named::Up, mods | kModShift));
      return;
    case 'b':
      emit(namedKey(Named::Down, mods | kModShift));
      return;
    case 'c':
      emit(namedKey(Named::Right, mods | kModShift));
      return;
    case 'd':
      emit(namedKey(Named::Left, mods | kModShift));
      return;
    case 'u':  // CSI code ; modifiers u
      if (n >= 1) emit(charKey(p[0], mods));
      return;
    case '~':
    case '^':  // rxvt: Ctrl
    case '$':  // rxvt: Shift
    case '@':  // rxvt: Ctrl-Shift
      break;
    default:
      return;
  }
  if (final == '^') mods |= kModCtrl;
  if (final == '$') mods |= kModShift;
  if (final == '@') mods |= kModCtrl | kModShift;
  if (n == 0) return;
  long key = p[0];
  if (key == 27) {  // xterm modifyOtherKeys: CSI 27 ; modifiers ; code ~
    if (n >= 3) emit(charKey(p[2], mods));
    return;
  }
  switch (key) {
    case 1:
    case 7:
      emit(namedKey(Named::Home, mods));
      return;  // screen/tmux/Linux; rxvt
    case 2:
      emit(namedKey(Named::Ins, mods));
      return;
    case 3:
      emit(namedKey(Named::Del, mods));
      return;
    case 4:
    case 8:
      emit(namedKey(Named::End, mods));
      return;
    case 5:
      emit(namedKey(Named::PgUp, mods));
      return;
    case 6:
      emit(namedKey(Named::PgDn, mods));
      return;
    case 23:
      emit(namedKey(Named::F11, mods));
      return;
    case 24:
      emit(namedKey(Named::F12, mods));
      return;
    default:
      break;
  }
  if (key >= 11 && key <= 15) return emit(namedKey(fKey(static_cast<int>(key - 10)), mods));
  if (key >= 17 && key <= 21) return emit(namedKey(fKey(static_cast<int>(key - 11)), mods));
  // F13..F20 of the Linux console and rxvt are their Shift-F3..Shift-F10.
  static constexpr int kShiftF[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i)
    if (key == kShiftF[i]) return emit(namedKey(fKey(i + 3), mods | kModShift));
}

void KeyDecoder::dispatchSs3(std::uint8_t final) {
  long p[4];
  int n = 0;
  if (!parseParams(m_.seq.data(), m_.len, p, n)) return;
  // Older terminals put the modifier alone after ESC O (ESC O 5 P).
  unsigned mods = (n >= 1 ? modsFrom(p[n - 1]) : 0) | (m_.altPrefix ? kModAlt : 0);
  switch (final) {
    case 'A':
      emit(namedKey(Named::Up, mods));
      return;  // cursor keys in application mode
    case 'B':
      emit(namedKey(Named::Down, mods));
      return;
    case 'C':
      emit(namedKey(Named::Right, mods));
      return;
    case 'D':
      emit(namedKey(Named::Left, mods));
      return;
    case 'H':
      emit(namedKey(Named::Home, mods));
      return;
    case 'F':
      emit(namedKey(Named::End, mods));
      return;
    case 'E':
      emit(namedKey(Named::Center, mods));
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      emit(namedKey(fKey(final - 'P' + 1), mods));
      return;
    // rxvt's Ctrl-arrows.
    case 'a':
      emit(namedKey(Named::Up, mods | kModCtrl));
      return;
    case 'b':
      emit(namedKey(Named::Down, mods | kModCtrl));
      return;
    case 'c':
      emit(namedKey(Named::Right, mods | kModCtrl));
      return;
    case 'd':
      emit(namedKey(Named::Left, mods | kModCtrl));
      return;
    // The keypad in application mode.
    case 'M':
      emit(namedKey(Named::KpEnter, mods));
      return;
    case 'o':
      emit(namedKey(Named::KpSlash, mods));
      return;
    case 'j':
      emit(namedKey(Named::KpStar, mods));
      return;
    case 'm':
      emit(namedKey(Named::KpMinus, mods));
      return;
    case 'k':
      emit(namedKey(Named::KpPlus, mods));
      return;
    case 'l':
      emit(asciiKey(','));
      return;
    case 'X':
      emit(asciiKey('='));
      return;
    case 'n':
      emit(0x532E);
      return;  // keypad . with Num Lock
    default:
      break;
  }
  if (final >= 'p' && final <= 'y') {
    // Keypad digits with Num Lock: the digit with the keypad key's scan code.
    static constexpr std::uint8_t kPadScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                  0x4C, 0x4D, 0x47, 0x48, 0x49};
    int d = final - 'p';
    emit(make(kPadScan[d], '0' + d));
  }
}

}  // namespace platform
