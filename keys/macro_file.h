// The macro file (the key records back to back), its creation from KEYLIST and a keyset, and
// the help file beside it that maps each command to the key that carries it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/key_table.h"

namespace keys {

// The macro file's path (macroFile, "QX.MAC" when unset), its last part found without regard
// to case.
std::string macroFilePath();
// The help file's path: the macro file's directory and base name with ".MHF".
std::string helpFilePath();

// Fills the table from the macro file, creating the file first when it does not exist.
// 0 on success; -1 after a file error. A file that cannot be read whole (empty, not a whole
// number of key records, more than 150 of them, a damaged record) is left untouched for the
// run: the table gets the built-in keys instead and loadNotices() says why.
int loadMacroTable();
// Rewrites the macro file from the table; nothing while the built-in keys stand in for a
// damaged file. 0 on success; -1 after a file error.
int saveMacroTable();

// Why the macro file's bytes cannot be used whole; "" when they can.
std::string macroFileFault(std::string_view bytes);
// The built-in key set: one record per key of KEYLIST (of the built-in key list when KEYLIST
// is missing or holds no key) with the Quixmere keyset's text, Alt-X ending the run.
MacroTable builtInMacroTable();
// Whether the built-in keys stand in for a macro file that could not be read whole.
bool usingBuiltInKeys();
// What the last load of the macro file (or of KEYLIST for its creation) found wrong, one
// message each, for the user to see at start-up.
const std::vector<std::string>& loadNotices();
// Forgets the notices and the built-in stand-in: the state of a run before the first load.
void resetMacroFileState();
// When the macro file does not exist: asks for a keyset and writes one record per KEYLIST key
// with that keyset's text, then loads the table and writes the help file. A missing KEYLIST or
// a macro file that cannot be written ends the run with exit code 1.
void createMacroFile();

// The help file's lines for a table: "COMMAND=keyName\n" for each record whose text holds a
// command in braces, in table order.
std::string helpFileText(const MacroTable& table);
// Rewrites the help file from the table in force. 0 on success; -1 after a file error.
int writeHelpFile();

// One line of the help file: a command as written between the braces and a key name.
struct HelpEntry {
  std::string command;
  std::string keyName;
};
// The lines of a help file's text that hold a command, "=" and a key name.
std::vector<HelpEntry> parseHelpFile(std::string_view text);
// The key name of the first help-file line whose command, in upper case, equals command;
// "<Undefined!>" when there is none or the file is missing.
std::string helpKeyLabel(std::string_view command);

// What ends the run on a file error and on a failed macro file creation. Start-up installs the
// session's fatal file-error routine (an orderly shutdown) and its process exit; until then a
// file error shows its message and ends the process with code 0, and a failed creation ends it
// with its code. Tests install hooks that return, and the callers then return -1.
struct FileFailureHooks {
  std::function<void(const char* what)> fileError;  // "macro" or "help"
  std::function<void(int code)> exitRun;
};
void setFileFailureHooks(FileFailureHooks hooks);
// Reports a file error on the macro ("macro") or help ("help") file.
void fileError(const char* what);

}  // namespace keys
