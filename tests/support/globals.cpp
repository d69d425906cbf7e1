/*
 * Puts each program-wide global back to a fresh run's state: configuration and run options,
 * commands, watchers, session, macros, identity translation tables and the VT-102 settings and
 * modes.
 */
#include "support/globals.h"

#include "config/config.h"
#include "core/commands.h"
#include "core/session.h"
#include "emul/vt102_state.h"
#include "keys/key_table.h"
#include "keys/macro_file.h"
#include "keys/xlate.h"

namespace qxtest {

void resetProgramGlobals() {
  config::cfg = config::ConfigRecord{};
  config::seamlessMode = 0;
  config::clearRunOptions();
  // Emptied before reinstalling, so commands a test added do not survive the reset.
  core::clearCommands();
  core::installCommands();
  core::clearWatchers();
  core::session() = core::SessionState{};
  keys::macroTable.clear();
  keys::resetMacroFileState();
  keys::inputTable = keys::identityTable();
  keys::outputTable = keys::identityTable();
  emul::vt102Settings = {};
  emul::vt102Modes = {};
}

}  // namespace qxtest
