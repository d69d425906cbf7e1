// The text of a screen dump and the ANSI colour sequence SEND ANSI sends: the pieces of those
// commands that need neither a prompt nor the port.
#pragma once

#include <string>

#include "platform/console.h"

namespace record {

// Rows 1..rows of the console as the screen dump writes them: each row's 80 characters without
// trailing spaces, followed by "\n" only when fewer than 80 remain (a full row runs on into the
// next, as the dump has always been written).
std::string screenDumpText(const platform::Console& con, int rows);

// ESC [ intensity ; 30+fg ; 40+bg m for a PC foreground 0..15 and background 0..7 (taken modulo
// 16 and 8), in the ANSI colour order.
std::string ansiColourSequence(int fg, int bg);

}  // namespace record
