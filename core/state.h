// Run-time values of the session core that other subsystems read.
#pragma once

namespace core {

// Set to 1 when a seamless state file was read completely at start-up; never goes back to 0.
// While set, the configuration is neither loaded nor saved (it came with the restart state).
inline int seamlessMode = 0;

}  // namespace core
