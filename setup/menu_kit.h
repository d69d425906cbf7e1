// What the configuration menus share: help lines, hotkey positions, and running one pull-down
// menu in its window with the half-block edges.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/menu.h"

namespace setup::kit {

// The lead of most help lines.
inline constexpr std::string_view kLead = "\xB1 ESC=last menu \xB1 ARROWS=move \xB1";

// A help line: the text cut or filled with spaces to 79 characters.
std::string help(std::string_view text);
// The lead followed by text, as a help line.
std::string lead(std::string_view text);

// The 1-based position of a row's hotkey letter in its label: the letter as written, else the
// first word that begins with it (any case), else its first occurrence in any case; 0 for none.
int hotkeyIn(std::string_view label, char letter);

// One pull-down menu: the toolkit's form, and the columns its edges run over (0: the window's).
struct MenuLayout : ui::Form {
  int edgeLeft = 0, edgeRight = 0;
};

// A menu in the window left..right, top..bottom; arrowsLeave: Left and Right leave it unread.
MenuLayout window(int left, int top, int right, int bottom, bool arrowsLeave = true);

// Adds a row with its two help lines, each cut or filled to a help line; an empty moving one
// is the lead alone.
void addRow(MenuLayout& layout, ui::MenuItem item, std::string moveHelp, std::string editHelp = {});

// Saves the screen, draws the window and its edges, runs the menu, puts the screen back.
int runMenu(MenuLayout& layout);

// Draws the edges of a menu window: "\xDF" along the top, "\xDC" along the bottom, in the
// border colour on the terminal background.
void drawEdges(int left, int right, int top, int bottom);

}  // namespace setup::kit
