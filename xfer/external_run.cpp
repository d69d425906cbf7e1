// Running a protocol row's command lines: each on a pseudo-terminal whose other side is the
// connection, ESC stopping it; downloads in a staging folder whose files then land through
// landingName; C-Kermit confined by settings of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "comm/port.h"
#include "config/config.h"
#include "core/usage_log.h"
#include "platform/clock.h"
#include "platform/relay_program.h"
#include "xfer/batch_list.h"
#include "xfer/external.h"
#include "xfer/landing.h"
#include "xfer/port_link.h"
#include "xfer/zmodem.h"

namespace xfer {

namespace {

// The program a command line starts: its first word, without quotes and directory.
std::string programOf(std::string_view command) {
  while (!command.empty() && command.front() == ' ') command.remove_prefix(1);
  std::string word;
  if (!command.empty() && command.front() == '\'') {
    const std::size_t end = command.find('\'', 1);
    word = std::string(command.substr(1, end == std::string_view::npos ? end : end - 1));
  } else {
    word = std::string(command.substr(0, command.find(' ')));
  }
  const std::size_t slash = word.rfind('/');
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

// The words of a command line after its program (split at blanks; enough to find options).
std::vector<std::string> optionWords(std::string_view command) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < command.size()) {
    while (at < command.size() && command[at] == ' ') ++at;
    const std::size_t end = std::min(command.find(' ', at), command.size());
    if (end > at) words.emplace_back(command.substr(at, end - at));
    at = end;
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

}  // namespace

bool isKermitProgram(std::string_view command) {
  // The DOS names (ckermit.exe, ckoker32.exe, any case) are kermit under their Linux name.
  const std::string word = programOf(command);
  const std::string linuxName = linuxProgramName(word);
  const std::string& name = linuxName.empty() ? word : linuxName;
  return name == "kermit" || name == "wermit";
}

std::string kermitConfinement(std::string_view command, const std::string& line,
                              const std::string& receiveDir, const std::string& uploadDir) {
  std::string out;
  // The line is opened before the root is set: the root would keep the device out.
  out += "set line " + line + "\n";
  // Received names lose their paths; a name that exists gets a new one.
  out += "set receive pathnames off\n";
  out += "set file collision rename\n";
  // What a remote client may ask of a server.
  for (const char* what :
       {"host", "delete", "rename", "mkdir", "rmdir", "mail", "print", "set", "copy", "retrieve"})
    out += std::string("disable ") + what + "\n";
  const std::vector<std::string> words = optionWords(command);
  auto hasOption = [&words](const char* o) {
    return std::find(words.begin(), words.end(), o) != words.end();
  };
  std::string root;
  if (!receiveDir.empty()) {
    // Downloading into the staging folder. A plain receive keeps to it by dropping paths (a
    // root would refuse a name with a path instead of storing it without one); a server or a
    // prompt, whose commands come from the remote side, sees nothing outside it.
    if (!hasOption("-r")) root = receiveDir;
    out += "cd {" + receiveDir + "}\n";
  } else if (!hasOption("-s")) {
    // Sending, not of named files: the server and the prompt see only the upload directory
    // and take no files.
    root = uploadDir;
    out += "disable send\n";
  }
  if (!root.empty()) {
    // (Disabled CD also refuses a received name with a path: only where the root is set.)
    out += "disable cd\n";
    if (root != receiveDir) out += "cd {" + root + "}\n";
    out += "set root {" + root + "}\n";
  }
  return out;
}

namespace {

// A private file for the program's settings, outside every folder a transfer touches; removed
// with the object.
struct SettingsFile {
  std::string path;
  explicit SettingsFile(const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qx-kermit.XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written)
      path = pattern;
    else
      ::unlink(pattern.c_str());
  }
  ~SettingsFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// The command line with C-Kermit's confinement put in front of the row's own options.
std::string withKermitSettings(const std::string& line, const std::string& settingsPath) {
  std::size_t at = line.find_first_not_of(' ');
  if (at == std::string::npos) return line;
  std::size_t end;
  if (line[at] == '\'') {
    end = line.find('\'', at + 1);
    end = end == std::string::npos ? line.size() : end + 1;
  } else {
    end = std::min(line.find(' ', at), line.size());
  }
  return line.substr(0, end) + " --nopush -y " + shellQuote(settingsPath) + line.substr(end);
}

// Runs one expanded command line on the relay; the relay's result.
enum class RunOutcome { kRan, kNotStarted, kStopped };

RunOutcome runOnRelay(std::string_view command, const std::vector<std::string>& files,
                      const std::string& directory, const std::string& receiveDir) {
  auto& port = comm::commPort();
  auto& buffer = comm::receiveBuffer();
  const auto& cfg = config::cfg;
  platform::RelayProgram program;
  if (!program.open()) return RunOutcome::kNotStarted;
  std::string line = expandProtocolCommand(std::string(command), files, cfg.port.port,
                                           cfg.port.speed, program.slavePath(), true);
  std::unique_ptr<SettingsFile> settings;
  if (isKermitProgram(command)) {
    std::string upload(config::fieldText(cfg.files.uploadDir));
    upload = upload.empty() || upload[0] != '/'
                 ? navigatorPath() + (upload.empty() ? "" : "/" + upload)
                 : upload;
    settings = std::make_unique<SettingsFile>(
        kermitConfinement(command, program.slavePath(), receiveDir, upload));
    if (settings->path.empty()) return RunOutcome::kNotStarted;
    line = withKermitSettings(line, settings->path);
  }
  comm::SuspendPortPoll();
  // The program gets the bytes as they come: no XON/XOFF taken out of them.
  const int xonXoff = port.XonXoff();
  port.SetXonXoff(0);
  RunOutcome outcome = RunOutcome::kRan;
  if (program.start(line, directory)) {
    platform::RelayProgram::Line ends;
    ends.pollHandle = port.PollHandle();
    ends.read = [&](std::uint8_t* dst, std::size_t n) -> long {
      // What the receive buffer already held goes first.
      const int held = buffer.Read(dst, static_cast<int>(std::min<std::size_t>(n, 1 << 20)));
      if (held > 0) return held;
      const long got = port.ReadInput(dst, n);
      if (got > 0) return got;
      if (port.OpenPort() == comm::kPortClosed) return -1;
      if (!cfg.files.ignoreCarrier && (port.ModemStatus() & 0x80) == 0) return -1;
      return 0;
    };
    ends.write = [&](const std::uint8_t* src, std::size_t n) {
      port.SendBlock(src, static_cast<int>(n));
    };
    // ESC stops the program.
    ends.stop = [] { return takeEscapeKey(); };
    if (program.relay(ends) == platform::RelayProgram::kStopped) outcome = RunOutcome::kStopped;
  } else {
    outcome = RunOutcome::kNotStarted;
  }
  port.SetXonXoff(xonXoff);
  comm::ResumePortPoll();
  return outcome;
}

// Runs the two command lines; false when one could not be started or the user stopped one (the
// rest is then not run, and the usage log says so).
bool runLines(std::string_view command1, std::string_view command2,
              const std::vector<std::string>& files, const std::string& directory,
              const std::string& receiveDir) {
  bool ok = true;
  for (std::string_view command : {command1, command2}) {
    if (command.empty()) continue;
    const RunOutcome r = runOnRelay(command, files, directory, receiveDir);
    if (r == RunOutcome::kNotStarted) ok = false;
    if (r == RunOutcome::kStopped) {
      core::LogUsage("Transfer stopped with ESC: protocol program ended");
      ok = false;
      break;
    }
  }
  const auto& cfg = config::cfg;
  auto& port = comm::commPort();
  platform::sleepMs(250);
  // The configured line again (a network connection has no framing and is left alone).
  const int open = port.OpenPort();
  if (open != comm::kPortClosed && !port.IsPipe())
    port.Open(open, cfg.port.speed, cfg.port.parity, cfg.port.dataBits, cfg.port.stopBits);
  port.SetXonXoff(cfg.files.xonXoff);
  return ok;
}

}  // namespace

bool runExternal(std::string_view command1, std::string_view command2,
                 const std::vector<std::string>& files) {
  return runLines(command1, command2, files, {}, {});
}

bool runExternalReceive(std::string_view command1, std::string_view command2,
                        const std::string& target) {
  // The directory files land in, and the name the program is given: the folder itself, or,
  // for a row that asks for a file name, that name inside the staging folder.
  struct stat st;
  std::string dir = target, name;
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const std::size_t slash = target.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    name = slash == std::string::npos ? target : target.substr(slash + 1);
  }
  if (dir.empty()) dir = ".";
  const std::string staging = makeStagingFolder(dir);
  if (staging.empty()) {
    core::LogUsage("Unable to create a receiving folder in " + dir);
    return false;
  }
  const std::string given = name.empty() ? staging : staging + "/" + name;
  const bool ok = runLines(command1, command2, {given}, staging, staging);
  const std::vector<LandedFile> landed =
      landStagedFiles(staging, dir, zmodemOptionsFromConfig().renameFormat);
  for (const LandedFile& f : landed) {
    if (f.landedAs.empty())
      core::LogUsage("Skipping file " + f.received + ", unable to rename file");
    else if (f.landedAs != f.received)
      core::LogUsage("File " + f.received + " saved as " + f.landedAs);
  }
  return ok;
}

}  // namespace xfer
