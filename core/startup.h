// The life of one run: start-up, the command line, the seamless hand-over and shutdown.
#pragma once

namespace core {

// Runs the program with its command line; returns the exit code.
int runMain(int argc, char** argv);

}  // namespace core
