#include "xfer/external.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "xfer/definitions.h"

namespace xfer {

namespace {

bool isProgramFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutable(const std::string& path) {
  return isProgramFile(path) && ::access(path.c_str(), X_OK) == 0;
}

// A path the shell runs as a program: one without '/' would be looked up in PATH instead.
std::string runnable(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

// The program's path at the start of a command line: as it is when it holds nothing the shell
// would read, else quoted.
std::string commandWord(const std::string& path) {
  const bool plain = std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
  });
  return plain ? path : shellQuote(path);
}

struct ExternalRow {
  const char* program;
  const char* alternative;  // looked for when program is not found; nullptr for none
  const char* name;
  char hotkey;
  const char* autoReceive;
  const char* receiveTemplate;
  const char* sendTemplate;
};

// The protocol programs looked for on disk, in this order, with their rows.
constexpr ExternalRow kExternalRows[] = {
    {"bimenu.com", nullptr, "BiModem", 'B', "", " /B%1 /L%0", " /B%1 /L%0"},
    {"puma.exe", nullptr, "Puma", 'P', "\x16Puma\x16", " P%0 S%1 R %2\\", " P%0 S%1 S %2"},
    {"punter.exe", nullptr, "pUnter", 'U', "", " R P%0 B%1 %2", " S P%0 B%1 %2"},
    {"lynx.exe", nullptr, "Lynx", 'L', "", " R /%1 /%0 %2", " S /%1 /%0 %2"},
    {"lynx.exe", nullptr, "Lynx Resume", 'L', "", " R /R /%1 /%0 %2", " S /R /%1 /%0 %2"},
    {"mpt.exe", nullptr, "MPt", 't', "\x16MPt \x16", " P%0 S%1 R %2\\", " P%0 S%1 S %2"},
    {"jmodem.com", "jmodem.exe", "Jmodem", 'J', "", " R%0 %2", " S%0 %2"},
    {"szmodem.exe", nullptr, "Super zmodem batch", 'S', "", " port %0 speed %1 rz -m %2",
     " port %0 speed %1 sz -m %2"},
    {"m2zmodem.exe", nullptr, "M2Zmodem", '2', "", " -u %3 -h -r %2 -ren", " -u %3 -h -s %2"},
    {"m2zmodem.exe", nullptr, "M2Zmodem Resume", 'R', "", " -u %3 -h -r %2 -res",
     " -u %3 -h -s %2"},
    // C-Kermit's own display would go into the line (its standard output): -q keeps it quiet.
    {"ckoker32.exe", "ckermit.exe", "CKermit", 'K', "", " -l %3 -q -r", " -l %3 -q -s %2"},
    {"ckoker32.exe", "ckermit.exe", "CKermit Prompt", 'P', "", " -l %3", " -l %3"},
    {"ckoker32.exe", "ckermit.exe", "CKermit Server", 'S', "", " -l %3 -q -x", " -l %3 -q -x"},
    {"clink2.exe", nullptr, "SEALink", 'L', "", " /P%0 /B%1 R %2", " /P%0 /B%1 T %2"},
    {"cexyz2.exe", nullptr, "ZedZap", 'e', "", " /P%3 /Rzap %2", " /P%3 /Szap %2"},
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The lines of a text, each without its line end.
std::vector<std::string> textLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string findProtocolProgram(const std::string& file) {
  if (file.empty()) return {};
  if (isProgramFile(file)) return runnable(file);
  if (file.find('/') == std::string::npos) {
    if (isProgramFile("protocol/" + file)) return "./protocol/" + file;
    if (isProgramFile("/protocol/" + file)) return "/protocol/" + file;
    // The current directory was looked at first; then the PATH.
    if (const char* path = std::getenv("PATH")) {
      std::string_view rest = path;
      while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = colon == 0 ? std::string_view(".") : rest.substr(0, colon);
        const std::string candidate = std::string(dir) + "/" + file;
        if (isExecutable(candidate)) return runnable(candidate);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
    }
  }
  // The helper programs that come with qx live with its data files.
  const std::string data = platform::findDataFile(file);
  if (!data.empty() && isExecutable(data)) return runnable(data);
  return {};
}

std::string linuxProgramName(const std::string& dosName) {
  std::string name = lower(dosName);
  if (name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".com")))
    name.resize(name.size() - 4);
  if (name == "ckermit" || name == "ckoker32") return "kermit";
  // On Linux "lynx" is a web browser, not the protocol program.
  if (name == "lynx") return {};
  return name == dosName ? std::string() : name;
}

std::vector<std::string> protocolProgramFileNames() {
  std::vector<std::string> names;
  for (const ExternalRow& e : kExternalRows) {
    names.emplace_back(e.program);
    if (e.alternative) names.emplace_back(e.alternative);
  }
  return names;
}

std::string findProgramFile(const std::string& dosName) {
  std::string found = findProtocolProgram(dosName);
  if (found.empty()) {
    const std::string linuxName = linuxProgramName(dosName);
    if (!linuxName.empty()) found = findProtocolProgram(linuxName);
  }
  return found;
}

bool parseProtocolDefinition(std::string_view text, ProtocolDefinition& out) {
  std::vector<std::string> lines = textLines(text);
  if (lines.size() < 2 || lines[0].empty() || lines[1].empty()) return false;
  lines.resize(7);
  auto cut = [](std::string s, std::size_t n) { return s.size() > n ? s.substr(0, n) : s; };
  out.name = cut(lines[0], 79);
  out.program = cut(lines[1], 29);
  out.hotkey = lines[2].empty() ? 0 : lines[2][0];
  const long flag = std::strtol(lines[3].c_str(), nullptr, 10);
  out.promptFilename = static_cast<int>(std::clamp<long>(flag, -32768, 32767));
  out.sendTemplate = cut(lines[4], 79);
  out.receiveTemplate = cut(lines[5], 79);
  out.autoReceive = cut(lines[6], 79);
  return true;
}

config::ProtocolDef definitionRow(const ProtocolDefinition& d, const std::string& programPath) {
  config::ProtocolDef row{};
  const std::string word = commandWord(programPath);
  config::setFieldText(row.name, d.name);
  row.hotkey = static_cast<std::uint8_t>(d.hotkey);
  row.promptFilename = static_cast<std::int16_t>(d.promptFilename);
  config::setFieldText(row.autoReceive, d.autoReceive);
  config::setFieldText(row.receiveCmd1, word + " " + d.receiveTemplate);
  config::setFieldText(row.sendCmd1, word + " " + d.sendTemplate);
  return row;
}

void addProgramRows(config::ProtocolDef (&table)[kProtocolSlots]) {
  for (const ExternalRow& e : kExternalRows) {
    std::string path = findProgramFile(e.program);
    if (path.empty() && e.alternative) path = findProgramFile(e.alternative);
    if (path.empty()) continue;
    config::ProtocolDef row{};
    config::setFieldText(row.name, e.name);
    row.hotkey = static_cast<std::uint8_t>(e.hotkey);
    row.promptFilename = std::string_view(e.name) == "Jmodem" ? 1 : 0;
    config::setFieldText(row.autoReceive, e.autoReceive);
    config::setFieldText(row.receiveCmd1, commandWord(path) + e.receiveTemplate);
    config::setFieldText(row.sendCmd1, commandWord(path) + e.sendTemplate);
    addProtocol(table, row);
  }
}

void addExternalRows(config::ProtocolDef (&table)[kProtocolSlots],
                     const DefinitionSources& sources) {
  addProgramRows(table);
  // Only what came with the installation or what the user accepted: a file that arrived
  // by a download is never used on its own.
  addDefinitionRows(table, findDefinitionFiles(sources),
                    DefinitionAnswers::load(sources.answersFile));
}

}  // namespace xfer
