// The console on the user's terminal: ncursesw draws the cells (each code page 437 character
// through its Unicode form, PC colours as curses colour pairs), a presenter thread sends what
// changed, and an input thread decodes the terminal's key sequences into PC key codes.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace platform {

// Opens the terminal on standard input and output as the console. nullptr, with the reason in
// *error, when either is not a terminal or the terminal cannot be set up. One at a time: the
// terminal is the process's own.
std::unique_ptr<Console> openTerminalConsole(std::string* error = nullptr);

}  // namespace platform
