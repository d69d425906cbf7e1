// Other programs: the command processor, the editor, and any program run on the user's terminal
// while the console is given back. A program runs in a process group of its own that owns the
// terminal while it runs, so that Ctrl-C or Ctrl-Z reach it and never this program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// How a program is run.
struct RunOptions {
  // The directory it starts in; empty: ours. Our own current directory never changes.
  std::string directory;
  // Its standard input, output and error; -1 keeps ours.
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // Extra environment entries ("NAME=value"), replacing ones of the same name.
  std::vector<std::string> environment;
};

// What became of a run.
struct RunResult {
  bool started = false;  // false: the program could not be started (error says why)
  int exitStatus = -1;   // its exit status; 128 + n when signal n ended it
  std::string error;     // the operating system's reason when it could not be started
};

// Runs argv[0] (looked up in PATH when it has no '/') with argv and waits for it to end. When
// standard input is a terminal, the program gets it as its foreground process group for the
// run and it is taken back afterwards.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The command processor: $SHELL, or /bin/sh when that is unset or empty.
std::string shellProgram();
// The command processor's argument vector for one command line: {shell, "-c", line}.
std::vector<std::string> shellCommand(const std::string& commandLine);

// The full path of a program as PATH finds it (a name with '/' is taken as it is, when it is an
// executable file); nothing when there is none.
std::optional<std::string> findProgram(const std::string& name);

// The editor to run: the setting when its program is found, else $VISUAL, then $EDITOR (each
// when its program is found), else vi. A value may carry arguments ("emacs -nw").
std::string editorCommand(const std::string& setting);

// s as one word for the shell, whatever it holds: '...' with every ' written as '\''.
std::string shellQuote(const std::string& s);

// Writes text on the user's terminal (standard output) while the console is given back, in PC
// colours fg (0..15) on bg (0..7) when given, the terminal's own colours after it.
void writeTerminal(const std::string& text, int fg = -1, int bg = -1);
// Waits for one key on the user's terminal (standard input), read raw and not echoed; false
// when standard input is not a terminal, so that the caller waits some other way.
bool waitTerminalKey();

}  // namespace platform
