/*
 * Shared helpers for the configuration menus: fixed-width help lines, hotkey positions, building a
 * menu window and running one menu. runMenu saves the screen, paints the window's border, inside
 * and edges, and puts back the console window and text attribute it found. Only then does it hand
 * the form to the toolkit, and it restores the screen before returning the toolkit's result.
 */
#include "setup/menu_kit.h"

#include <cctype>

#include "config/config.h"
#include "platform/console.h"
#include "ui/toolkit.h"

namespace setup::kit {

std::string help(std::string_view text) {
  // substr stops at the text's end, and resize then pads with spaces. For example, a 10-character
  // text gets 69 trailing spaces.
  std::string s(text.substr(0, 79));
  s.resize(79, ' ');
  return s;
}

std::string lead(std::string_view text) {
  return help(std::string(kLead) + std::string(text));
}

int hotkeyIn(std::string_view label, char letter) {
  if (letter == 0) return 0;
  std::size_t exact = label.find(letter);
  // A match in the exact case wins even in the middle of a word. For " Port" with 'P' the result
  // is 2, because the leading space counts as position 1.
  if (exact != std::string_view::npos) return static_cast<int>(exact) + 1;
  const int want = std::toupper(static_cast<unsigned char>(letter));
  for (std::size_t i = 0; i < label.size(); ++i) {
    // A word starts at the first character or after a space or hyphen. For example, label "x-Date"
    // with 'd' has no exact match, and the word start after the hyphen gives 3.
    bool wordStart = i == 0 || label[i - 1] == ' ' || label[i - 1] == '-';
    if (wordStart && std::toupper(static_cast<unsigned char>(label[i])) == want)
      return static_cast<int>(i) + 1;
  }
  // As a last resort, any position matches, ignoring case.
  for (std::size_t i = 0; i < label.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(label[i])) == want) return static_cast<int>(i) + 1;
  return 0;
}

MenuLayout window(int left, int top, int right, int bottom, bool arrowsLeave) {
  return MenuLayout{ui::Form{
      .left = left, .top = top, .right = right, .bottom = bottom, .arrowsLeave = arrowsLeave}};
}

void addRow(MenuLayout& layout, ui::MenuItem item, std::string moveHelp, std::string editHelp) {
  // An empty moving help becomes the lead alone, padded. The editing help is padded even when
  // empty, which gives 79 spaces.
  layout.add(std::move(item), moveHelp.empty() ? lead("") : help(moveHelp), help(editHelp));
}

void drawEdges(int left, int right, int top, int bottom) {
  auto& con = platform::console();
  const auto& c = config::cfg.colours;
  const std::uint8_t attr = ui::MakeAttr(c.menuBorderFg, c.termBg);
  const int width = right - left + 1;
  // If right lies left of left, nothing is drawn.
  if (width <= 0) return;
  con.writeAt(left, top, std::string(width, '\xDF'), attr);
  con.writeAt(left, bottom, std::string(width, '\xDC'), attr);
}

int runMenu(MenuLayout& layout) {
  auto& con = platform::console();
  const auto& c = config::cfg.colours;
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  // The console's window and attribute are saved here because the drawing below changes both, and
  // both must be restored before the toolkit runs.
  const platform::Rect oldWin = con.getWindow();
  const std::uint8_t oldAttr = con.getTextAttr();

  // The inside in the menu colours, the sides in the border colour, the half-block edges.
  con.window(layout.left, layout.top, layout.right, layout.bottom);
  con.textAttr(ui::MakeAttr(c.menuBorderFg, c.menuBorderBg));
  con.clearWindow();
  // The inner window is one cell in on every side, so the border colour stays only on the outer
  // ring.
  con.window(layout.left + 1, layout.top + 1, layout.right - 1, layout.bottom - 1);
  con.textAttr(ui::MakeAttr(c.menuFg, c.menuBg));
  con.clearWindow();
  // An edge column of 0 falls back to the window's own column.
  drawEdges(layout.edgeLeft ? layout.edgeLeft : layout.left,
            layout.edgeRight ? layout.edgeRight : layout.right, layout.top, layout.bottom);
  con.window(oldWin.left, oldWin.top, oldWin.right, oldWin.bottom);
  con.textAttr(oldAttr);

  int result = ui::RunForm(layout);
  // The screen is restored whatever the form returned, so closing the menu leaves nothing behind.
  ui::RestoreScreen(saved);
  return result;
}

}  // namespace setup::kit
