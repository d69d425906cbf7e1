// External protocol programs: where a program file is found, the table rows for the programs
// found on disk and in definition files (*.EXT), and running a row's command lines with the
// connection handed to the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "xfer/protocols.h"

namespace xfer {

struct DefinitionSources;

// The path under which a program file exists, usable as the start of a shell command line:
// the name itself, then protocol/ below the current directory, then /protocol, then the
// current directory and the PATH, last the supplied data directories (the helper programs
// installed with qx). A name found in the current directory comes back as ./name. Empty when
// it is nowhere.
std::string findProtocolProgram(const std::string& file);

// The name a DOS protocol program has on Linux: lower case, without .exe or .com; C-Kermit's
// ckermit.exe is kermit. Empty when the program has no Linux counterpart under that name.
std::string linuxProgramName(const std::string& dosName);
// findProtocolProgram for a DOS program name, then for its Linux name.
std::string findProgramFile(const std::string& dosName);
// The file names of the protocol programs qx looks for in the working folder (puma.exe and the
// like): a program found there gets a row, so a download never takes one of these names.
std::vector<std::string> protocolProgramFileNames();

// One definition file's entry: 7 lines (name, program file, hotkey, prompt flag, send
// template, receive template, auto-receive string). programPath is the program as found; the
// commands are that path, a blank and the template, cut to fit their fields.
struct ProtocolDefinition {
  std::string name, program;
  char hotkey = 0;
  int promptFilename = 0;
  std::string sendTemplate, receiveTemplate, autoReceive;
};
// Reads a definition file's text; false when it has fewer than the two first lines. A prompt
// flag that is not a number is 0; one out of range is held to the 16 bits of its field.
bool parseProtocolDefinition(std::string_view text, ProtocolDefinition& out);
config::ProtocolDef definitionRow(const ProtocolDefinition& d, const std::string& programPath);

// Adds the rows of the protocol programs found on disk, each only when no row of its name exists.
void addProgramRows(config::ProtocolDef (&table)[kProtocolSlots]);
// Adds the rows of the protocol programs found on disk, then those of the definition files of
// sources that came with the installation or that the user accepted (xfer/definitions.h).
void addExternalRows(config::ProtocolDef (&table)[kProtocolSlots],
                     const DefinitionSources& sources);

// Runs a row's two command lines in turn (empty ones skipped), each expanded with files (every
// value quoted for the shell) on a pseudo-terminal whose other side is the connection, while
// the port poll thread is held; then sets the configured line again. ESC stops the program
// (SIGTERM, SIGKILL after a short grace), skips the second line and is written to the usage
// log. The programs' exit codes are not examined: false only when a program could not be
// started or was stopped. (xfer/external_run.cpp)
bool runExternal(std::string_view command1, std::string_view command2,
                 const std::vector<std::string>& files);
// The same for a download into target (a folder, or a file name inside one): the programs run
// in a fresh staging folder inside that folder and are given it (or the name inside it) for
// %2; afterwards every file they left there lands in the folder through landingName (the
// rename pattern), and the staging folder is removed. A renamed or refused file is written to
// the usage log.
bool runExternalReceive(std::string_view command1, std::string_view command2,
                        const std::string& target);
// True when a command line starts C-Kermit (kermit, ckermit, ckoker32).
bool isKermitProgram(std::string_view command);
// The settings C-Kermit is started with (its -y file) for command on line: received names lose
// their paths and collisions are renamed; a server refuses host commands, CD, deletes and the
// like; downloads (receiveDir set) see only that folder as the root of the file system; sends
// that are not of named files (the server, the prompt) see only uploadDir and take no files.
std::string kermitConfinement(std::string_view command, const std::string& line,
                              const std::string& receiveDir, const std::string& uploadDir);

}  // namespace xfer
