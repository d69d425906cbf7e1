// The translation table editor: half a table at a time as a grid of eight columns by sixteen
// rows, in numbers or characters, where the user changes one entry at a time.
#pragma once

#include <cstdint>
#include <string>

#include "keys/xlate.h"

namespace keys {

// One grid cell: the entry's index, the arrow (code 26) and its value, as "%3d%c%3hd" in the
// number view, or as the two characters ("%3c%c%-3c") in the character view, where code 7
// shows as BEL.
std::string xlateCellText(int index, std::uint16_t value, bool chars);

// The help line of the editor for the view shown (it names the view V switches to).
std::string xlateHelpLine(bool chars);

// Edits the chosen table of the translation file (0 input, 1 output) on the console; writes the
// working copy back when the user leaves with Esc. 0, or -1 when the file could not be used.
int xlateEditor(int which);

}  // namespace keys
