/*
 * Applies SGR parameters to a rendition state and shows it. sgrShow derives the screen colours
 * without writing back, so bold's brightening or replacement colours never stick in the state.
 */
#include "emul/sgr.h"

#include "emul/sequence.h"

namespace emul {

void sgrParameter(SgrState& s, int p, const SgrColours& c) {
  switch (p) {
    case 0:  // normal
      s.foreground = c.normalFg;
      s.background = c.normalBg;
      s.bold = 0;
      s.blink = 0;
      break;
    case 1:  // bold
      s.bold = 1;
      break;
    case 4:  // underline, shown as a colour
      s.foreground = c.underlineFg;
      if (c.underlineBg >= 0) s.background = c.underlineBg;
      break;
    case 5:  // blink
      s.blink = 1;
      break;
    case 7:  // reverse
      s.foreground = c.reverseFg;
      s.background = c.reverseBg;
      s.bold = 0;
      s.blink = 0;
      break;
    default:
      if (p >= 30 && p <= 37) s.foreground = kSgrForeground[p - 30];
      if (p >= 40 && p <= 47) s.background = kSgrBackground[p - 40];
      break;
  }
}

void sgrShow(const SgrState& s, const SgrColours& c, ui::TerminalScreen& screen) {
  int fg = s.foreground, bg = s.background;
  if (s.bold) {
    if (c.boldFg < 0) {
      if (fg < 8) fg += 8;
    } else {
      fg = c.boldFg;
      bg = c.boldBg;
    }
  }
  // With foreground 4, bold and boldFg -1, the screen gets 12, or 28 with blink. The background
  // keeps its low three bits, so 14 from SGR 43 shows as 6.
  screen.SetForeground((fg & 0x0F) + (s.blink ? 16 : 0));
  screen.SetBackground(bg & 0x07);
}

void selectGraphicRendition(std::string_view sequence, SgrState& state, const SgrColours& colours,
                            ui::TerminalScreen& screen) {
  forEachParameter(sequence, [&](int p) {
    sgrParameter(state, p, colours);
    sgrShow(state, colours, screen);
  });
}

}  // namespace emul
