// Select graphic rendition: the attribute routine of the ANSI-family emulations. One parameter at
// a time changes the rendition state; after each one the state is shown as the screen's
// foreground (with the blink bit) and background. The emulations differ only in the colours
// that SGR 0, 4, 7 and bold choose, which they pass in.
#pragma once

#include <string_view>

#include "emul/driver.h"

namespace emul {

// The colours an emulation gives SGR 0 (normal), 4 (underline), 7 (reverse) and bold.
struct SgrColours {
  int normalFg = 7, normalBg = 0;
  int underlineFg = 10, underlineBg = -1;  // -1: SGR 4 keeps the background
  int reverseFg = 0, reverseBg = 7;
  // -1: bold brightens a foreground below 8; otherwise these replace both colours for display.
  int boldFg = -1, boldBg = -1;
};

// The foreground colour each of SGR 30..37 selects, and the background each of 40..47 selects.
inline constexpr int kSgrForeground[8] = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr int kSgrBackground[8] = {0, 4, 2, 14, 1, 5, 3, 15};

// Changes the state for parameter p (values without a meaning change nothing).
void sgrParameter(SgrState& state, int p, const SgrColours& colours);
// Shows the state on the screen: foreground (+16 for blink) and background.
void sgrShow(const SgrState& state, const SgrColours& colours, ui::TerminalScreen& screen);
// A whole "ESC [ ... m": the number after "[" and then the number after each ";", each applied
// and shown in turn.
void selectGraphicRendition(std::string_view sequence, SgrState& state, const SgrColours& colours,
                            ui::TerminalScreen& screen);

}  // namespace emul
