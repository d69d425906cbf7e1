/*
 * Loads, checks and saves the configuration record as a flat byte image of seven blocks. Loading
 * lays the file's bytes over a default record that setDefaults builds once. It then resets fields
 * cut by a short file and converts a record without the current marker from the older layout.
 * validateConfig then puts every unsound field of the field table back to its default before the
 * result becomes cfg. Notices from the last load are kept for loadNotices, and bytes beyond the
 * record stay in gTail and are written back after the blocks on save.
 */
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// Reads up to size bytes into data; returns the count read (short only at the end of the file
// or on an error).
std::size_t readUpTo(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, p + got, size - got);
    // A read interrupted by a signal is retried; a zero return (end of file) or any other error
    // ends the loop with what was read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// What a field may hold.
enum class Kind : std::uint8_t {
  kFlag,   // int16 0 or 1
  kRange,  // int16 lo..hi
  kSpeed,  // int32 above 0
  kName,   // text with its NUL and no control character (file names, the pipe address)
  kText,   // text with its NUL
  kRaw,    // anything (stored only)
};

// offset and size locate the field's bytes within the whole ConfigRecord, not within its block; lo
// and hi matter only for kRange.
struct Field {
  std::size_t offset, size;
  Kind kind;
  int lo = 0, hi = 0;
};

// Builds a Field from a member path, so each table entry follows the record's layout: if a
// member's type or position changes, its entry changes with it.
#define QX_FIELD(member, ...)                                                 \
  Field {                                                                     \
    offsetof(ConfigRecord, member), sizeof(ConfigRecord::member), __VA_ARGS__ \
  }

// Every field of blocks 2 to 6 with what it may hold; block 1, the reserved areas and the
// fields that are only carried along are not checked. The protocol records follow in code.
const std::vector<Field>& fieldTable() {
  static const std::vector<Field> table = [] {
    constexpr int kShortMax = 32767;
    std::vector<Field> t = {
        QX_FIELD(colours.termFg, Kind::kRange, 0, 15),
        QX_FIELD(colours.termBg, Kind::kRange, 0, 15),
        QX_FIELD(colours.termMsgFg, Kind::kRange, 0, 15),
        QX_FIELD(colours.menuFg, Kind::kRange, 0, 15),
        QX_FIELD(colours.menuBg, Kind::kRange, 0, 15),
        QX_FIELD(colours.menuHiFg, Kind::kRange, 0, 15),
        QX_FIELD(colours.menuBorderFg, Kind::kRange, 0, 15),
        QX_FIELD(colours.menuBorderBg, Kind::kRange, 0, 15),
        QX_FIELD(colours.menuBarFg, Kind::kRange, 0, 15),
        QX_FIELD(colours.menuBarBg, Kind::kRange, 0, 15),
        QX_FIELD(colours.statusFg, Kind::kRange, 0, 15),
        QX_FIELD(colours.statusBg, Kind::kRange, 0, 15),
        QX_FIELD(screen.screenRows, Kind::kRange, 0, 50),
        QX_FIELD(screen.statusClock, Kind::kFlag),
        QX_FIELD(screen.statusOnline, Kind::kFlag),
        QX_FIELD(screen.statusPort, Kind::kFlag),
        QX_FIELD(screen.terminalRows, Kind::kRange, 25, 50),
        QX_FIELD(screen.extendedRows, Kind::kRange, 0, 50),
        QX_FIELD(screen.statusLine, Kind::kFlag),
        QX_FIELD(port.port, Kind::kRange, 1, 9),
        QX_FIELD(port.speed, Kind::kSpeed),
        QX_FIELD(port.lockedPort, Kind::kFlag),
        QX_FIELD(port.dataBits, Kind::kRange, 7, 8),
        QX_FIELD(port.parity, Kind::kRange, 0, 2),
        QX_FIELD(port.stopBits, Kind::kRange, 1, 2),
        QX_FIELD(port.rtsCts, Kind::kFlag),
        QX_FIELD(port.pipeName, Kind::kName),
        QX_FIELD(files.editor, Kind::kName),
        QX_FIELD(files.phoneFile, Kind::kName),
        QX_FIELD(files.uploadDir, Kind::kName),
        QX_FIELD(files.downloadDir, Kind::kName),
        QX_FIELD(files.scriptPath, Kind::kName),
        QX_FIELD(files.macroFile, Kind::kName),
        QX_FIELD(files.xlateFile, Kind::kName),
        QX_FIELD(files.emulation, Kind::kRange, 0, 4),
        QX_FIELD(files.usageLog, Kind::kFlag),
        QX_FIELD(files.logFile, Kind::kName),
        QX_FIELD(files.captureFile, Kind::kName),
        QX_FIELD(files.scrollSaveFile, Kind::kName),
        QX_FIELD(files.phoneSaveFile, Kind::kName),
        QX_FIELD(files.dumpFile, Kind::kName),
        QX_FIELD(files.echo, Kind::kFlag),
        QX_FIELD(files.lineFeeds, Kind::kFlag),
        QX_FIELD(files.xonXoff, Kind::kFlag),
        QX_FIELD(files.scrollBack, Kind::kFlag),
        QX_FIELD(files.connectTimeout, Kind::kRange, 0, kShortMax),
        QX_FIELD(files.redialWait, Kind::kRange, 0, kShortMax),
        QX_FIELD(files.doorway, Kind::kFlag),
        QX_FIELD(files.lastProtocol, Kind::kRange, 1, 20),
        QX_FIELD(files.underlineCursor, Kind::kFlag),
        QX_FIELD(files.bsIsDel, Kind::kFlag),
        QX_FIELD(files.quoteString, Kind::kText),
        QX_FIELD(files.ignoreCarrier, Kind::kFlag),
        QX_FIELD(files.dialerOnStartup, Kind::kFlag),
        QX_FIELD(files.music, Kind::kFlag),
        QX_FIELD(files.connectPopup, Kind::kFlag),
        QX_FIELD(files.dialPacing, Kind::kRange, 0, kShortMax),
        QX_FIELD(files.quotePacing, Kind::kRange, 0, kShortMax),
        QX_FIELD(files.macroPacing, Kind::kRange, 0, kShortMax),
        QX_FIELD(files.zAutoDownload, Kind::kFlag),
        QX_FIELD(files.zCrc32, Kind::kFlag),
        QX_FIELD(files.zRenameFat, Kind::kFlag),
        QX_FIELD(files.zRenameDup, Kind::kFlag),
        QX_FIELD(files.zRenameFormat, Kind::kName),
        QX_FIELD(files.zResumeUploads, Kind::kFlag),
        QX_FIELD(files.zResumeDownloads, Kind::kRange, 0, 2),
        QX_FIELD(files.asciiCharPacing, Kind::kRange, 0, kShortMax),
        QX_FIELD(files.asciiLinePacing, Kind::kRange, 0, kShortMax),
        QX_FIELD(files.asciiStripLf, Kind::kFlag),
        QX_FIELD(files.asciiStripCr, Kind::kFlag),
        QX_FIELD(files.asciiCrToCrLf, Kind::kFlag),
        QX_FIELD(files.asciiLfToCrLf, Kind::kFlag),
        QX_FIELD(files.asciiExpandBlank, Kind::kFlag),
        QX_FIELD(modem.legacyInit, Kind::kText),
        QX_FIELD(modem.dialPrefix, Kind::kText),
        QX_FIELD(modem.dialSuffix, Kind::kText),
        QX_FIELD(modem.hangupCmd, Kind::kText),
        QX_FIELD(modem.connectMsg, Kind::kText),
        QX_FIELD(modem.failMsg, Kind::kRaw),  // four texts, checked one by one below
        QX_FIELD(modem.errorMsg, Kind::kText),
        QX_FIELD(modem.configMagic, Kind::kRaw),
        QX_FIELD(modem.modemInit, Kind::kText),
    };
    // The four fail messages are checked as separate 61-byte texts, each needing its own NUL,
    // while the table entry for the whole array only carries it.
    for (std::size_t i = 0; i < 4; ++i)
      t.push_back({offsetof(ConfigRecord, modem.failMsg) + i * 61, 61, Kind::kText});
    // Each of the 20 protocol records adds its name as text, promptFilename as a two-byte flag,
    // and five consecutive 61-byte texts starting at autoReceive.
    for (std::size_t i = 0; i < 20; ++i) {
      std::size_t at = offsetof(ConfigRecord, protocols) + i * sizeof(ProtocolDef);
      t.push_back({at + offsetof(ProtocolDef, name), sizeof(ProtocolDef::name), Kind::kText});
      t.push_back({at + offsetof(ProtocolDef, promptFilename), 2, Kind::kFlag});
      for (std::size_t f = 0; f < 5; ++f)
        t.push_back({at + offsetof(ProtocolDef, autoReceive) + f * 61, 61, Kind::kText});
    }
    return t;
  }();
  return table;
}

#undef QX_FIELD

bool fieldSound(const unsigned char* p, const Field& f) {
  switch (f.kind) {
    case Kind::kFlag:
    case Kind::kRange: {
      // Two bytes in little-endian order, sign-extended through int16_t: the bytes 0x10 0x00 give
      // 16, outside a 0..15 colour range, and 0xFF 0xFF give -1, which fails every flag.
      int v = static_cast<std::int16_t>(p[0] | p[1] << 8);
      return f.kind == Kind::kFlag ? (v == 0 || v == 1) : (v >= f.lo && v <= f.hi);
    }
    case Kind::kSpeed:
      // Four little-endian bytes read as a signed 32-bit value, so a speed with the top bit set
      // counts as negative and fails like 0.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
                                       static_cast<std::uint32_t>(p[3]) << 24) > 0;
    case Kind::kName:
    case Kind::kText: {
      // The text must end within its field; for a name, every byte before the NUL must also be
      // free of control bytes (below 0x20, or 0x7F).
      const void* nul = std::memchr(p, 0, f.size);
      if (!nul) return false;
      if (f.kind == Kind::kText) return true;
      for (const unsigned char* c = p; c != nul; ++c)
        if (*c < 0x20 || *c == 0x7F) return false;
      return true;
    }
    case Kind::kRaw:
      return true;
  }
  return true;
}

const ConfigRecord& defaultRecord() {
  static const ConfigRecord d = [] {
    ConfigRecord r;
    setDefaults(r);
    return r;
  }();
  return d;
}

// Copies the field's bytes from the default record, so a reset field holds exactly what
// setDefaults gives it.
void resetField(ConfigRecord& r, const Field& f) {
  std::memcpy(reinterpret_cast<unsigned char*>(&r) + f.offset,
              reinterpret_cast<const unsigned char*>(&defaultRecord()) + f.offset, f.size);
}

std::vector<std::string> gNotices;
std::string gTail;  // what a longer file held after the record

// A record without the current marker has the older layout, whose init string lived in
// legacyInit.
void convertOlderLayout(ConfigRecord& r) {
  // A mismatch in the field's bytes counts as the older layout: the marker is written and the
  // older init string is copied into modemInit, while legacyInit keeps its value.
  if (std::strncmp(r.modem.configMagic, kConfigMagic, sizeof r.modem.configMagic) == 0) return;
  setFieldText(r.modem.configMagic, kConfigMagic);
  setFieldText(r.modem.modemInit, fieldText(r.modem.legacyInit));
}

// The colours of one scheme, in the order of the scheme table.
struct Scheme {
  std::int16_t termFg, termBg, termMsgFg, menuFg, menuBg, menuHiFg;
  std::int16_t menuBorderFg, menuBorderBg, menuBarFg, menuBarBg, statusFg, statusBg;
};

// Row n - 1 serves applyColorScheme(n); each row holds the twelve colours in the order of Scheme's
// members, all within the 0..15 range that the field table checks.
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
  // A directory with the configuration file's name counts as absent, the same test that loadConfig
  // makes after opening.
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
  // On -1 neither cfg, gTail nor the notices change, and done is not set.
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // The file's bytes over the defaults: whatever it does not hold keeps its first-run value
  // (the user's colours and modem strings are never left zero).
  ConfigRecord r = defaultRecord();
  // The file overwrites only as many leading bytes as it holds, so a 100-byte file changes only
  // the first 100 bytes of the defaults.
  std::size_t got = readUpTo(fd, &r, sizeof r);
  std::string tail;
  // Only a complete record can have a tail; it is read in 4096-byte pieces until a short piece
  // marks the end of the file or an error.
  if (got == sizeof r) {
    char buffer[4096];
    std::size_t n;
    while ((n = readUpTo(fd, buffer, sizeof buffer)) > 0) {
      tail.append(buffer, n);
      if (n < sizeof buffer) break;
    }
  }
  ::close(fd);
  // Notices are rebuilt on every load that opens the file, so loadNotices reports only the latest
  // one.
  gNotices.clear();
  // Example: with 100 bytes read, a 4-byte field at offset 98 has two bytes from the file and two
  // from the defaults, so it is reset as a whole; fields at 100 or later already hold defaults.
  if (got < sizeof r) {
    // A field cut by the end of the file takes its default as a whole.
    for (const Field& f : fieldTable())
      if (f.offset < got && f.offset + f.size > got) resetField(r, f);
    // Without its marker the file reads as the older layout, unless the marker is missing
    // only because the file ends before it.
    if (got >= offsetof(ConfigRecord, modem.configMagic) + sizeof r.modem.configMagic)
      convertOlderLayout(r);
    gNotices.push_back("QX.CFG is " + std::to_string(got) + " bytes long instead of " +
                       std::to_string(sizeof r) +
                       ": the settings it lacks take their first-run values");
  } else {
    convertOlderLayout(r);
  }
  if (!tail.empty())
    gNotices.push_back("QX.CFG is " + std::to_string(tail.size()) +
                       " bytes longer than a configuration: they are kept as they are");
  // Validation runs after the layout conversion, so a carried-over modemInit is checked too.
  int reset = validateConfig(r);
  if (reset > 0)
    gNotices.push_back("QX.CFG: " + std::to_string(reset) +
                       (reset == 1 ? " setting was" : " settings were") +
                       " out of range and reset to the default");
  // cfg and gTail change only here, after every check.
  cfg = r;
  gTail = std::move(tail);
  if (done) *done = 1;
  return 0;
}

int validateConfig(ConfigRecord& r) {
  int reset = 0;
  // Every table field is checked by its kind, and an unsound one takes its default bytes and is
  // counted, so the return is the number of fields reset (0 for a sound record).
  const auto* p = reinterpret_cast<const unsigned char*>(&r);
  for (const Field& f : fieldTable()) {
    if (fieldSound(p + f.offset, f)) continue;
    resetField(r, f);
    ++reset;
  }
  return reset;
}

const std::vector<std::string>& loadNotices() {
  return gNotices;
}

SaveStatus writeConfigFile() {
  // The marker goes into cfg itself before the copy, so the running record and the file both carry
  // it from now on.
  setFieldText(cfg.modem.configMagic, kConfigMagic);
  // The file keeps its own values of what the command line changed for this run.
  ConfigRecord kept = cfg;
  withoutRunOptions(kept);
  std::string image;
  image.reserve(kConfigFileSize);
  // The image is the seven blocks in blocksOf order, followed by the tail kept from the last load.
  for (const Block& b : blocksOf(kept)) image.append(static_cast<const char*>(b.data), b.size);
  image += gTail;
  const std::string path = platform::resolveName("", kConfigFileName);
  platform::WriteResult w = platform::writeFileAtomic(path, image);
  if (!w.ok()) {
    std::string shown = path;
    // A relative path is shown with the current directory in front; if getcwd fails, the path is
    // shown as given.
    if (!shown.empty() && shown[0] != '/') {
      char here[4096];
      if (::getcwd(here, sizeof here)) shown = std::string(here) + "/" + shown;
    }
    // lastSaveError is set for a failure at any stage.
    lastSaveError = "cannot save " + shown + ": " + std::strerror(w.error);
  }
  // A create failure is handed back to the caller, while a failure while writing makes saveConfig
  // end the process.
  switch (w.stage) {
    case platform::WriteStage::kNone:
      return SaveStatus::kOk;
    case platform::WriteStage::kCreate:
      return SaveStatus::kCannotCreate;
    case platform::WriteStage::kWrite:
      break;
  }
  return SaveStatus::kWriteError;
}

int saveConfig(int* done) {
  // In seamless mode nothing is written, and the save still reports success.
  if (!seamlessMode) {
    switch (writeConfigFile()) {
      case SaveStatus::kOk:
        break;
      case SaveStatus::kCannotCreate:
        return -1;
      case SaveStatus::kWriteError: {
        // The hook, when one is set, sees the message first; the message then goes to stderr and
        // the process exits with status 1, so this case never returns.
        std::function<void(const std::string&)> fail = saveFailureHook;
        if (fail) fail(lastSaveError);
        std::fprintf(stderr, "qx: %s\n", lastSaveError.c_str());
        std::exit(1);
      }
    }
  }
  if (done) *done = 1;
  return 0;
}

void applyColorScheme(ConfigRecord& r, int n) {
  // Numbers outside 1..4 leave the colours unchanged.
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

void applyColorScheme(int n) {
  applyColorScheme(cfg, n);
}

void setDefaults(ConfigRecord& r) {
  // Starts from a value-initialised record, so a field not set below keeps what ConfigRecord{}
  // gives it.
  r = ConfigRecord{};

  // An 80 x 25 colour text screen with the cursor at the top left.
  r.screenInfo = ScreenInfo{1, 1, 80, 25, 0x07, 0x07, 3, 25, 80, 1, 1};

  applyColorScheme(r, 1);

  // The numeric values set from here on lie within the ranges the field table gives them.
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
  // Eight int16 entries each, copied whole into portAddress and portIrq.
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
  // Written in the caret convention, where ^~ is a half-second pause and ^M a CR.
  setFieldText(m.hangupCmd, "^~^~+++^~^~^~ATH0^M");
  setFieldText(m.connectMsg, "CONNECT");
  setFieldText(m.failMsg[0], "BUSY");
  setFieldText(m.failMsg[1], "NO DIAL TONE");
  setFieldText(m.failMsg[2], "VOICE");
  setFieldText(m.failMsg[3], "NO CARRIER");
  setFieldText(m.errorMsg, "ERROR");
  setFieldText(m.configMagic, kConfigMagic);
  setFieldText(m.modemInit, "ATZ^M");

  // promptFilename is a checked flag, and 1 is set in every protocol record.
  for (ProtocolDef& d : r.protocols) d.promptFilename = 1;
}

}  // namespace config
