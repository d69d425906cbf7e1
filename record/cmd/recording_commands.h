// Capture, printer capture, the usage log, the screen dump and SEND ANSI as the commands and
// scripts run them: prompts, status windows and usage-log lines around the capture module.
#pragma once

#include <cstdint>
#include <functional>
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
// Sends the ANSI colour sequence for fg on bg, with send (the port when not given).
void SendAnsiColour(int fg, int bg, const std::function<void(std::uint8_t)>& send = {});
// SEND ANSI: the colour picker on the colours chosen last (white on black at first), then
// SendAnsiColour.
void SendAnsiCommand();

}  // namespace record
