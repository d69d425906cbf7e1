// The VT-102's keys and settings: PC keys turned into VT cursor, keypad and PF key sequences,
// start and stop, and the VT102.EMU file.
#include <cstdio>
#include <cstring>
#include <string>

#include "emul/common.h"
#include "emul/vt102.h"
#include "platform/files.h"
#include "ui/keyboard.h"

namespace emul {

namespace {

// Each key code's high byte is the scan code and its low byte the character, which is 0 for keys
// that have none. The function-key tests below rely on that zero low byte.
constexpr KeyCode kEnter = 0x1C0D;
constexpr KeyCode kDelete = 0x5300;
constexpr KeyCode kBackspace = 0x0E08;
constexpr KeyCode kUp = 0x4800, kDown = 0x5000, kRight = 0x4D00, kLeft = 0x4B00;
constexpr KeyCode kHome = 0x4700, kEnd = 0x4F00;
constexpr KeyCode kCtrlPgDn = 0x7600, kCtrlHome = 0x7700, kCtrlPgUp = 0x8400;
// F1 of each PF key group (Off, FKey, Shift-FKey, Ctrl-FKey, Alt-FKey); F2..F4 follow on.
constexpr KeyCode kPfGroupF1[5] = {0, 0x3B00, 0x5400, 0x5E00, 0x6800};

// The keypad keys as they come with Num Lock on, and the letter each sends.
struct KeypadKey {
  KeyCode code;
  char letter;
};
constexpr KeypadKey kKeypad[] = {
    {0x372A, 'l'},  // *
    {0x4737, 'w'},  // 7
    {0x4838, 'x'},  // 8
    {0x4939, 'y'},  // 9
    {0x4A2D, 'm'},  // -
    {0x4B34, 't'},  // 4
    {0x4C35, 'u'},  // 5
    {0x4D36, 'v'},  // 6
    {0x4E2B, 'M'},  // +
    {0x4F31, 'q'},  // 1
    {0x5032, 'r'},  // 2
    {0x5133, 's'},  // 3
    {0x5230, 'p'},  // 0
    {0x532E, 'n'},  // .
};

// Linear search of kKeypad. It gives 0 when the code is not listed, so keypad keys with Num Lock
// off (for example 0x4800, not 0x4838) are never matched here.
char keypadLetter(KeyCode code) {
  for (const KeypadKey& k : kKeypad)
    if (k.code == code) return k.letter;
  return 0;
}

// The letter A..D of a cursor key (Up, Down, Right, Left), 0 for any other key.
char cursorLetter(KeyCode code) {
  switch (code) {
    case kUp:
      return 'A';
    case kDown:
      return 'B';
    case kRight:
      return 'C';
    case kLeft:
      return 'D';
    default:
      return 0;
  }
}

// Builds ESC followed by the given bytes, for example escPlus({'O', 'A'}) gives ESC O A.
std::string escPlus(std::initializer_list<char> rest) {
  std::string s(1, '\x1b');
  s.append(rest);
  return s;
}

}  // namespace

// Each byte is sent on its own and is followed by the pacing pause, the last byte included.
void Vt102Emulation::sendKeys(std::string_view bytes) {
  for (char c : bytes) {
    reply(std::string_view(&c, 1));
    ui::Sleep(settings_.commandPacing);
  }
}

// Gives 0 when the key has been sent here, otherwise the unchanged code for the caller to handle.
// Enter and DEL are tested first, so they act the same in VT52 and ANSI mode.
KeyCode Vt102Emulation::mapKey(KeyCode code) {
  if (code == kEnter && modes_.newLineMode) {
    sendKeys("\r\n");
    return 0;
  }
  // DEL goes at once, unpaced.
  if (code == kDelete || (code == kBackspace && settings_.backspaceDel)) {
    reply("\x7f");
    return 0;
  }
  if (modes_.vt52Mode) {
    // Only the plain F1..F4 act as PF keys in VT52 mode, whatever the pfKeys setting. For example
    // F3 is 0x3D00, and 0x3D - 0x3B = 2 gives 'R', so ESC R is sent.
    if (code >= 0x3B00 && code <= 0x3E00 && (code & 0xFF) == 0) {  // F1..F4: PF1..PF4
      sendKeys(escPlus({static_cast<char>('P' + ((code >> 8) - 0x3B))}));
      return 0;
    }
    if (char c = cursorLetter(code)) {
      sendKeys(escPlus({c}));
      return 0;
    }
    if (modes_.vt52KeypadApp) {
      if (char c = keypadLetter(code)) {
        sendKeys(escPlus({'?', c}));
        return 0;
      }
    }
    // In VT52 mode the ANSI cursor, keypad and PF mappings below are never reached.
    return code;
  }
  // With cursorKeys set, only the four arrows are mapped (ESC O A..D); Home, End and the Ctrl keys
  // then pass through unchanged.
  if (settings_.cursorKeys) {
    if (char c = cursorLetter(code)) {
      sendKeys(escPlus({'O', c}));
      return 0;
    }
  } else {
    std::string_view text;
    switch (code) {
      case kHome:
        text = "\x1b[H";
        break;
      case kUp:
        text = "\x1b[A";
        break;
      case kDown:
        text = "\x1b[B";
        break;
      case kRight:
        text = "\x1b[C";
        break;
      case kLeft:
        text = "\x1b[D";
        break;
      case kEnd:
        text = "\x1b[K";
        break;
      case kCtrlPgDn:
        // Ctrl-PgDn sends cursor home followed by erase whole screen.
        text = "\x1b[H\x1b[2J";
        break;
      case kCtrlHome:
        text = "\x1b[L";
        break;
      case kCtrlPgUp:
        text = "\x1b[M";
        break;
      default:
        break;
    }
    if (!text.empty()) {
      sendKeys(text);
      return 0;
    }
  }
  // Keypad application sequences: for example keypad 7 (0x4737) sends ESC O w.
  if (settings_.keypad) {
    if (char c = keypadLetter(code)) {
      sendKeys(escPlus({'O', c}));
      return 0;
    }
  }
  // pfKeys 1..4 picks the group whose F1..F4 send PF1..PF4, and 0 turns the mapping off. For
  // example with pfKeys 2, Shift-F3 is 0x5600, (0x5600 - 0x5400) >> 8 = 2, and ESC O R is sent.
  if (settings_.pfKeys > 0 && settings_.pfKeys < 5) {
    KeyCode f1 = kPfGroupF1[settings_.pfKeys];
    if ((code & 0xFF) == 0 && code >= f1 && code <= f1 + 0x300) {
      sendKeys(escPlus({'O', static_cast<char>('P' + ((code - f1) >> 8))}));
      return 0;
    }
  }
  return code;
}

// --- Start, stop and the settings file ----------------------------------------------------

std::string Vt102Emulation::settingsPath() const {
  // The name is resolved inside dir_, then joined to it with "/" unless dir_ is empty.
  std::string name = platform::resolveName(dir_, kVt102File);
  return dir_.empty() ? name : dir_ + "/" + name;
}

// The modes are reset on every start: insert mode off, ANSI mode, shift state 0, G0 set 0 and G1
// set 1. Only a readable file changes the settings, the wrap and the rendition.
int Vt102Emulation::start() {
  closePrinterOutput(false);
  modes_.insertMode = 0;
  modes_.vt52Mode = 0;
  modes_.shiftState = 0;
  modes_.g0Set = 0;
  modes_.g1Set = 1;
  if (auto text = platform::readFile(settingsPath())) {
    parseVt102File(*text, settings_);
    setWrap(settings_.scrollEndOfLine);
    // The rendition is reset so the screen picks up the colours just read.
    selectGraphicRendition("\x1b[0m", sgr_, colours(), *ctx_.screen);
  } else {
    // No file: only the tab stops, the message and the colours get their defaults.
    Vt102Settings defaults;
    settings_.tabStops = defaults.tabStops;
    // The whole array is copied, trailing zeros included.
    std::memcpy(settings_.answerbackMessage, defaults.answerbackMessage,
                sizeof settings_.answerbackMessage);
    settings_.normalFg = defaults.normalFg;
    settings_.normalBg = defaults.normalBg;
    settings_.boldFg = defaults.boldFg;
    settings_.boldBg = defaults.boldBg;
    settings_.reverseFg = defaults.reverseFg;
    settings_.reverseBg = defaults.reverseBg;
    settings_.underlineFg = defaults.underlineFg;
    settings_.underlineBg = defaults.underlineBg;
  }
  return 0;
}

int Vt102Emulation::stop() {
  closePrinterOutput(false);
  // The printer output is closed before saving. The result is 0 when the file was written, 1
  // otherwise.
  return platform::writeFileAtomic(settingsPath(), formatVt102File(settings_)).ok() ? 0 : 1;
}

std::string formatVt102File(const Vt102Settings& s) {
  char buffer[256];
  std::string out;
  // The trailing space separates the last setting from the first colour.
  std::snprintf(buffer, sizeof buffer, "%hd %hd %hd %hd %hd %hd %hd %hd ", s.backspaceDel,
                s.scrollEndOfLine, s.destructiveBs, s.keypad, s.pfKeys, s.cursorKeys, s.answerback,
                s.commandPacing);
  out += buffer;
  std::snprintf(buffer, sizeof buffer, "%hd %hd %hd %hd %hd %hd %hd %hd", s.normalFg, s.normalBg,
                s.boldFg, s.boldBg, s.reverseFg, s.reverseBg, s.underlineFg, s.underlineBg);
  out += buffer;
  for (std::int16_t t : s.tabStops) {
    // Each tab flag is preceded by two spaces, so all 80 stay on the same line as the numbers.
    std::snprintf(buffer, sizeof buffer, "  %hd", t);
    out += buffer;
  }
  out += '\n';
  // strnlen stops at the array's end when the message fills it with no NUL.
  out.append(s.answerbackMessage, strnlen(s.answerbackMessage, sizeof s.answerbackMessage));
  return out;
}

namespace {

bool isSpace(char c) {
  // Space plus the codes 9..13 (tab, LF, VT, FF, CR).
  return c == ' ' || (c >= 9 && c <= 13);
}

// One "%hd": white space, a sign, digits (kept to 16 bits as the conversion stores them).
bool readShort(std::string_view text, std::size_t& pos, std::int16_t& out) {
  std::size_t i = pos;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digits = i;
  unsigned long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFFFFFFFFul;
  // A bare sign or a non-digit fails and leaves pos unchanged.
  if (i == digits) return false;
  long v = static_cast<long>(value & 0xFFFF);
  if (negative) v = -v;
  out = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
  pos = i;
  return true;
}

}  // namespace

void parseVt102File(std::string_view text, Vt102Settings& s) {
  // The order must match formatVt102File: eight settings, then eight colours.
  std::int16_t* fields[] = {&s.backspaceDel, &s.scrollEndOfLine, &s.destructiveBs, &s.keypad,
                            &s.pfKeys,       &s.cursorKeys,      &s.answerback,    &s.commandPacing,
                            &s.normalFg,     &s.normalBg,        &s.boldFg,        &s.boldBg,
                            &s.reverseFg,    &s.reverseBg,       &s.underlineFg,   &s.underlineBg};
  std::size_t pos = 0;
  for (std::int16_t* f : fields)
    if (!readShort(text, pos, *f)) return;
  for (std::int16_t& t : s.tabStops)
    if (!readShort(text, pos, t)) return;
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  // Since the skip above also passes newlines, an empty message line or text that ends here leaves
  // the old message in place, and a message loses its leading white space.
  if (pos >= text.size()) return;
  std::string_view line = text.substr(pos);
  // With no newline, find gives npos and the whole remainder is kept.
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a line ended CR LF
  if (line.size() > 79) line = line.substr(0, 79);
  // Zeroing first ends the copied bytes with a NUL and clears any older, longer message.
  std::memset(s.answerbackMessage, 0, sizeof s.answerbackMessage);
  std::memcpy(s.answerbackMessage, line.data(), line.size());
}

}  // namespace emul
