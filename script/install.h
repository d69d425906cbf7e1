// The scripting subsystem's place in the session: the script runner (RUN SCRIPT, /S, macros,
// the dialer's connect script), LEARN SCRIPT with its received-byte and key watchers, Ctrl-C
// halting a running script, and the dialer's learn-on-connect.
#pragma once

namespace script {

void install();

// The LEARN SCRIPT command: stops learning, or asks for a file and starts.
void learnScriptCommand();

}  // namespace script
