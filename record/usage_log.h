// The usage log: a time-stamped diary of the user's actions and connection events.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace record {

// Opens logFile for appending (creating it) when it is not open already; false when it cannot
// be opened.
bool openUsageLog();
// Closes the log file when it is open.
void closeUsageLog();
bool usageLogOpen();
// Appends "<date> | <message>\n" when the log file is open; otherwise nothing. Any thread.
void LogUsage(std::string_view message);
// The line LogUsage writes for message at time t (the C library's date text, 24 characters);
// every control character of message (newline, ESC, DEL...) becomes '_'.
std::string usageLogLine(std::time_t t, std::string_view message);

}  // namespace record
