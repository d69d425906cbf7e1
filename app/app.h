// The program as a whole: its start-up order and the wiring of the subsystems.
#pragma once

namespace app {

// Plugs every subsystem into the session: their commands, watchers and services.
void installSubsystems();

// Runs the program with its command line; returns the exit code.
int runMain(int argc, char** argv);

}  // namespace app
