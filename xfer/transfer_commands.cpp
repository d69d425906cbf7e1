#include "xfer/transfer_commands.h"
#include "xfer/install.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "comm/port.h"
#include "config/config.h"
#include "core/session.h"
#include "core/startup.h"
#include "core/usage_log.h"
#include "platform/console.h"
#include "platform/files.h"
#include "ui/menu.h"
#include "ui/toolkit.h"
#include "xfer/ascii.h"
#include "xfer/batch_list.h"
#include "xfer/definitions.h"
#include "xfer/external.h"
#include "xfer/landing.h"
#include "xfer/port_link.h"
#include "xfer/protocols.h"
#include "xfer/window.h"
#include "xfer/xymodem.h"
#include "xfer/zmodem.h"

namespace xfer {

namespace {

constexpr char kReceiveHelp[] = "\xB1 ESC=Quit \xB1 ARROWS=move \xB1 ENTER=Receive using protocol";
constexpr char kSendHelp[] = "\xB1 ESC=Quit \xB1 ARROWS=move \xB1 ENTER=Send   using protocol";
constexpr int kPromptRow = 10;
constexpr std::size_t kNamesLimit = 25600;

std::string format(const char* fmt, const std::string& a, const std::string& b) {
  std::vector<char> buffer(a.size() + b.size() + 128);
  std::snprintf(buffer.data(), buffer.size(), fmt, a.c_str(), b.c_str());
  return buffer.data();
}

// The directory transfers start from (CHANGE DIR and CHANGE DRIVE set it).
std::string currentDirectory() {
  return navigatorPath();
}

// The line as the engines need it (8 data bits, no parity, 1 stop bit), or as configured. A
// network connection has no framing, and re-opening it would reconnect: it is left alone.
void setLineFraming(bool eightNoneOne) {
  auto& port = comm::commPort();
  const auto& p = config::cfg.port;
  const int open = port.OpenPort();
  if (open == comm::kPortClosed || port.IsPipe()) return;
  if (eightNoneOne)
    port.Open(open, p.speed, 0, 8, 1);
  else
    port.Open(open, p.speed, p.parity, p.dataBits, p.stopBits);
}

// Everything a transfer command keeps of the console, put back on every way out.
class ScreenState {
 public:
  ScreenState() { ui::SaveScreen(record_); }
  ~ScreenState() { restore(); }
  void restore() {
    if (restored_) return;
    restored_ = true;
    ui::RestoreScreen(record_);
    platform::console().setCursorShape(ui::NormalCursorShape());
  }

 private:
  ui::ScreenRecord record_;
  bool restored_ = false;
};

// The transfer window over the whole 80 x 25 screen, cursor hidden.
XferWindow& openTransferWindow() {
  auto& con = platform::console();
  con.window(1, 1, 80, 25);
  con.setCursorShape(platform::CursorShape::Hidden);
  XferWindow& w = xferWindow();
  w.xferOpenWindow();
  return w;
}

// The link over the run's port. ESC taken by the engines' own poll is remembered, so that a
// cancelled file also ends the rest of a batch.
struct CommandLink {
  bool escTaken = false;
  PortLink link{comm::commPort(), comm::receiveBuffer(), config::cfg.files.ignoreCarrier != 0,
                [this] {
                  bool esc = takeEscapeKey();
                  escTaken = escTaken || esc;
                  return esc;
                }};
};

// The after-transfer steps both commands share.
void finishTransfer(XferWindow& w, bool download, bool ok, const char* failed,
                    const char* succeeded) {
  w.xferDoneBeep();
  core::LogUsage(ok ? succeeded : failed);
  w.xferResetWindow(download);
  // A transfer that failed never shows "no errors occurred", whatever reason it had.
  if (!ok) w.xferShowFailed();
}

int promptName(std::string& text, const char* title) {
  return ui::PromptLine(text, title, kPromptRow) == 0 ? 0 : 1;
}

}  // namespace

namespace {

AutoReceiveScanner& runScanner() {
  static AutoReceiveScanner scanner{[](int entry) { return receiveCommand(entry); }};
  return scanner;
}

}  // namespace

std::uint8_t autoReceiveScan(std::uint8_t c) {
  return runScanner().scan(c);
}

void setAutoReceiveStart(AutoReceiveScanner::StartReceive start) {
  if (!start) start = [](int entry) { return receiveCommand(entry); };
  runScanner() = AutoReceiveScanner(std::move(start));
}

ZmodemEngines ZmodemEngines::Default() {
  ZmodemEngines e;
  e.receive = [](Link& link, TransferUi& ui, const std::string& dir, const ZmodemOptions& o) {
    return zmodemReceive(link, ui, dir, o);
  };
  e.send = [](Link& link, TransferUi& ui, const std::string& path, bool isLast,
              const ZmodemOptions& o) { return zmodemSendFile(link, ui, path, isLast, o); };
  return e;
}

ZmodemEngines& zmodemEngines() {
  static ZmodemEngines e = ZmodemEngines::Default();
  return e;
}

std::string completePath(const std::string& path) {
  std::string p = path;
  if (p.empty() || p[0] != '/') p = currentDirectory() + (p.empty() ? "" : "/" + p);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

BlockEngines BlockEngines::Default() {
  BlockEngines e;
  e.receive = [](Link& link, TransferUi& ui, XyMode mode, const std::string& target) {
    return xyReceive(link, ui, mode, target, zmodemOptionsFromConfig().renameFormat);
  };
  e.send = [](Link& link, TransferUi& ui, XyMode mode, const std::string& list) {
    return xySend(link, ui, mode, list);
  };
  return e;
}

BlockEngines& blockEngines() {
  static BlockEngines e = BlockEngines::Default();
  return e;
}

namespace {

// The values a command line's placeholders take from the configuration.
std::string expandRowCommand(const std::string& command, const std::vector<std::string>& files,
                             const std::string& device, bool quote) {
  const auto& p = config::cfg.port;
  return expandProtocolCommand(command, files, p.port, p.speed, device, quote);
}

// The ASCII download's file: the name asked for, or, when a file of that name exists or it is
// one qx reads as its own, the next free name of the rename pattern (said in the usage log).
// Empty when no name is free.
std::string asciiTarget(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  const Landing landing =
      landingName(dir, name, patternRule(zmodemOptionsFromConfig().renameFormat));
  if (landing.name.empty()) {
    core::LogUsage("File exists and cannot be renamed: " + target);
    return {};
  }
  if (landing.renamed()) core::LogUsage("File " + name + " saved as " + landing.name);
  return dir + landing.name;
}

// The transfers without the window: the ASCII ones and the external programs.
bool runPlainReceive(const config::ProtocolDef& row, ProtocolKind kind, const std::string& target) {
  if (kind == ProtocolKind::kAscii || kind == ProtocolKind::kMessage) {
    const std::string file = asciiTarget(target);
    if (file.empty()) return false;
    const std::string command =
        expandRowCommand(std::string(config::fieldText(row.receiveCmd1)), {file}, "", false);
    asciiDownload(portAsciiLine(), command);
    return true;
  }
  return runExternalReceive(config::fieldText(row.receiveCmd1), config::fieldText(row.receiveCmd2),
                            target);
}

bool runPlainSend(const config::ProtocolDef& row, ProtocolKind kind, const std::string& names) {
  const std::string command1(config::fieldText(row.sendCmd1));
  // A file that cannot be opened ends an ASCII transfer silently; the command still succeeds.
  if (kind == ProtocolKind::kAscii) {
    asciiUpload(portAsciiLine(), expandRowCommand(command1, {names}, "", false),
                AsciiSettings::FromConfig());
    return true;
  }
  if (kind == ProtocolKind::kMessage) {
    messageUpload(portAsciiLine(), expandRowCommand(command1, {names}, "", false));
    return true;
  }
  return runExternal(command1, config::fieldText(row.sendCmd2), splitSendNames(names + " "));
}

bool isXmodem(ProtocolKind k) {
  return k == ProtocolKind::kXmodemChecksum || k == ProtocolKind::kXmodemCrc ||
         k == ProtocolKind::kXmodem1K;
}

bool isBlockProtocol(ProtocolKind k) {
  return isXmodem(k) || k == ProtocolKind::kYmodem || k == ProtocolKind::kYmodemG;
}

XyMode xyModeOf(ProtocolKind k) {
  switch (k) {
    case ProtocolKind::kXmodemChecksum:
      return XyMode::kXmodemChecksum;
    case ProtocolKind::kXmodemCrc:
      return XyMode::kXmodemCrc;
    case ProtocolKind::kXmodem1K:
      return XyMode::kXmodem1K;
    case ProtocolKind::kYmodemG:
      return XyMode::kYmodemG;
    default:
      return XyMode::kYmodem;
  }
}

// After a failed block transfer the line is set back first; then the cancel sequence goes out
// once more, for a remote side that missed the engine's own.
void cancelAgain(Link& link) {
  std::uint8_t seq[20];
  std::fill(seq, seq + 10, std::uint8_t{0x18});
  std::fill(seq + 10, seq + 20, std::uint8_t{0x08});
  link.send(seq, sizeof seq);
  link.flush();
}

// Set while an Xmodem or Ymodem engine runs, for the end of the process.
std::atomic<bool> gBlockTransferRunning{false};

// The block protocols in the transfer window; the engine's result (0 on success).
int runBlockTransfer(bool download, ProtocolKind kind, const std::string& what) {
  struct Running {
    Running() { gBlockTransferRunning = true; }
    ~Running() { gBlockTransferRunning = false; }
  } running;
  CommandLink cl;
  // The window's carrier check lets the engine read what the remote side sent before it hung
  // up (a Ymodem-G sender leaves as soon as its last block is out).
  XferEnvironment env = XferEnvironment::Default();
  env.modemStatus = [&cl] {
    std::uint8_t status = comm::commPort().ModemStatus();
    if (cl.link.holdsInput() || cl.link.inputWaiting()) status |= 0x80;
    return status;
  };
  XferWindow w(env);
  auto& con = platform::console();
  con.window(1, 1, 80, 25);
  con.setCursorShape(platform::CursorShape::Hidden);
  w.xferOpenWindow();
  int result = 128;
  // The abort point: whatever abandons the transfer comes back here as a failure.
  try {
    result = download ? blockEngines().receive(cl.link, w, xyModeOf(kind), what)
                      : blockEngines().send(cl.link, w, xyModeOf(kind), what);
  } catch (const TransferAborted&) {
    w.cancelTransfer();
    result = 128;
  }
  setLineFraming(false);
  if (result != 0 && cl.link.carrier()) cancelAgain(cl.link);
  return result;
}

// The plain screen the ASCII transfers and the external programs get: 25 lines, cleared, light
// grey on black.
void plainScreen() {
  auto& con = platform::console();
  con.window(1, 1, 80, con.rows());
  con.textAttr(0x07);
  con.clearWindow();
  con.gotoXY(1, 1);
  con.setCursorShape(ui::NormalCursorShape());
}

}  // namespace

static void noteConfiguredOwnNames() {
  const auto& f = config::cfg.files;
  std::string macro(config::fieldText(f.macroFile));
  if (macro.empty()) macro = "QX.MAC";
  const std::size_t dot = macro.rfind('.');
  const std::size_t slash = macro.rfind('/');
  const std::string helpFile =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)
           ? macro
           : macro.substr(0, dot)) +
      ".MHF";
  std::vector<std::string> names = {std::string(config::fieldText(f.phoneFile)), macro, helpFile,
                                    std::string(config::fieldText(f.xlateFile))};
  for (std::string& program : protocolProgramFileNames()) names.push_back(std::move(program));
  setConfiguredOwnNames(names);
}

int receiveCommand(int entry) {
  if (entry < 0 || entry >= kProtocolSlots) return 1;
  auto& cfg = config::cfg;
  noteConfiguredOwnNames();
  const config::ProtocolDef& row = cfg.protocols[entry];
  const std::string name(config::fieldText(row.name));
  const std::string command1(config::fieldText(row.receiveCmd1));
  const ProtocolKind kind = protocolKind(command1);
  ScreenState screen;

  std::string target(config::fieldText(cfg.files.downloadDir));
  if (!transferArgument().empty()) {
    target = transferArgument();
  } else if (row.promptFilename == 1) {
    target = completePath(target);
    if (!target.empty() && target.back() != '/') target += '/';
    target += defaultFileName();
    if (promptName(target, "Filename to receive") != 0) return 1;
  }

  core::YieldToExternal();
  target = completePath(target);
  bool ok = false;
  if (isBlockProtocol(kind)) {
    core::LogUsage(format(
        isXmodem(kind) ? "Receive file %s using %s protocol" : "Receive to %s using %s protocol",
        target, name));
    ok = runBlockTransfer(true, kind, target) == 0;
  } else if (kind == ProtocolKind::kZmodem) {
    core::LogUsage(format("Receive to %s using %s protocol", target, name));
    XferWindow& w = openTransferWindow();
    CommandLink cl;
    // The abort point: whatever abandons the transfer comes back here as a failure.
    try {
      setLineFraming(true);
      ok = zmodemEngines().receive(cl.link, w, target, zmodemOptionsFromConfig());
    } catch (const TransferAborted&) {
      w.cancelTransfer();
      ok = false;
    }
    setLineFraming(false);
  } else {
    plainScreen();
    core::LogUsage(format("Receive file(s) %s using %s protocol", target, name));
    ok = runPlainReceive(row, kind, target);
  }
  finishTransfer(xferWindow(), true, ok, "Error while receiving files, transfer terminated",
                 "File(s) received successfully");
  screen.restore();
  core::RestoreThreads();
  return ok ? 0 : 1;
}

// The names a send command sends, asked for here (unless a script gave them): 0 with names
// set, 1 when the user backed out. Several names are separated by blanks, a name with blanks
// goes between double quotes.
int sendNameList(const config::ProtocolDef& row, std::string& names) {
  if (!transferArgument().empty()) {
    names = transferArgument();
    return 0;
  }
  // The batch protocols collect their files in the "Send Batch" screen.
  const ProtocolKind kind = protocolKind(config::fieldText(row.sendCmd1));
  if (kind == ProtocolKind::kYmodem || kind == ProtocolKind::kYmodemG ||
      kind == ProtocolKind::kZmodem)
    return runBatchSendList(names) == 0 ? 0 : 1;
  return promptName(names, "Filename to send");
}

int sendCommand(int entry) {
  if (entry < 0 || entry >= kProtocolSlots) return 1;
  auto& cfg = config::cfg;
  const config::ProtocolDef& row = cfg.protocols[entry];
  const std::string name(config::fieldText(row.name));
  const ProtocolKind kind = protocolKind(config::fieldText(row.sendCmd1));
  ScreenState screen;

  std::string names(config::fieldText(cfg.files.uploadDir));
  if (!names.empty()) names = completePath(names) + "/";
  names += defaultFileName();
  if (sendNameList(row, names) != 0) return 1;
  if (names.size() > kNamesLimit) names.resize(kNamesLimit);

  core::YieldToExternal();
  bool ok = false;
  if (isBlockProtocol(kind)) {
    core::LogUsage(format(isXmodem(kind) ? "Send file %.80s using %s protocol"
                                         : "Send file(s) %.80s using %s protocol",
                          names, name));
    ok = runBlockTransfer(false, kind, names) == 0;
  } else if (kind == ProtocolKind::kZmodem) {
    names += ' ';
    core::LogUsage(format("Send file(s) %.80s using %s protocol", names, name));
    XferWindow& w = openTransferWindow();
    const std::vector<std::string> list = splitSendNames(names);
    CommandLink cl;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool isLast = i + 1 == list.size();
      // The abort point of one name: an abort ends the list with failure.
      bool aborted = false;
      try {
        setLineFraming(true);
        ok = zmodemEngines().send(cl.link, w, list[i], isLast, zmodemOptionsFromConfig());
      } catch (const TransferAborted&) {
        w.cancelTransfer();
        aborted = true;
      }
      setLineFraming(false);
      if (aborted || cl.escTaken || w.aborted() || !cl.link.carrier()) {
        ok = false;
        break;
      }
    }
  } else {
    plainScreen();
    core::LogUsage(format("Send file(s) %.80s using %s protocol", names, name));
    ok = runPlainSend(row, kind, names);
  }
  finishTransfer(xferWindow(), false, ok, "Error while sending files, transfer terminated",
                 "File(s) sent successfully");
  screen.restore();
  core::RestoreThreads();
  return ok ? 0 : 1;
}

namespace {

// The "Disk Status" box beside the receive menu.
bool openDiskStatus() {
  const auto& c = config::cfg.colours;
  if (!ui::OpenFrame(30, 2, 80, 15, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg,
                     "Disk Status", false))
    return false;
  const std::string cwd = currentDirectory();
  std::string download(config::fieldText(config::cfg.files.downloadDir));
  const std::string where = download.empty() ? cwd : completePath(download);
  // The "drive" is the mount point holding the directory.
  std::string drive = "/";
  for (const auto& m : platform::mountPoints()) {
    const std::string& d = m.dir;
    bool holds = d == "/" || where == d || where.rfind(d + "/", 0) == 0;
    if (holds && d.size() >= drive.size()) drive = d;
  }
  long long free = std::max<long long>(0, platform::freeSpace(where));
  auto& con = platform::console();
  con.gotoXY(1, 2);
  con.putText("  Drive " + drive + ": has " + ui::FormatThousands(free) + " bytes available");
  con.gotoXY(1, 4);
  con.putText("  Current directory   " + cwd.substr(0, 26));
  con.gotoXY(1, 5);
  con.putText("  Download directory  " + download.substr(0, 26));
  return true;
}

// One of the two protocol menus; gives the chosen row (0-based) or -1.
int chooseProtocol(const char* title, const char* help, bool withAscii, int maxRows) {
  auto& cfg = config::cfg;
  std::vector<ui::MenuItem> items;
  std::vector<int> entries;
  int initial = 1;
  for (int i = 0; i < kProtocolSlots; ++i) {
    const auto& p = cfg.protocols[i];
    const std::string name(config::fieldText(p.name));
    if (name.empty() || (!withAscii && name == "Ascii")) continue;
    const std::string label = "  " + name;
    std::size_t at = label.find(static_cast<char>(p.hotkey), 2);
    if (at == std::string::npos) {
      for (std::size_t k = 2; k < label.size() && at == std::string::npos; ++k)
        if (std::toupper(static_cast<unsigned char>(label[k])) == std::toupper(p.hotkey)) at = k;
    }
    int hotkeyPos = at == std::string::npos ? 0 : static_cast<int>(at) + 1;
    if (i + 1 == cfg.files.lastProtocol) initial = static_cast<int>(items.size()) + 1;
    items.emplace_back(label, 23, 0, 0, hotkeyPos, 'r');
    entries.push_back(i);
  }
  if (items.empty()) return -1;
  std::string helpLine = help;
  helpLine.resize(79, ' ');
  std::vector<std::string> helps(items.size(), helpLine);
  items.emplace_back(std::string(ui::kMenuEnd));

  ui::MenuOptions o = ui::MenuOptions::FromConfig();
  const int shown = std::min<int>(static_cast<int>(entries.size()), maxRows);
  o.left = 2;
  o.top = 2;
  o.right = 26;
  o.bottom = o.top + shown + 1;
  o.items = items;
  o.moveHelp = helps;
  o.editHelp = helps;
  o.rowCells = 23;
  // The frame puts its own blanks round the title: the padding of the name would not fit.
  std::string_view t = title;
  t.remove_prefix(std::min(t.find_first_not_of(' '), t.size()));
  t = t.substr(0, t.find_last_not_of(' ') + 1);
  o.title = std::string(t);
  o.initial = initial;
  int choice = ui::RunMenu(o);
  if (choice < 0 || choice >= static_cast<int>(entries.size())) return -1;
  cfg.files.lastProtocol = static_cast<std::int16_t>(entries[choice] + 1);
  return entries[choice];
}

}  // namespace

int receiveMenu() {
  defaultFileName() = guessFileNameFromScreen();
  bool box = openDiskStatus();
  int entry = chooseProtocol("      Receive File      ", kReceiveHelp, false, 18);
  if (box) ui::CloseFrame();
  return entry < 0 ? -1 : receiveCommand(entry);
}

int sendMenu() {
  int entry = chooseProtocol("       Send Files       ", kSendHelp, true, 15);
  return entry < 0 ? -1 : sendCommand(entry);
}

void endTransferForShutdown() {
  if (!gBlockTransferRunning) return;
  std::uint8_t seq[20];
  std::fill(seq, seq + 10, std::uint8_t{0x18});
  std::fill(seq + 10, seq + 20, std::uint8_t{0x08});
  comm::commPort().SendBlock(seq, sizeof seq);
  // Runs on the thread that ends the process: the window (whose calls poll the keyboard and
  // may unwind) is left to the transfer's own thread.
  core::LogUsage("ERROR!");
}

void install() {
  // The table with the definition files the user accepts, asked about now, before the session.
  settleProtocolTable();
  core::addShutdownStep(endTransferForShutdown);
  core::registerCommand("RECEIVE FILES", 0, [](std::string&) { receiveMenu(); });
  core::registerCommand("SEND FILES", 0, [](std::string&) { sendMenu(); });
  core::ReceiveWatcher autoReceive;
  autoReceive.each = [](std::uint8_t c) { autoReceiveScan(c); };
  autoReceive.plain = [](const std::uint8_t* bytes, std::size_t n) {
    runScanner().scanPlain(bytes, n);
  };
  autoReceive.room = [] { return runScanner().room(); };
  autoReceive.newRead = [] { runScanner().settingsChanged(); };
  autoReceive.quiet = [](const std::uint8_t* bytes, std::size_t n) {
    return runScanner().quiet(bytes, n);
  };
  autoReceive.run = [](const std::uint8_t* bytes, std::size_t n) { runScanner().run(bytes, n); };
  core::addReceiveWatcher(core::ReceiveWatch::AutoReceive, std::move(autoReceive));
}

}  // namespace xfer
