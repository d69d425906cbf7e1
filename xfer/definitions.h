// Protocol definition files (*.EXT) and the user's word on each. A definition gives a row of the
// protocol table only when it came with the installation (it lies in one of the installation's
// data folders) or the user accepted it, as it is now, in a window that shows its command lines.
// The answers are kept in QX.DEF in the working folder: for each file its path, every field it
// holds and the program it found, so that a changed file, or one whose program is now another,
// counts as new and is asked about again. A row that came from a definition no longer accepted
// as it is (gone, refused, changed) leaves the table.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "xfer/external.h"
#include "xfer/protocols.h"

namespace xfer {

// The file of the user's answers, in the working folder.
inline constexpr char kDefinitionsFileName[] = "QX.DEF";

// Where definition files are read from, and which of those folders came with the installation.
struct DefinitionSources {
  std::vector<std::string> dirs;       // read in this order
  std::vector<std::string> installed;  // folders whose files are accepted as they are
  std::string answersFile = kDefinitionsFileName;
  // This run's: the current folder and its parent (anything may land there), then the
  // installation's data folders, which are the installed ones.
  static DefinitionSources ofThisRun();
};

// One definition file as found.
struct DefinitionFile {
  std::string path;  // its folder and name, as read ("./EVIL.EXT")
  bool installed = false;
  ProtocolDefinition def;
  std::string program;  // the program as found; empty when it is nowhere (no row then)
  // The row it gives (definitionRow with the program as found).
  config::ProtocolDef row() const;
  // The same path, fields and program.
  bool sameAs(const DefinitionFile& other) const;
};

// The definition files of every folder of sources (names ending in .EXT in any case), folder by
// folder and by name within a folder; a folder met twice (the same one under two names) is read
// once. Files with fewer than two lines are left out.
std::vector<DefinitionFile> findDefinitionFiles(const DefinitionSources& sources);

// The user's answer about a definition.
enum class Verdict { kUndecided, kAccepted, kRefused };

// The answers, as QX.DEF holds them: one line per file, "accepted" or "refused", then the
// path, the seven fields and the program found, separated by tabs, with every control
// character and backslash written as \xHH.
class DefinitionAnswers {
 public:
  struct Answer {
    Verdict verdict = Verdict::kUndecided;
    DefinitionFile file;
  };

  // Lines that do not read as an answer are passed over.
  static DefinitionAnswers parse(std::string_view text);
  std::string text() const;
  // The file's answers; none when it is missing or unreadable.
  static DefinitionAnswers load(const std::string& path);
  // Writes the answers through a whole-file rewrite; false when that failed.
  bool save(const std::string& path) const;

  // The answer about file as it is now: undecided unless one was given for this path with
  // exactly these fields and this program.
  Verdict verdictFor(const DefinitionFile& file) const;
  // Records an answer for the file's path in place of any earlier one; kUndecided forgets it.
  void answer(const DefinitionFile& file, Verdict verdict);
  const std::vector<Answer>& answers() const { return answers_; }

 private:
  std::vector<Answer> answers_;
};

// Whether a definition gives a row: its program is found, and it is installed or accepted.
bool definitionUsable(const DefinitionFile& file, const DefinitionAnswers& answers);

// Adds the rows of the usable definitions, in order, each only when no row of its name exists.
void addDefinitionRows(config::ProtocolDef (&table)[kProtocolSlots],
                       const std::vector<DefinitionFile>& files, const DefinitionAnswers& answers);

// What the window gives: accept, refuse, or neither (asked again at the next start).
enum class DefinitionChoice { kAccept, kRefuse, kLater };
using AskAboutDefinition = std::function<DefinitionChoice(const DefinitionFile& file)>;

// What settleDefinitions did.
struct SettleResult {
  int asked = 0;        // windows shown
  int rowsRemoved = 0;  // rows taken out of the table
  bool answersChanged = false;
};

// The start-up step, before the session runs. Every definition whose program is found that is
// neither installed nor answered as it is now is asked about (ask), and the answer recorded.
// Then every table row that came from a definition not usable now leaves the table: the rows
// the answers file remembers of definitions accepted earlier that are gone or changed, and the
// rows that definitions found but not accepted would give (a table saved before their files
// were asked about). A row is a definition's when its name and both command lines are exactly
// those the definition gives; rows typed by hand are not touched. Last the table is completed
// (buildProtocolTable's rows, with the accepted definitions). The answers file keeps only the
// answers about the files found, and is written when it changed.
SettleResult settleDefinitions(config::ProtocolDef (&table)[kProtocolSlots],
                               const DefinitionSources& sources, const AskAboutDefinition& ask);

// The window: the definition's file, name, program, command lines and auto-receive text, with
// Accept and Refuse (Refuse chosen at first); ESC leaves it for the next start.
DefinitionChoice askAboutDefinition(const DefinitionFile& file);

// The run's start-up step: settleDefinitions on the configuration's table with this run's
// sources and the window; QX.CFG is saved at once when a row left the table.
void settleProtocolTable();

// A text with every control character written in the caret form (^V for SYN), for showing.
std::string visibleText(std::string_view text);

}  // namespace xfer
