// Files a transfer is writing, so that a run ending at once (a signal, a fatal error) still puts
// their buffered bytes on disk before the process goes.
#pragma once

#include <cstdio>

namespace platform {

// Adds f to the files written out when the run ends; untrack before closing it.
void trackOpenFile(std::FILE* f);
void untrackOpenFile(std::FILE* f);
// Flushes every tracked file (called on the way out of the process).
void flushOpenFiles();

}  // namespace platform
