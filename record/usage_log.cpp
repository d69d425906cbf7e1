#include "record/usage_log.h"

#include <cstdio>
#include <mutex>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace record {

namespace {
std::mutex logMutex;
std::FILE* logFile = nullptr;
}  // namespace

bool openUsageLog() {
  std::lock_guard g(logMutex);
  if (logFile) return true;
  std::string name(config::fieldText(config::cfg.files.logFile));
  if (name.empty()) return false;
  logFile = std::fopen(platform::resolvePath(name).c_str(), "a");
  return logFile != nullptr;
}

void closeUsageLog() {
  std::lock_guard g(logMutex);
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

bool usageLogOpen() {
  std::lock_guard g(logMutex);
  return logFile != nullptr;
}

std::string usageLogLine(std::time_t t, std::string_view message) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &tm);
  std::string line(date);
  line += " | ";
  // A message may carry text from the remote side (a file name): no control character goes
  // into the log, so a line cannot be forged and a later look at the log sends no sequences.
  for (char c : message) {
    auto u = static_cast<unsigned char>(c);
    line += (u < 0x20 || u == 0x7F) ? '_' : c;
  }
  line += '\n';
  return line;
}

void LogUsage(std::string_view message) {
  std::lock_guard g(logMutex);
  if (!logFile) return;
  std::string line = usageLogLine(platform::clock().wallTime(), message);
  std::fwrite(line.data(), 1, line.size(), logFile);
  std::fflush(logFile);
}

}  // namespace record
