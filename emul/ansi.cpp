#include "emul/ansi.h"

#include <array>

#include "config/config_record.h"

namespace emul {

SgrColours ansiColours() {
  SgrColours c;
  c.normalFg = config::cfg.colours.termFg;
  c.normalBg = config::cfg.colours.termBg;
  c.underlineFg = 10;
  return c;
}

SgrColours os2YouColours() {
  SgrColours c;
  c.normalFg = 7;
  c.normalBg = 0;
  c.underlineFg = 9;
  return c;
}

namespace {

const AnsiDialect kAnsiDialect{true, true, true, &ansiColours};
const AnsiDialect kOs2YouDialect{false, false, false, &os2YouColours};

}  // namespace

AnsiEmulation::AnsiEmulation(EmulationContext& ctx, SgrState* shared)
    : AnsiEmulation(ctx, shared, kAnsiDialect) {}

AnsiEmulation::AnsiEmulation(EmulationContext& ctx, SgrState* shared, const AnsiDialect& dialect)
    : ctx_(ctx), sgr_(shared ? shared : &ownSgr_), engine_(ctx, *sgr_, dialect) {}

int AnsiEmulation::start() {
  engine_.setWrap(1);
  return 0;
}

int AnsiEmulation::receiveByte(std::uint8_t raw, std::uint8_t translated) {
  if (!engine_.feed(raw)) text(translated);
  return 1;
}

// Outside a sequence, bytes that are neither ESC nor (translated) a control character are plain
// text: a run of them is written in one go.
void AnsiEmulation::receiveRun(const std::uint8_t* raw, const std::uint8_t* translated,
                               std::size_t n) {
  receiveInRuns(
      *this, ctx_, raw, translated, n, [this] { return !engine_.inSequence(); },
      [](std::uint8_t r, std::uint8_t t) { return r != 27 && t >= 32; });
}

void AnsiEmulation::text(std::uint8_t c) {
  ui::TerminalScreen& screen = *ctx_.screen;
  record::LineRecorder& rec = *ctx_.recorder;
  switch (c) {
    case 0:
      break;
    case 7:  // BEL
      bell();
      break;
    case 8:  // BS
      backspace();
      break;
    case 9:  // TAB
      textTab(screen);
      rec.setColumn(screen.WhereX() - 1);
      break;
    default:
      writeRecordedText(screen, rec, c);
      break;
  }
}

void AnsiEmulation::backspace() {
  destructiveBackspace(*ctx_.screen);
  record::LineRecorder& rec = *ctx_.recorder;
  rec.back(1);
  rec.putChar(' ');
  rec.back(1);
}

// --- OS2You ---------------------------------------------------------------------------------

Os2YouEmulation::Os2YouEmulation(EmulationContext& ctx)
    : AnsiEmulation(ctx, nullptr, kOs2YouDialect) {}

int Os2YouEmulation::start() {
  engine_.setWrap(1);
  remote_ = false;
  return 0;
}

KeyCode Os2YouEmulation::mapKey(KeyCode code) {
  if (code == kToggleKey) {
    // The toggle key still goes on to the session loop.
    remote_ = !remote_;
    if (ctx_.popup)
      ctx_.popup("Status", remote_ ? "Remote OS2YOU keyboard" : "Local OS2YOU keyboard", 25);
    return code;
  }
  if (remote_) {
    std::string_view text = os2YouKeyText(code);
    if (!text.empty()) {
      ctx_.reply(text);
      return 0;
    }
  }
  return code;
}

namespace {

struct RemoteKey {
  KeyCode code = 0;
  char text[5] = {};
};

constexpr char kEsc = 27;

// The 88 keys of the remote keyboard.
std::array<RemoteKey, 88> buildRemoteKeys() {
  std::array<RemoteKey, 88> keys{};
  std::size_t n = 0;
  auto add = [&](KeyCode code, std::initializer_list<char> text) {
    RemoteKey& k = keys[n++];
    k.code = code;
    std::size_t i = 0;
    for (char c : text) k.text[i++] = c;
  };
  // Alt letters, by the rows of the keyboard: ESC and the capital letter.
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const KeyCode firstScan[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (int i = 0; rows[r][i]; ++i)
      add(static_cast<KeyCode>((firstScan[r] + i) << 8), {kEsc, rows[r][i]});
  add(0x011B, {kEsc, kEsc});  // Esc
  add(0x0F00, {kEsc, 't'});   // Shift-Tab
  add(0x4800, {kEsc, 'w'});   // Up
  add(0x5000, {kEsc, 'z'});   // Down
  add(0x4B00, {kEsc, '<'});   // Left
  add(0x4D00, {kEsc, '>'});   // Right
  add(0x2E03, {kEsc, 'c'});   // Ctrl-C
  add(0x5200, {kEsc, 'i'});   // Ins
  add(0x5300, {kEsc, 'd'});   // Del
  add(0x4700, {kEsc, 'h'});   // Home
  add(0x4F00, {kEsc, 'e'});   // End
  add(0x4900, {kEsc, 'u'});   // PgUp
  add(0x5100, {kEsc, 'n'});   // PgDn
  add(0x8300, {kEsc, 'y'});   // Alt-=
  // Function keys: plain ones send their digit, the shifted rows a prefix and a symbol.
  const char plain[] = "1234567890-=";
  const char symbol[] = "!@#$%^&*()_+";
  struct Row {
    KeyCode f1, f11;  // scan codes of F1 (F1..F10 follow on) and F11 (F12 next)
    char prefix;
  };
  const Row shifted[] = {{0x54, 0x87, 's'}, {0x5E, 0x89, 'l'}, {0x68, 0x8B, 'a'}};
  for (int f = 0; f < 12; ++f)
    add(static_cast<KeyCode>((f < 10 ? 0x3B + f : 0x85 + f - 10) << 8), {kEsc, plain[f]});
  for (const Row& row : shifted)
    for (int f = 0; f < 12; ++f)
      add(static_cast<KeyCode>((f < 10 ? row.f1 + f : row.f11 + f - 10) << 8),
          {kEsc, row.prefix, kEsc, symbol[f]});
  return keys;
}

}  // namespace

std::string_view os2YouKeyText(KeyCode code) {
  static const std::array<RemoteKey, 88> keys = buildRemoteKeys();
  for (const RemoteKey& k : keys)
    if (k.code == code) return k.text;
  return {};
}

}  // namespace emul
