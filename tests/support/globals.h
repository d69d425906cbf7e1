// The program-wide state a test may change: the configuration record, seamless mode, the command
// table and the watchers, the macro and translation tables, the session's run-time values, the
// VT-102 settings. A ProgramGlobals member put first in a fixture gives each test a fresh run's
// state and puts it back afterwards, whatever the test changed.
#pragma once

namespace qxtest {

// Puts every program-wide global back as a run has it before its configuration is read, with
// the session's own commands in the table.
void resetProgramGlobals();

class ProgramGlobals {
 public:
  ProgramGlobals() { resetProgramGlobals(); }
  ~ProgramGlobals() { resetProgramGlobals(); }
  ProgramGlobals(const ProgramGlobals&) = delete;
  ProgramGlobals& operator=(const ProgramGlobals&) = delete;
};

}  // namespace qxtest
