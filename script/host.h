// The REXX script host: runs a script with its argument string, gives it the 27 functions that
// drive the session, the SubCmdQX command environment and SAY output in the terminal, and halts
// it on Ctrl-C. One script runs at a time, on the thread that asked for it.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// The host's state for the run.
struct HostState {
  std::atomic<bool> running{false};
  std::atomic<bool> haltRequested{false};
  std::atomic<bool> chainRequested{false};
  std::atomic<int> timeout{60};  // seconds for FindQX and the key and string functions; 0: none
  std::atomic<int> pacing{0};    // ms before each byte SendQX and DiseQX send
  std::atomic<bool> localOnly{false};
  std::atomic<bool> echoBack{false};
  std::atomic<bool> editing{false};  // GetStrLocalQX is in the line editor
};
HostState& host();
// Puts the host's state back as a run starts with it (tests).
void resetHost();

// The names of the 27 functions, as registered.
const std::vector<std::string>& functionNames();

// The script file a name stands for: with scriptPath set and no directory part in the name,
// the name inside scriptPath (found there without regard to case).
std::string resolveScriptPath(const std::string& name);

// Runs the script and waits for it; afterwards the connect script when a DialQX asked for it.
void runScript(const std::string& name, const std::string& arguments);
// Halts the running script (every waiting function returns, the interpreter raises HALT).
void haltScript();
bool scriptRunning();

// One function call by name (any case): the result, or nullopt for a refused call.
std::optional<std::string> callFunction(const std::string& name,
                                        const std::vector<std::string>& args);

// The caret form of a script text turned into its bytes, at most 255 of them.
std::string decodeCarets(std::string_view text);

// GetQX and SetQX.
std::string getSetting(std::string_view keyword);
void setSetting(std::string_view keyword, const std::string& value,
                const std::optional<std::string>& third);

// The line shown on the status row while a script runs.
extern const char* const kScriptRunningLine;

}  // namespace script
