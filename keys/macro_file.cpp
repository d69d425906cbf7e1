#include "keys/macro_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_record.h"
#include "keys/keylist.h"
#include "keys/keysets.h"
#include "platform/console.h"
#include "platform/files.h"
#include "ui/keyboard.h"
#include "ui/menu.h"

namespace keys {

namespace {

FileFailureHooks gHooks;
std::vector<std::string> gNotices;
bool gBuiltIn = false;  // the built-in keys stand in for a damaged macro file

// A fixed text field holds its NUL.
bool terminated(const char* field, std::size_t size) {
  return std::memchr(field, 0, size);
}

void exitRun(int code);

// A creation that cannot go on: the message on the console, and again on the user's terminal
// once the console has given it back, then the end of the run with code 1.
void failCreation(const std::string& message) {
  auto& con = platform::console();
  con.putText(message);
  con.shutdown();
  std::fputs(message.c_str(), stdout);
  std::fflush(stdout);
  exitRun(1);
}

void exitRun(int code) {
  if (gHooks.exitRun) {
    gHooks.exitRun(code);
    return;
  }
  platform::console().shutdown();
  std::exit(code);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Whether a file can be made at path: one is created and removed again, so that nothing is
// left behind should the run end while the user is still choosing.
bool canCreate(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The key set pick list; gives the keyset chosen with Enter.
int chooseKeyset() {
  auto& con = platform::console();
  con.putText("\n\r\n\r  Choose the key set you wish to emulate:\n\r");
  // Room for the five rows below the question, scrolling the window when it is near its end.
  con.putText("\n\n\n\n\n");
  const int firstRow = con.cursorRowAbs() + 1 - 5;

  static const char* const kHelp[kKeysetCount] = {
      "ENTER=Use Quixmere Communications key set", "ENTER=Use Procomm+ key set",
      "ENTER=Use Qmodem key set", "ENTER=Use Telix key set", "ENTER=Use Boyan key set"};
  // Only Enter ends the choice.
  ui::Form f{
      .left = 1, .top = firstRow - 1, .right = 16, .labelCol = 1, .rowCells = 12, .exitKey = 0};
  for (int i = 0; i < kKeysetCount; ++i)
    f.add({" " + std::string(kKeysetNames[i]), 12, 0, 0, 0, 'r'},
          std::string("ARROWS=move \xB1 ") + kHelp[i]);
  int choice;
  do {
    choice = ui::RunForm(f);
  } while (choice < 0 || choice >= kKeysetCount);
  con.putText("\n\r");
  return choice;
}

}  // namespace

void setFileFailureHooks(FileFailureHooks hooks) {
  gHooks = std::move(hooks);
}

void fileError(const char* what) {
  if (gHooks.fileError) {
    gHooks.fileError(what);
    return;
  }
  // Without the session's routine: the same words, then out at once.
  auto& con = platform::console();
  con.putText(std::string("Sorry: ERROR while using ") + what + " file\n\r");
  con.putText("Aborting...\n\r");
  ui::SleepSeconds(2);
  con.shutdown();
  std::exit(0);
}

std::string macroFilePath() {
  const char* name = config::cfg.files.macroFile;
  std::string file(name, strnlen(name, sizeof config::cfg.files.macroFile));
  if (file.empty()) file = "QX.MAC";
  return platform::resolvePath(file);
}

std::string helpFilePath() {
  std::string path = macroFilePath();
  std::size_t slash = path.rfind('/');
  std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > base) path.erase(dot);
  return platform::resolvePath(path + ".MHF");
}

std::string macroFileFault(std::string_view bytes) {
  if (bytes.empty()) return "is empty";
  if (bytes.size() % kKeyRecordSize != 0)
    return "is " + std::to_string(bytes.size()) + " bytes long, not a whole number of key records";
  if (bytes.size() > kMaxKeyRecords * kKeyRecordSize)
    return "holds more than " + std::to_string(kMaxKeyRecords) + " key records";
  for (std::size_t i = 0; i < bytes.size() / kKeyRecordSize; ++i) {
    const char* p = bytes.data() + i * kKeyRecordSize;
    const KeyRecord* r = reinterpret_cast<const KeyRecord*>(p);
    bool sound = terminated(r->keyName, sizeof r->keyName) && r->keyName[0] != 0 &&
                 terminated(r->keyText, sizeof r->keyText);
    for (const char* c = r->keyName; sound && *c; ++c)
      if (static_cast<unsigned char>(*c) <= ' ' || static_cast<unsigned char>(*c) == 0x7F)
        sound = false;
    if (!sound) return "has a damaged key record (number " + std::to_string(i + 1) + ")";
  }
  return "";
}

MacroTable builtInMacroTable() {
  std::optional<std::vector<KeyListEntry>> list = readKeyList();
  if (!list || list->empty()) list = builtInKeyList();
  MacroTable table;
  for (const KeyListEntry& e : *list)
    if (!table.add(makeKeyRecord(e.name, keysetText(e.code, kKeysetQuixmere), e.code))) break;
  return table;
}

bool usingBuiltInKeys() {
  return gBuiltIn;
}

const std::vector<std::string>& loadNotices() {
  return gNotices;
}

void resetMacroFileState() {
  gNotices.clear();
  gBuiltIn = false;
}

int loadMacroTable() {
  resetMacroFileState();
  std::string path = macroFilePath();
  if (!fileExists(path)) createMacroFile();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    fileError("macro");
    return -1;
  }
  std::string bytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) {
    fileError("macro");
    return -1;
  }
  std::string fault = macroFileFault(bytes);
  if (!fault.empty()) {
    // Never cut or rewrite what the user may still mend: the file stays as it is, and the run
    // has keys that work, Alt-X among them.
    gNotices.push_back(path + " " + fault +
                       ": it is left as it is and the built-in keys are used for this run");
    macroTable = builtInMacroTable();
    gBuiltIn = true;
    return 0;
  }
  macroTable = MacroTable::decode(bytes);
  return 0;
}

int saveMacroTable() {
  if (gBuiltIn) return 0;
  if (!platform::writeFileAtomic(macroFilePath(), macroTable.encode()).ok()) {
    fileError("macro");
    return -1;
  }
  return 0;
}

void createMacroFile() {
  std::string path = macroFilePath();
  if (fileExists(path)) return;

  std::optional<std::vector<KeyListEntry>> list = readKeyList();
  if (!list) {
    failCreation("Sorry: File KEYLIST could not be opened.\n\r");
    return;
  }
  std::vector<std::string> notices;
  if (list->empty()) {
    // A KEYLIST without a single key would make a macro file without one: no way out.
    notices.push_back("KEYLIST holds no key: the built-in key list is used");
    list = builtInKeyList();
  }
  if (!canCreate(path)) {
    failCreation("Sorry: Could not open " + path + " macro file for writing.\n\r");
    return;
  }

  int keyset = chooseKeyset();
  MacroTable table;
  for (const KeyListEntry& e : *list)
    if (!table.add(makeKeyRecord(e.name, keysetText(e.code, keyset), e.code))) break;
  if (!platform::writeFileAtomic(path, table.encode()).ok()) {
    failCreation("Sorry: Could not open " + path + " macro file for writing.\n\r");
    return;
  }
  if (loadMacroTable() == 0) writeHelpFile();
  gNotices.insert(gNotices.begin(), notices.begin(), notices.end());
}

std::string helpFileText(const MacroTable& table) {
  std::string out;
  for (const KeyRecord& r : table) {
    std::string text = keyTextOf(r);
    std::size_t open = text.find('{');
    if (open == std::string::npos || text.find('}') == std::string::npos) continue;
    std::size_t close = text.find('}', open + 1);
    std::string command =
        text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    out += command + "=" + keyNameText(r) + "\n";
  }
  return out;
}

int writeHelpFile() {
  if (gBuiltIn) return 0;  // the help file stays the damaged macro file's companion
  if (!platform::writeFileAtomic(helpFilePath(), helpFileText(macroTable)).ok()) {
    fileError("help");
    return -1;
  }
  return 0;
}

std::vector<HelpEntry> parseHelpFile(std::string_view text) {
  std::vector<HelpEntry> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == line.size()) continue;
    out.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))});
  }
  return out;
}

std::string helpKeyLabel(std::string_view command) {
  std::optional<std::string> text = platform::readFile(helpFilePath());
  if (text)
    for (const HelpEntry& e : parseHelpFile(*text))
      if (upper(e.command) == command) return e.keyName;
  return "<Undefined!>";
}

}  // namespace keys
