// The status line: port and settings, carrier and online time, the clock, the recording and
// line options and the emulation, on the bottom row of the console.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace core {

// What the status line shows that does not live in the configuration record.
struct StatusSources {
  std::function<bool()> portOpen;
  std::function<bool()> carrier;
  std::function<bool()> xoffHeld;  // XON/XOFF active and transmission held
  std::function<bool()> rtsCtsActive;
  std::function<bool()> learning;
  std::function<bool()> printerOn;
  std::function<bool()> captureOn;
  std::function<bool()> connectScriptWaiting;
  std::function<std::string()> learnKeyName;
  std::function<std::string()> doorwayKeyName;
};

// The sources the running program uses (filled in by the session).
StatusSources& statusSources();

class StatusLine {
 public:
  // Builds the line for time now, moving the online timer; empty when nothing is to be drawn
  // (no row, status line off, a connect script waiting, or the same second as last time).
  std::string build(std::time_t now, const StatusSources& src);
  // Builds and draws the line on row screenRows.
  void draw();
  // Forgets the last clock reading so the next draw writes the line.
  void invalidate() { lastSecond_ = -1; }

 private:
  std::time_t onlineStart_ = 0;
  bool wasOnline_ = false;
  int lastSecond_ = -1;
};

// The program's status line.
StatusLine& statusLine();
void DrawStatusLine();

}  // namespace core
