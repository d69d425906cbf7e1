/*
 * Runs the recording commands on top of the capture module, the usage log and the screen-dump
 * text, wrapping each in prompts and short status windows. File names live in the config's files
 * fields, so a prompt starts from the last name used and a named call stores its name for later
 * prompts. Usage-log lines are written while a status window shows, and each window closes after a
 * key or a timeout.
 */
#include "record/recording_commands.h"

#include <cstdio>

#include "config/config.h"
#include "config/config_record.h"
#include "platform/console.h"
#include "platform/files.h"
#include "record/capture.h"
#include "record/screen_dump.h"
#include "record/usage_log.h"
#include "ui/toolkit.h"

namespace record {

namespace {

constexpr const char kCaptureHelp[] =
    "\xB1 Enter file for capture session                                 \xB1 ESC to exit \xB1";

// A one-line "Status" window of width with text; logs message (when given) while it shows, then
// waits up to 500 ms for a key.
void statusWindow(int width, std::string_view text, const std::string& message = {}) {
  ui::OpenMessageWindow("Status", 1, width);
  platform::console().putText(text);
  if (!message.empty()) LogUsage(message);
  ui::WaitKeyOrTimeout(1);
  ui::CloseMessageWindow();
}

// Opens a capture file for appending.
std::unique_ptr<FileOutput> openCapture(std::string_view name) {
  // An empty name opens nothing; "a+" appends, so a capture file that already exists keeps its
  // earlier text.
  if (name.empty()) return nullptr;
  return FileOutput::open(platform::resolvePath(std::string(name)), "a+");
}

}  // namespace

void ToggleCapture(std::string_view name) {
  auto& cap = capture();
  auto& files = config::cfg.files;
  if (cap.captureOn() && name.empty()) {
    CaptureOff();
    return;
  }
  std::unique_ptr<FileOutput> out;
  if (!name.empty()) {
    if (cap.captureOn()) {
      // The old file is stopped before the new name is tried, so when the new one fails to open,
      // capture stays off.
      cap.stopCapture();
      LogUsage("Capture filename changed");
    }
    config::setFieldText(files.captureFile, name);
    out = openCapture(config::fieldText(files.captureFile));
    if (!out) return;
  } else {
    ui::ShowHelpLine(kCaptureHelp, config::cfg.screen.screenRows);
    while (!out) {
      // Keeps asking until a file opens; a nonzero prompt result gives up with capture left as it
      // was.
      if (ui::PromptLine(files.captureFile, "Enter File For Capture", 5) != 0) return;
      out = openCapture(config::fieldText(files.captureFile));
    }
  }
  cap.startCapture(std::move(out));
  statusWindow(20, " Capture started",
               "Capture to " + std::string(config::fieldText(files.captureFile)) + " started");
}

void CaptureOff() {
  auto& cap = capture();
  if (!cap.captureOn()) return;
  ui::OpenMessageWindow("Status", 1, 20);
  cap.stopCapture();
  platform::console().putText(" Capture Off");
  LogUsage("Capture turned off");
  ui::WaitKeyOrTimeout(1);
  ui::CloseMessageWindow();
}

void TogglePrinter(int mode) {
  auto& cap = capture();
  const bool turnOn = mode < 0 ? !cap.printerOn() : mode > 0;
  ui::OpenMessageWindow("Status", 1, 25);
  auto& con = platform::console();
  if (!turnOn) {
    cap.stopPrinter("\f\a\a");
    con.putText(" Printer Off");
    LogUsage("Printer capture off");
  } else if (auto printer = PrinterOutput::open()) {
    // This byte is written before the printer is handed to capture, so it reaches the printer
    // ahead of any captured text.
    printer->write("\a");
    cap.startPrinter(std::move(printer));
    con.putText(" Printer capture on");
    LogUsage("Printer capture started");
  } else {
    con.putText(" Cannot open printer");
  }
  ui::WaitKeyOrTimeout(1);
  ui::CloseMessageWindow();
}

bool StartUsageLog(bool ask) {
  auto& files = config::cfg.files;
  if (ask) {
    for (;;) {
      if (ui::PromptLine(files.logFile, "Log usage to what file or device?", 5) != 0) return false;
      // A file that fails to open brings the prompt back; only a nonzero prompt result ends
      // without starting.
      if (openUsageLog()) break;
    }
  } else if (!openUsageLog()) {
    statusWindow(22, "Unable to open log");
    return false;
  }
  files.usageLog = 1;
  std::string name(config::fieldText(files.logFile));
  // The window is the name plus 16 columns up to 33, then jumps to 36: a 10-character name gives
  // 26, an 18-character one 34 and so 36; the name shown is cut to 20 characters.
  int width = static_cast<int>(name.size()) + 16;
  if (width > 33) width = 36;
  statusWindow(width, "Log started to " + name.substr(0, 20), "Logging started");
  return true;
}

void StopUsageLog(int keep) {
  // Logged before closing, so the line still reaches the log.
  LogUsage("Log off");
  closeUsageLog();
  config::cfg.files.usageLog = static_cast<std::int16_t>(keep);
  statusWindow(14, "Log stopped");
}

void ToggleUsageLog() {
  if (usageLogOpen())
    StopUsageLog(0);
  else
    StartUsageLog(true);
}

void DumpScreen(std::string_view name) {
  auto& files = config::cfg.files;
  std::string file(name);
  // A name passed in skips the prompt and is not stored in dumpFile; an empty answer writes
  // nothing.
  if (file.empty()) {
    if (ui::PromptLine(files.dumpFile, "Dump screen to what file or device?", 5) != 0) return;
    file = config::fieldText(files.dumpFile);
  }
  if (file.empty()) return;
  // Mode "w" replaces any existing file; the log line follows only a successful open.
  std::FILE* out = std::fopen(platform::resolvePath(file).c_str(), "w");
  if (!out) return;
  LogUsage("Screen dump to " + file);
  std::string text = screenDumpText(platform::console(), config::cfg.screen.terminalRows);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

}  // namespace record
