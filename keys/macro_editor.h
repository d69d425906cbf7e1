// The macro tools: the key and translation settings menu, the key-by-key macro editor, the list
// of every macro for editing, and the printed macro list.
#pragma once

#include <string>
#include <string_view>

#include "keys/key_table.h"

namespace keys {

// The printed list of a table: heading with the macro file name and the date, one line per
// record, and the totals ending in byte 11.
std::string macroListText(const MacroTable& table, std::string_view macroFileName, int month,
                          int day, int year);

// Asks for a device or file ("PRN" the printer) until it opens and prints the list of the table
// in force to it. -1 when left with Esc.
int printMacroList();

// The list of all macros for editing, with "Print Macro List" as its first item.
void macroListEditor();

// Saves and reloads the table, then lets the user pick keys and edit their texts; afterwards
// rewrites the help file and saves the table. -1 when the table could not be saved or loaded.
int macroEditor();

// The key and translation settings menu (KEYCONFIG, XLATETABLES and the configuration menus):
// the macro editor, the macro pacing and the two translation table editors. Gives the menu's
// result; with arrowsLeave, Left and Right leave it unread (the configuration menu bar).
int macroSettingsMenu(bool arrowsLeave = false);

}  // namespace keys
