// The shell and the editor: the DOS command (an interactive command processor, or one command
// line after "DOS:"), EditFile and VIEW FILE, and RunCommandLine, the common runner that passes
// one command line to the command processor. While another program has the user's terminal the
// console is given back (curses suspended, the user's terminal modes in force) and afterwards
// our screen comes back in full, whatever the line mode.
#pragma once

#include <functional>
#include <string>

#include "platform/process.h"

namespace core {

// The directory the user works in: the DOS command and the editor start there. Set by the
// subsystem that owns it (CHANGE DIR); until then the process's current directory.
std::string currentDirectory();
void setCurrentDirectorySource(std::function<std::string()> source);

// The dialing directory is released before the DOS command and loaded again after it; a reload
// that gives up (-1) ends the run with that status. Set by the dialer's owner.
void setPhoneBookHooks(std::function<void()> release, std::function<int()> reload);

// Runs one command line through the command processor ($SHELL -c, else /bin/sh) and waits for
// it to end: its exit status, or -1 when the command processor could not be started (*error,
// when given, says why). "DIR" and "DIR /P" (any case) are a directory listing, the second one
// paged. A program given the user's terminal (options without descriptors) gets it: the
// console is handed over for the run unless the caller has done so already.
int RunCommandLine(const std::string& commandLine, const platform::RunOptions& options = {},
                   std::string* error = nullptr);

// Opens a file in the editor (the editor setting, else $VISUAL, $EDITOR, vi). An empty name
// asks for one; ESC at that prompt gives -1 and runs nothing. Otherwise 0.
int EditFile(const std::string& fileName);

// The DOS command for its command name: "DOS" or "DOS:" runs the command processor
// interactively; "DOS:cmd" runs cmd and waits for a key before the terminal comes back.
void dosCommand(const std::string& name);

// The window shown when the command processor cannot be started; waits for a key.
void ShellError();

// The text of a command line as the command processor is given it ("DIR /P" becomes a paged
// listing).
std::string commandProcessorLine(const std::string& commandLine);

// Registers DOS and VIEW FILE.
void installShellCommands();

}  // namespace core
