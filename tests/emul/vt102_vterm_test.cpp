// The VT-102 emulation next to libvterm, a terminal library that follows the DEC terminal: the
// same byte streams through both on 80 x 24 screens must leave the same characters (line
// drawing compared through its Unicode form). Where the emulation deliberately does something
// else than the DEC terminal, a test of its own names the difference.
#ifdef QX_HAVE_VTERM

#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <string>

#include "emul/vt102.h"
#include "emul_fixture.h"
#include "platform/cp437.h"

namespace {

// libvterm on an 80 x 24 screen, bytes taken as 8-bit (no UTF-8).
class Reference {
 public:
  Reference() : vt_(vterm_new(24, 80)) {
    vterm_set_utf8(vt_, 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Reference() { vterm_free(vt_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  std::string row(int y) const {
    std::string out;
    for (int x = 0; x < 80; ++x) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{y - 1, x}, &cell);
      char32_t c = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
      platform::appendUtf8(out, c);
    }
    return trimmed(out);
  }
  // 1-based column and row.
  std::pair<int, int> cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
  }
  static std::string trimmed(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

struct OwnState {
  emul::Vt102Settings ownSettings;
  emul::Vt102Modes ownModes;
};

// The emulation on a 24-row terminal screen, wrapping on, as a VT102 after power-up.
struct Ours : OwnState {
  Ours() : vt(rig.ctx, ownSettings, ownModes) {
    rig.screen.Release();
    rig.screen.Create(24);
    rig.screen.SetRegion(1, 24, 0);
    vt.setDirectory("/nonexistent-vt102-dir");
    vt.setPrinterOpener(nullptr);
    vt.start();
    feed("\x1b[?7h");
  }
  void feed(const std::string& bytes) { emultest::Rig::feed(vt, bytes); }
  std::string row(int y) const {
    std::string out;
    for (int x = 1; x <= 80; ++x)
      platform::appendUtf8(out, platform::cp437Glyph(rig.screen.cellAt(x, y).ch));
    return Reference::trimmed(out);
  }
  // Column 81 (just after the last column was written) is column 80 on the terminal.
  std::pair<int, int> cursor() const {
    return {std::min(rig.screen.WhereX(), 80), rig.screen.cursorRow()};
  }
  emultest::Rig rig;
  emul::Vt102Emulation vt;
};

std::string screenOf(const std::function<std::string(int)>& row) {
  std::string s;
  for (int y = 1; y <= 24; ++y) s += "|" + row(y) + "\n";
  return s;
}

// Twenty-four numbered lines.
std::string numberedLines() {
  std::string s;
  for (int i = 1; i <= 24; ++i) {
    s += "line " + std::to_string(i);
    if (i < 24) s += "\r\n";
  }
  return s;
}

struct Stream {
  const char* name;
  std::string bytes;
  bool compareCursor = true;
};

void compare(const Stream& s, const std::string& referenceBytes = {}) {
  SCOPED_TRACE(s.name);
  Ours ours;
  Reference ref;
  ours.feed(s.bytes);
  ref.feed("\x1b[?7h" + (referenceBytes.empty() ? s.bytes : referenceBytes));
  std::string a = screenOf([&](int y) { return ours.row(y); });
  std::string b = screenOf([&](int y) { return ref.row(y); });
  EXPECT_EQ(a, b) << "ours:\n" << a << "libvterm:\n" << b;
  if (s.compareCursor) {
    EXPECT_EQ(ours.cursor(), ref.cursor());
  }
}

const std::string kCsi = "\x1b[";

}  // namespace

TEST(Vt102VsLibvterm, SameScreens) {
  const std::string lines = numberedLines();
  const std::vector<Stream> streams = {
      {"cursor movement and clamping", "ab" + kCsi + "5;5Hx" + kCsi + "99;99Hy" + kCsi + "3Az" +
                                           kCsi + "2;70H" + kCsi + "20Cq" + kCsi + "40Dr" + kCsi +
                                           "0;0Hs" + kCsi + "10Bt" + kCsi + "5;5f" + kCsi + "99Du"},
      {"auto-wrap on and off",
       std::string(85, 'a') + kCsi + "?7l" + kCsi + "5;1H" + std::string(79, 'b') + "cde"},
      {"scrolling at the bottom", lines + "\r\nmore\r\nand more"},
      {"scroll region with origin mode", lines + kCsi + "5;10r" + kCsi + "?6h" + kCsi + "1;1Htop" +
                                             kCsi + "20;1Hbottom\n\n\nx" + kCsi + "?6l" + kCsi +
                                             "1;1Hhome"},
      {"scroll region without origin mode",
       lines + kCsi + "3;6r" + kCsi + "6;1H\n\nA" + kCsi + "12;1H\n\nB" + kCsi + "24;1H\nC"},
      {"insert and delete lines", lines + kCsi + "4;1H" + kCsi + "2L" + kCsi + "10;1H" + kCsi +
                                      "3M" + kCsi + "2;20r" + kCsi + "18;1H" + kCsi + "5L" + kCsi +
                                      "1;1H"},
      {"insert and delete characters", "abcdefghij" + kCsi + "1;3H" + kCsi + "2@" + kCsi + "1;8H" +
                                           kCsi + "3P" + kCsi + "2;1H" + std::string(80, 'x') +
                                           kCsi + "2;75H" + kCsi + "20@" + kCsi + "2;1H" + kCsi +
                                           "99P" + "end"},
      {"insert mode", "abcdef\r" + kCsi + "4hXY" + kCsi + "4lZ"},
      {"erase in line and display", lines + kCsi + "3;5H" + kCsi + "K" + kCsi + "4;5H" + kCsi +
                                        "1K" + kCsi + "5;5H" + kCsi + "2K" + kCsi + "10;10H" +
                                        kCsi + "1J" + kCsi + "20;10H" + kCsi + "J" + kCsi + "0J"},
      {"reverse index at the top margin",
       lines + kCsi + "3;8r" + kCsi + "3;1H\x1bM\x1bMx" + kCsi + "5;1H\x1bMy"},
      {"reverse index at the top of the screen", lines + kCsi + "1;1H\x1bM\x1bMtop"},
      {"index and next line",
       "ab\x1b"
       "Dcd\x1b"
       "Eef" +
           kCsi +
           "24;1H\x1b"
           "Dscrolled"},
      {"tab stops", "\ta\tb" + kCsi + "2;12H\x1bH" + kCsi + "3;1H\tc\td" + kCsi + "1;9H" + kCsi +
                        "0g" + kCsi + "4;1H\te\tf" + kCsi + "5;75H\tg" + kCsi + "6;1H" +
                        std::string(80, 'h') + "\ti"},
      {"line drawing through G0", "\x1b(0lqqqk\r\nx   x\r\ntqqqu\r\nmqvqj\x1b(B lqk ~a`f"},
      {"line drawing through G1 and SO / SI", "\x1b)0\x0elqk\x0fplain\x0enwx\x0f"},
      {"save and restore cursor", kCsi +
                                      "5;10H\x1b"
                                      "7" +
                                      kCsi +
                                      "20;70Hfar\x1b"
                                      "8near" +
                                      kCsi + "1;1H"},
      {"alignment pattern", "\x1b#8" + kCsi + "12;40Hx", true},
      {"carriage return, line feed, vertical tab, form feed, backspace",
       "abc\rX\ny\vz\fw\b\bV" + kCsi + "20h" + "\nnl"},
      {"controls inside a sequence", "abc" + kCsi + "1\b0;\r5H!"},
      // CUU and CUD are clamped to the screen (to the region in origin mode), not stopped at
      // the margins of a region the cursor is in; libvterm does the same.
      {"CUU and CUD across the margins",
       kCsi + "5;10r" + kCsi + "7;1H" + kCsi + "9Aup" + kCsi + "7;1H" + kCsi + "30Bdown"},
  };
  for (const Stream& s : streams) compare(s);
}

// VT52 cursor addressing lands where the equivalent ANSI cursor position does on the terminal
// (libvterm has no VT52 mode, so it gets the ANSI form of each step).
TEST(Vt102VsLibvterm, Vt52CursorAddressing) {
  compare({"ESC Y",
           "\x1b[?2l\x1bY%*X\x1bY7 Y\x1b"
           "A\x1b"
           "CZ\x1b<" +
               kCsi + "1;1HA"},
          kCsi + "6;11HX" + kCsi + "24;1HY" + kCsi + "A" + kCsi + "CZ" + kCsi + "1;1HA");
}

// Where the emulation is not the DEC terminal, on purpose.
TEST(Vt102VsLibvterm, NamedDifferences) {
  struct Difference {
    const char* name;
    std::string bytes;
    std::pair<int, int> oursCursor, decCursor;
  };
  const std::vector<Difference> cases = {
      // ED 2 clears through the terminal screen's Clear, which homes the cursor; the DEC
      // terminal leaves it where it was.
      {"ED 2 homes the cursor", kCsi + "5;5H" + kCsi + "2J", {1, 1}, {5, 5}},
      // With every stop cleared a TAB does not move; the DEC terminal goes to the last column.
      {"HT with no stops stays", kCsi + "3g\t", {1, 1}, {80, 1}},
      // ESC 8 with nothing saved restores the zeroed saved state (home); the DEC terminal
      // does the same for the cursor, so only the attribute (black on black) differs there.
      {"ESC 8 before ESC 7",
       kCsi + "5;5H\x1b"
              "8",
       {1, 1},
       {1, 1}},
  };
  for (const Difference& d : cases) {
    SCOPED_TRACE(d.name);
    Ours ours;
    Reference ref;
    ours.feed(d.bytes);
    ref.feed(d.bytes);
    EXPECT_EQ(ours.cursor(), d.oursCursor);
    EXPECT_EQ(ref.cursor(), d.decCursor);
  }
  // G1 starts out as the special-graphics set here; the DEC terminal's G1 starts as ASCII.
  Ours ours;
  Reference ref;
  ours.feed("\x0eq");
  ref.feed("\x0eq");
  EXPECT_EQ(ours.row(1), "\u2500");
  EXPECT_EQ(ref.row(1), "q");
}

#endif  // QX_HAVE_VTERM
