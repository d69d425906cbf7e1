/*
 * Finds protocol definition files (names ending ".ext", at most 64 KiB) in the data directories
 * and keeps the user's accept or refuse answers about them. Answers are stored in a text file, one
 * tab-separated line per file with escaped fields. settleDefinitions compares the saved answers
 * with the files now present and asks through a callback about files not answered in their current
 * form. It clears the table rows of definitions that are gone or no longer usable, saves the
 * answers if they changed, and then adds the built-in, program and usable definition rows. A
 * definition is usable only when its program was found and it is either in an installed directory
 * or accepted with identical fields.
 */
#include "xfer/definitions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config/config.h"
#include "platform/dir_scan.h"
#include "platform/files.h"

namespace xfer {

namespace {

// A definition is seven short lines; a bigger file is something else and is not read whole.
constexpr std::int64_t kLargestDefinition = 64 * 1024;

bool endsWithExt(const std::string& name) {
  // Needs at least one character before the extension, so a file named just ".ext" is skipped;
  // "A.EXT" matches.
  if (name.size() <= 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ext";
}

// The identity of a folder (device and inode), so that one folder under two names counts once.
struct FolderId {
  std::uint64_t dev = 0, ino = 0;
  bool operator==(const FolderId&) const = default;
};

// Fails for a missing path and for anything that is not a directory.
bool folderId(const std::string& dir, FolderId& id) {
  platform::DirEntry e;
  if (!platform::statEntry(dir, e) || !e.directory) return false;
  id = {e.dev, e.ino};
  return true;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The fields of a definition's answer line after its verdict, in order.
std::vector<std::string> answerFields(const DefinitionFile& f) {
  // Nine fields; with the verdict in front, each saved line has ten, which parse requires.
  // installed is not among them, so it never affects sameAs.
  return {f.path,
          f.def.name,
          f.def.program,
          f.def.hotkey ? std::string(1, f.def.hotkey) : std::string(),
          std::to_string(f.def.promptFilename),
          f.def.sendTemplate,
          f.def.receiveTemplate,
          f.def.autoReceive,
          f.program};
}

// A field with its tabs, line ends, other control characters and backslashes as \xHH.
std::string escapeField(std::string_view text) {
  // Example: a tab becomes "\x09" and a backslash becomes "\x5C". A field can then never contain a
  // tab or line end that would split the saved line.
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The field back; false for a backslash not followed by x and two hex digits.
bool unescapeField(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Needs four characters from the backslash on, so a trailing "\x4" is rejected.
    if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
    const int hi = hexDigit(text[i + 2]), lo = hexDigit(text[i + 3]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 3;
  }
  return true;
}

// Only the name and the first receive and send commands decide whether a table row belongs to a
// definition.
bool sameCommands(const config::ProtocolDef& a, const config::ProtocolDef& b) {
  return config::fieldText(a.name) == config::fieldText(b.name) &&
         config::fieldText(a.receiveCmd1) == config::fieldText(b.receiveCmd1) &&
         config::fieldText(a.sendCmd1) == config::fieldText(b.sendCmd1);
}

bool givenByAny(const config::ProtocolDef& row, const std::vector<config::ProtocolDef>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const config::ProtocolDef& r) { return sameCommands(row, r); });
}

}  // namespace

DefinitionSources DefinitionSources::ofThisRun() {
  DefinitionSources s;
  s.dirs = platform::dataDirectories();
  for (const std::string& dir : s.dirs)
    if (dir != "." && dir != "..") s.installed.push_back(dir);
  return s;
}

config::ProtocolDef DefinitionFile::row() const {
  return definitionRow(def, program);
}

bool DefinitionFile::sameAs(const DefinitionFile& o) const {
  return answerFields(*this) == answerFields(o);
}

std::vector<DefinitionFile> findDefinitionFiles(const DefinitionSources& sources) {
  std::vector<FolderId> installed;
  for (const std::string& dir : sources.installed) {
    FolderId id;
    if (folderId(dir, id)) installed.push_back(id);
  }
  std::vector<FolderId> seen;
  std::vector<DefinitionFile> files;
  for (const std::string& dir : sources.dirs) {
    FolderId id;
    // The same folder reached under two names is scanned once, by device and inode.
    if (!folderId(dir, id) || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    std::vector<std::string> names;
    platform::scanDirectory(
        dir,
        [&](const platform::DirEntry& e) {
          if (!e.directory && endsWithExt(e.name) && e.size <= kLargestDefinition)
            names.push_back(e.name);
          return true;
        },
        true);
    // Sorting makes the order of files, and of the rows they add, independent of the directory's
    // listing order.
    std::sort(names.begin(), names.end());
    const bool isInstalled = std::find(installed.begin(), installed.end(), id) != installed.end();
    for (const std::string& name : names) {
      DefinitionFile f;
      f.path = joinPath(dir, name);
      f.installed = isInstalled;
      const auto text = platform::readFile(f.path);
      // The size is checked again on the text actually read, since the scan's size was taken
      // earlier. Files that are unreadable or do not parse are skipped.
      if (!text || text->size() > kLargestDefinition || !parseProtocolDefinition(*text, f.def))
        continue;
      // An empty program path makes the definition unusable, and settleDefinitions neither asks
      // about it nor records it.
      f.program = findProgramFile(f.def.program);
      files.push_back(std::move(f));
    }
  }
  return files;
}

DefinitionAnswers DefinitionAnswers::parse(std::string_view text) {
  DefinitionAnswers out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line needs no trailing '\n'; a CR before the '\n' is removed next.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> fields;
    bool sound = true;
    while (sound) {
      const std::size_t tab = line.find('\t');
      std::string field;
      // One bad escape stops the split, and the whole line is dropped.
      sound = unescapeField(line.substr(0, tab), field);
      fields.push_back(std::move(field));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    if (!sound || fields.size() != 10) continue;
    Answer a;
    if (fields[0] == "accepted")
      a.verdict = Verdict::kAccepted;
    else if (fields[0] == "refused")
      a.verdict = Verdict::kRefused;
    else
      continue;
    DefinitionFile& f = a.file;
    f.path = fields[1];
    f.def.name = fields[2];
    f.def.program = fields[3];
    // The hotkey field holds nothing or a single character; anything longer drops the line.
    if (fields[4].size() > 1) continue;
    f.def.hotkey = fields[4].empty() ? 0 : fields[4][0];
    // The flag as text writes it: a number of the field's 16 bits, nothing else.
    const long flag = std::strtol(fields[5].c_str(), nullptr, 10);
    // The round trip rejects "007", "+7" and the empty field, since to_string gives back "7", "7"
    // and "0".
    if (flag < -32768 || flag > 32767 || std::to_string(flag) != fields[5]) continue;
    f.def.promptFilename = static_cast<int>(flag);
    f.def.sendTemplate = fields[6];
    f.def.receiveTemplate = fields[7];
    f.def.autoReceive = fields[8];
    f.program = fields[9];
    if (f.path.empty()) continue;
    // answer replaces any earlier line for the same path, so the last one in the file wins.
    out.answer(f, a.verdict);
  }
  return out;
}

// Lines come out in the answers' order, and a re-answered file moves to the end. settleDefinitions
// compares this text to decide whether to save.
std::string DefinitionAnswers::text() const {
  std::string out;
  for (const Answer& a : answers_) {
    out += a.verdict == Verdict::kAccepted ? "accepted" : "refused";
    for (const std::string& field : answerFields(a.file)) out += "\t" + escapeField(field);
    out += "\n";
  }
  return out;
}

DefinitionAnswers DefinitionAnswers::load(const std::string& path) {
  // A missing or unreadable file gives an empty set of answers.
  const auto text = platform::readFile(platform::resolvePath(path));
  return text ? parse(*text) : DefinitionAnswers();
}

bool DefinitionAnswers::save(const std::string& path) const {
  return platform::writeFileAtomic(platform::resolvePath(path), text()).ok();
}

Verdict DefinitionAnswers::verdictFor(const DefinitionFile& file) const {
  for (const Answer& a : answers_)
    if (a.file.path == file.path) return a.file.sameAs(file) ? a.verdict : Verdict::kUndecided;
  return Verdict::kUndecided;
}

void DefinitionAnswers::answer(const DefinitionFile& file, Verdict verdict) {
  auto same = std::find_if(answers_.begin(), answers_.end(),
                           [&](const Answer& a) { return a.file.path == file.path; });
  if (same != answers_.end()) answers_.erase(same);
  // Recording kUndecided only removes the old answer.
  if (verdict == Verdict::kUndecided) return;
  Answer a;
  a.verdict = verdict;
  a.file = file;
  // installed is not saved, so it is cleared to make a recorded answer match one loaded from the
  // file.
  a.file.installed = false;
  answers_.push_back(std::move(a));
}

bool definitionUsable(const DefinitionFile& file, const DefinitionAnswers& answers) {
  return !file.program.empty() &&
         (file.installed || answers.verdictFor(file) == Verdict::kAccepted);
}

void addDefinitionRows(config::ProtocolDef (&table)[kProtocolSlots],
                       const std::vector<DefinitionFile>& files, const DefinitionAnswers& answers) {
  for (const DefinitionFile& f : files)
    if (definitionUsable(f, answers)) addProtocol(table, f.row());
}

SettleResult settleDefinitions(config::ProtocolDef (&table)[kProtocolSlots],
                               const DefinitionSources& sources, const AskAboutDefinition& ask) {
  SettleResult result;
  const std::vector<DefinitionFile> files = findDefinitionFiles(sources);
  const DefinitionAnswers before = DefinitionAnswers::load(sources.answersFile);

  // The answers about the files as they are now; those about files gone or changed are dropped.
  DefinitionAnswers now;
  for (const DefinitionFile& f : files) {
    // Installed files and files without a program are never asked about. Since they get no entry
    // in now, any earlier answers about them are dropped from the saved file.
    if (f.installed || f.program.empty()) continue;
    Verdict verdict = before.verdictFor(f);
    // Without a callback a new file stays undecided, and no answer is stored for it.
    if (verdict == Verdict::kUndecided && ask) {
      ++result.asked;
      const DefinitionChoice choice = ask(f);
      verdict = choice == DefinitionChoice::kAccept   ? Verdict::kAccepted
                : choice == DefinitionChoice::kRefuse ? Verdict::kRefused
                                                      : Verdict::kUndecided;
    }
    now.answer(f, verdict);
  }

  // The rows the usable definitions give stay; those of definitions accepted before and of
  // definitions found but not usable go.
  std::vector<config::ProtocolDef> keep, drop;
  for (const DefinitionFile& f : files) {
    if (f.program.empty()) continue;
    (definitionUsable(f, now) ? keep : drop).push_back(f.row());
  }
  // Every earlier accepted row goes into drop, covering definitions that are now gone or changed.
  // Example: a definition whose send command changed has its old row in drop and its new row in
  // keep. The table's old row is cleared, and the new row is added below.
  for (const auto& a : before.answers())
    if (a.verdict == Verdict::kAccepted) drop.push_back(a.file.row());
  for (config::ProtocolDef& row : table) {
    // Empty slots, rows no dropped definition gives, and rows a kept definition also gives are
    // left alone.
    if (row.name[0] == '\0' || !givenByAny(row, drop) || givenByAny(row, keep)) continue;
    row = config::ProtocolDef{};
    ++result.rowsRemoved;
  }

  // Comparing the texts saves only on a real change, including a change in order.
  if (now.text() != before.text()) {
    result.answersChanged = true;
    now.save(sources.answersFile);
  }
  addBuiltInRows(table);
  addProgramRows(table);
  addDefinitionRows(table, files, now);
  return result;
}

// Control characters use caret notation: 0x0D becomes "^M", 0x1B becomes "^[", and 0x7F becomes
// "^?".
std::string visibleText(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20) {
      out += '^';
      out += static_cast<char>(c + '@');
    } else if (c == 0x7F) {
      out += "^?";
    } else {
      out += ch;
    }
  }
  return out;
}

void settleProtocolTable() {
  // Runs with this run's data directories and the interactive window as the question callback.
  const SettleResult r =
      settleDefinitions(config::cfg.protocols, DefinitionSources::ofThisRun(), askAboutDefinition);
  // A row that left the table leaves QX.CFG now, not only at the next save.
  if (r.rowsRemoved > 0) config::saveConfig();
}

}  // namespace xfer
