// The Command Menu: every command with the key that carries it, where the user picks a command
// to run, moves a command to another key or switches to another keyset.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_table.h"

namespace keys {

inline constexpr int kCommandMenuEntries = 34;
inline constexpr int kCommandMenuCommands = 24;  // the rest are switches shown with their state

// One entry: its name on screen and the command it stands for.
struct CommandMenuEntry {
  std::string_view shown;
  std::string_view command;
};
extern const CommandMenuEntry kCommandMenu[kCommandMenuEntries];

// Where Up, Down, Left or Right take the selection from entry index; other keys keep it.
int commandMenuMove(int index, KeyCode key);

// The key labels of the entries from a help file's text: "Undefined" unless a line names the
// entry's command (compared in upper case; a later line wins).
std::vector<std::string> commandMenuLabels(std::string_view helpText);

// Runs the Command Menu on the console and puts back what it covered. Gives the command chosen
// with Enter, or "" when the menu was left otherwise.
std::string commandMenu();
// The same, storing the command (or "") in result.
void commandMenu(std::string& result);

}  // namespace keys
