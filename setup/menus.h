// The configuration menus: the menu bar with its nine pull-down menus, the menus they open, the
// protocol list and its editors, and the exit menu that keeps or undoes the changes. Every menu
// is a data table run by the toolkit's RunMenu on the in-memory configuration record.
#pragma once

#include "ui/keyboard.h"

namespace setup {

// Set by the Terminal menu when its "VGA 50 line mode" copy no longer matches the line mode in
// force: the configuration command switches the line mode after the menus close.
inline bool lineModeRequested = false;

// The whole configuration menu: saves the record (the state "Exit without saving" restores),
// then runs the bar until the exit menu has saved or reloaded. Gives the last submenu result.
int configMenus();

// The pull-down menus of the bar. Each gives -1 for Esc, ui::kKeyLeft / ui::kKeyRight (left
// unread) when the user moved sideways, otherwise the toolkit's result.
int modemMenu();
int terminalMenu();
int keysMenu();
int protocolList();
int dialerMenu();
int scrollBackMenu();
int colorsMenu();
int schemeMenu();
int pathsMenu();
// 1 after "Save configuration" or "Exit without saving"; -1 for Esc; Left / Right as above.
int exitMenu();

// The emulation menu the CONFIGEMU command opens on its own.
int emulationMenu();

// The editors of one protocol slot (1..20).
int zmodemOptions(int slot);
int asciiOptions(int slot);
int externalProtocolEditor(int slot);
// Opens the editor the slot's first receive command calls for.
void editProtocol(int slot);

// The items of the Modem menu and the PORTCONFIG command.
int portSettingsMenu();
int modemCommandMenu();
void installModem();

}  // namespace setup
