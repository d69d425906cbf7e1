// The REXX interpreter (Regina, through its SAA interface): runs one script file with one
// argument string, external functions, a subcommand environment, SAY output to a callback and
// halting from any thread. Nothing outside this file includes the interpreter's header.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a running script can reach of its host. Every callback runs on the thread that called
// runRexxFile.
struct RexxHost {
  // Names of the external functions to register for the run (any case; REXX calls them in
  // upper case).
  std::vector<std::string> functions;
  // A function call: its (registered) name and its arguments; nullopt refuses the call (the
  // interpreter raises error 40, "Incorrect call to routine").
  std::function<std::optional<std::string>(const std::string& name,
                                           const std::vector<std::string>& args)>
      call;
  // The default command environment's name and what it does with a command.
  std::string environment;
  std::function<void(std::string_view command)> command;
  // SAY and trace output (one line, without its line end), also the interpreter's error
  // messages. Empty: the interpreter writes to its standard error.
  std::function<void(std::string_view line)> say;
  // Tested when the script starts and after every function call; true raises the HALT
  // condition. A script busy in REXX alone is reached by haltRexxScripts.
  std::function<bool()> halted;
};

// The end of a run.
struct RexxResult {
  bool started = false;  // false: the interpreter is missing or refused the file
  int rc = 0;            // RexxStart's result: 0, or minus the REXX error number
};

// Whether this build has an interpreter.
bool rexxAvailable();
// Raises the HALT condition in every script running now, on whichever thread (the interpreter
// only takes a halt from the script's own thread: each gets a signal that sets it there).
void haltRexxScripts();
// Runs the script at path (made absolute) with argument; blocks until it ends. One script runs
// per thread; scripts on different threads each see their own host.
RexxResult runRexxFile(const std::string& path, const std::string& argument, const RexxHost& host);

}  // namespace platform
