// First-run setup: the device, the modem from QX.MDM, its speed and a colour scheme, every other
// setting at its default, QX.CFG and the companion files written, then "Load Quixmere" or "Edit
// Configuration". Also the modem list and what choosing a modem sets.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/config_record.h"
#include "setup/modem_db.h"

namespace setup {

// The modem list in a window from column left to 60, rows top to top + bottom (kept above the
// help row). 0 = "Other modem not listed", n = the n-th record (Esc gives 1, the first), -1 when
// QX.MDM cannot be found. Afterwards rows 11 to 18 are cleared and the chosen name is printed on
// row 11.
int chooseModem(int left, int top, int bottom);

// Sets what a modem decides: its speed, locked flag and init string (2400, 0 and "ATZ^M" for
// no record), hardware flow control, the dial and response strings, an empty hang-up command,
// and the permanent initialisation string of the run.
void applyModem(const std::optional<ModemRecord>& record);

// Shows a modem's information text (LF as a line break) under a heading, in white on black on
// screen rows top to bottom, until a key; the screen is put back afterwards.
void showModemInfo(const std::string& heading, const std::string& info, int top, int bottom);

// Before the modem list is offered: when QX.MDM holds no modem and the built-in list stands in,
// says what is wrong with the file, on screen rows top to bottom until a key.
void tellModemDatabaseFault(int top, int bottom);

// How first-run setup ends the run when it cannot go on.
struct FirstRunHooks {
  // Ends the run with an exit status (tests return instead); the default ends the process.
  std::function<void(int code)> exitRun;
};
void setFirstRunHooks(FirstRunHooks hooks);

// Runs first-run setup. 0 after "Load Quixmere", 1 after "Edit Configuration" (the menus have
// run), -1 when the run had to end (QX.MDM missing, QX.CFG not written; the message is shown and
// the exit hook called with status 1).
int firstRunSetup();

}  // namespace setup
