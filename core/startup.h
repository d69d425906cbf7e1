// The life of one run: start-up, the command line, terminal mode, the seamless hand-over and
// shutdown.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/run_options.h"

namespace core {

// The program's version, as the banner and --version show it.
inline constexpr const char kVersion[] = "3.0";

// What the command line asks for. Of the system's own arguments only the first and second are
// looked at; the Linux options (--connect ADDRESS, --device PATH, --speed N, --emulation NAME,
// --charset cp437|utf-8, --help, --version) may stand anywhere and are not counted.
struct CommandLine {
  bool help = false;            // --help or -h
  bool version = false;         // --version
  std::string error;            // an unknown option or a bad value: what is wrong
  config::RunOptions run;       // the settings for this run only
  bool noFifo = false;          // NOFIFO as the only argument
  bool seamless = false;        // first argument begins with /F
  std::string stateFile;        // the name attached to /F
  std::string script;           // the name attached to /S: run once the threads run
  bool suppressOnline = false;  // a start-up script name was given (asks no online question)
};

// Reads the arguments (without the program name).
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The command line of this run (set once at start; tests set their own).
const CommandLine& commandLine();
void setCommandLine(const CommandLine& cl);

// Opens the terminal session: greeting, port, online question, initialisation strings.
void StartTerminalMode();
// Gives the console back to a plain 80 x 25 screen and closes the port.
void LeaveTerminalMode();
// Saves everything and ends the process with exit code 0. Does not return.
[[noreturn]] void Shutdown();
// Adds work to Shutdown, run after the macros are saved and before the configuration is, in the
// order added (the dialing directory saves its changed entries there).
void addShutdownStep(std::function<void()> step);
// Ends the process at once with code, putting the user's terminal back. Does not return.
[[noreturn]] void ExitProcess(int code);
// When stream is missing or in error: the error message, LeaveTerminalMode and Shutdown.
// Otherwise returns 0.
int FatalFileError(std::FILE* stream, const char* what);

// Adds a message for StartTerminalMode to show under "TERMINAL MODE" with what start-up found
// wrong in the settings and data files (the folders above this one report theirs here).
void addStartupNotice(const std::string& text);
// Forgets the added messages (tests).
void clearStartupNotices();

// A message of the program's own written into the terminal in termMsgFg on termBg.
void localMessage(const std::string& text);

// Reads Y or N (upper-cased) from the keyboard for a yes/no question; echoes "Yes" or "No".
bool askYesNo();

// A permanent initialisation string left by the modem selection for this run (never saved).
inline char permanentInit[1024] = {};

}  // namespace core
