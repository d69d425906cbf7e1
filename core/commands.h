// The command table: every command the keys, macros, the Command Menu and scripts can name.
// Each subsystem registers the commands it implements from its own install(); the table runs
// them in the order the session defines, whoever registered them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace core {

// A command's work. It gets the upper-cased name and may rewrite it, so that a later command
// of the table runs too (LINES becomes CGA25 or EGA43).
using CommandHandler = std::function<void(std::string& name)>;

// Registers a command: prefix 0 matches the whole name, else its first `prefix` characters.
// A known name takes its place in the table's order; others follow in registration order.
// Registering a name again replaces its handler (a subsystem taking over a command the session
// runs with its defaults). Registration happens at start-up, before the session threads run.
void registerCommand(std::string_view name, std::size_t prefix, CommandHandler run);
// Whether a command of that exact name is registered.
bool hasCommand(std::string_view name);
// Forgets every registered command (tests start from an empty table).
void clearCommands();

// Runs one command by name (any case, up to 83 characters); the status row is put back
// afterwards unless the command asked otherwise. A name that matches nothing does nothing.
void RunCommand(std::string_view name);
// The name the running command was asked for, as written (a command line after DOS: keeps its
// case). Valid while that command runs, on its thread.
const std::string& requestedCommand();
// Called by a command that returns with the status row left as it drew it (a prompt left with
// ESC, the status line switched off).
void keepStatusRow();

// The session's own commands (hang-up, doorway, echo, line modes, exit...).
void installCommands();

// The terminal window and screen rebuilt at the height the settings give, cleared in the
// terminal colours (after a status-line or line-mode change).
void rebuildTerminalScreen();
// The port opened again with the settings, flushed, XON/XOFF as set.
void reopenPort();

}  // namespace core
