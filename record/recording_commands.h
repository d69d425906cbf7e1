// Capture, printer capture, the usage log and the screen dump as the commands, the scripts and
// the session's start and end run them: prompts, status windows and usage-log lines around the
// capture module and the usage log.
#pragma once

#include <string>
#include <string_view>

namespace record {

// CAPTURE (no name) or a script naming the file: turns capture off, changes its file, or asks
// for a file and turns it on.
void ToggleCapture(std::string_view name = {});
// Turns capture off (when on) with its status window and log line.
void CaptureOff();
// PRINTER: mode -1 toggles, 0 turns printer capture off, above 0 turns it on.
void TogglePrinter(int mode);
// Starts the usage log: asking for the file (the LOG command) or with logFile as set (terminal
// start). False when it was not started.
bool StartUsageLog(bool ask);
// Stops the usage log; usageLog becomes keep (1 at shutdown so that the next run logs again).
void StopUsageLog(int keep);
// LOG: the usage log off when it is open, else asked for and started.
void ToggleUsageLog();
// DUMP SCREEN (no name: asks for the file): the terminal rows written to a file.
void DumpScreen(std::string_view name = {});
}  // namespace record
