#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

namespace config {

namespace {

// One block of the file: where it lives in the record and how big it is.
struct Block {
  void* data;
  std::size_t size;
};

// The seven blocks in file order.
std::array<Block, 7> blocksOf(ConfigRecord& r) {
  return {{{&r.screenInfo, sizeof r.screenInfo},
           {&r.colours, sizeof r.colours},
           {&r.screen, sizeof r.screen},
           {&r.port, sizeof r.port},
           {&r.files, sizeof r.files},
           {&r.modem, sizeof r.modem},
           {&r.protocols, sizeof r.protocols}}};
}

// Reads up to size bytes straight into data; returns the count read (short only at the end of
// the file or on an error).
std::size_t readBlock(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, p + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// A record without the current marker has the older layout, whose init string lived in
// legacyInit.
void convertOlderLayout(ConfigRecord& r) {
  if (std::strncmp(r.modem.configMagic, kConfigMagic, sizeof r.modem.configMagic) == 0) return;
  setFieldText(r.modem.configMagic, kConfigMagic);
  setFieldText(r.modem.modemInit, fieldText(r.modem.legacyInit));
}

// The colours of one scheme, in the order of the scheme table.
struct Scheme {
  std::int16_t termFg, termBg, termMsgFg, menuFg, menuBg, menuHiFg;
  std::int16_t menuBorderFg, menuBorderBg, menuBarFg, menuBarBg, statusFg, statusBg;
};

constexpr Scheme kSchemes[4] = {
    {7, 0, 15, 15, 7, 14, 15, 7, 14, 3, 0, 3},   // Cool Cyan
    {7, 0, 15, 7, 0, 15, 15, 0, 0, 7, 0, 7},     // Moronic Monochrome
    {7, 0, 15, 1, 7, 15, 15, 7, 15, 1, 14, 1},   // Big Blue
    {7, 0, 15, 14, 2, 10, 12, 2, 15, 5, 12, 0},  // Neat-o Neon
};

}  // namespace

bool configFileExists() {
  struct stat st;
  std::string name = platform::resolveName("", kConfigFileName);
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int loadConfig(int* done) {
  if (seamlessMode) {
    // The record came with the restart state; the caller still learns that the load is over.
    if (done) *done = 1;
    return 0;
  }
  std::string name = platform::resolveName("", kConfigFileName);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  for (const Block& b : blocksOf(cfg))
    if (readBlock(fd, b.data, b.size) < b.size) break;  // the rest keeps its values
  convertOlderLayout(cfg);
  ::close(fd);
  if (done) *done = 1;
  return 0;
}

SaveStatus writeConfigFile() {
  setFieldText(cfg.modem.configMagic, kConfigMagic);
  std::string image;
  image.reserve(kConfigFileSize);
  for (const Block& b : blocksOf(cfg)) image.append(static_cast<const char*>(b.data), b.size);
  platform::WriteResult w =
      platform::writeFileAtomic(platform::resolveName("", kConfigFileName), image);
  switch (w.stage) {
    case platform::WriteStage::kNone: return SaveStatus::kOk;
    case platform::WriteStage::kCreate: return SaveStatus::kCannotCreate;
    case platform::WriteStage::kWrite: break;
  }
  return SaveStatus::kWriteError;
}

int saveConfig(int* done) {
  if (!seamlessMode) {
    switch (writeConfigFile()) {
      case SaveStatus::kOk: break;
      case SaveStatus::kCannotCreate: return -1;
      case SaveStatus::kWriteError: std::exit(1);
    }
  }
  if (done) *done = 1;
  return 0;
}

void applyColorScheme(ConfigRecord& r, int n) {
  if (n < 1 || n > 4) return;
  const Scheme& s = kSchemes[n - 1];
  ColourBlock& c = r.colours;
  c.termFg = s.termFg;
  c.termBg = s.termBg;
  c.termMsgFg = s.termMsgFg;
  c.menuFg = s.menuFg;
  c.menuBg = s.menuBg;
  c.menuHiFg = s.menuHiFg;
  c.menuBorderFg = s.menuBorderFg;
  c.menuBorderBg = s.menuBorderBg;
  c.menuBarFg = s.menuBarFg;
  c.menuBarBg = s.menuBarBg;
  c.statusFg = s.statusFg;
  c.statusBg = s.statusBg;
}

void applyColorScheme(int n) { applyColorScheme(cfg, n); }

void setDefaults(ConfigRecord& r) {
  r = ConfigRecord{};

  // An 80 x 25 colour text screen with the cursor at the top left.
  r.screenInfo = ScreenInfo{1, 1, 80, 25, 0x07, 0x07, 3, 25, 80, 1, 1};

  applyColorScheme(r, 1);

  ScreenBlock& s = r.screen;
  s.screenRows = 25;
  s.statusClock = 1;
  s.statusOnline = 1;
  s.statusPort = 1;
  s.terminalRows = 25;
  s.extendedRows = 0;
  s.statusLine = 1;

  PortBlock& p = r.port;
  p.port = 1;
  p.speed = 2400;
  p.lockedPort = 0;
  p.dataBits = 8;
  p.parity = 0;
  p.stopBits = 1;
  const std::int16_t addresses[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0, 0, 0, 0};
  const std::int16_t irqs[8] = {4, 3, 4, 3, 4, 4, 4, 4};
  std::memcpy(p.portAddress, addresses, sizeof addresses);
  std::memcpy(p.portIrq, irqs, sizeof irqs);
  p.rtsCts = 1;

  FileBlock& f = r.files;
  setFieldText(f.editor, "E");
  setFieldText(f.phoneFile, "QXFON");
  setFieldText(f.macroFile, "QX.MAC");
  setFieldText(f.xlateFile, "QX.XLT");
  f.emulation = 1;
  f.usageLog = 0;
  setFieldText(f.logFile, "QXUSE.LOG");
  setFieldText(f.captureFile, "CAPTURE.FIL");
  setFieldText(f.scrollSaveFile, "SCROLL.SAV");
  setFieldText(f.phoneSaveFile, "PHONE.SAV");
  setFieldText(f.dumpFile, "DUMP.SCR");
  f.scrollBack = 1;
  f.connectTimeout = 45;
  f.redialWait = 5;
  f.lastProtocol = 1;
  f.underlineCursor = 1;
  setFieldText(f.quoteString, ">");
  f.reserved775 = 1;
  f.music = 1;
  f.dialPacing = 40;
  f.quotePacing = 1;
  f.macroPacing = 0;
  f.zAutoDownload = 1;
  f.zCrc32 = 1;
  f.zRenameFat = 1;
  f.zRenameDup = 1;
  setFieldText(f.zRenameFormat, "%f.%1e%n");
  f.zResumeUploads = 0;
  f.zResumeDownloads = 2;
  f.asciiCharPacing = 20;
  f.asciiLinePacing = 25;
  f.asciiStripLf = 1;
  f.asciiExpandBlank = 1;

  ModemBlock& m = r.modem;
  setFieldText(m.dialPrefix, "ATDT");
  setFieldText(m.dialSuffix, "^M");
  setFieldText(m.hangupCmd, "^~^~+++^~^~^~ATH0^M");
  setFieldText(m.connectMsg, "CONNECT");
  setFieldText(m.failMsg[0], "BUSY");
  setFieldText(m.failMsg[1], "NO DIAL TONE");
  setFieldText(m.failMsg[2], "VOICE");
  setFieldText(m.failMsg[3], "NO CARRIER");
  setFieldText(m.errorMsg, "ERROR");
  setFieldText(m.configMagic, kConfigMagic);
  setFieldText(m.modemInit, "ATZ^M");

  for (ProtocolDef& d : r.protocols) d.promptFilename = 1;
}

}  // namespace config
