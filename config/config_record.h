// Every persistent setting of the program: the record that QX.CFG holds as seven fixed-size
// little-endian blocks, 9359 bytes in all.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace config {

static_assert(std::endian::native == std::endian::little, "QX.CFG is a little-endian memory image");

// A little-endian integer stored as bytes: the record's fields keep the file's layout (no
// padding, any alignment), and reading or writing one is always an aligned byte access, so a
// reference or pointer to a field is as good as any other.
template <typename T>
class LittleEndian {
 public:
  LittleEndian() = default;
  constexpr LittleEndian(T v) { set(v); }  // NOLINT: converts like the integer it holds
  constexpr operator T() const {           // NOLINT
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (U(bytes_[i]) << (8 * i)));
    return static_cast<T>(u);
  }
  constexpr LittleEndian& operator=(T v) {
    set(v);
    return *this;
  }
  constexpr T value() const { return *this; }

 private:
  constexpr void set(T v) {
    auto u = static_cast<std::make_unsigned_t<T>>(v);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes_[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  std::uint8_t bytes_[sizeof(T)];
};

// The field types of the record.
using i16 = LittleEndian<std::int16_t>;
using i32 = LittleEndian<std::int32_t>;
static_assert(sizeof(i16) == 2 && alignof(i16) == 1 && std::is_trivially_copyable_v<i16>);
static_assert(sizeof(i32) == 4 && alignof(i32) == 1 && std::is_trivially_copyable_v<i32>);

#pragma pack(push, 1)

// One row of the transfer protocol table.
struct ProtocolDef {
  char name[21];
  std::uint8_t hotkey;
  i16 promptFilename;
  char autoReceive[61];
  char receiveCmd1[61];
  char receiveCmd2[61];
  char sendCmd1[61];
  char sendCmd2[61];
};

// Block 1: console geometry captured at first run.
struct ScreenInfo {
  std::uint8_t winLeft, winTop, winRight, winBottom;
  std::uint8_t curAttr, normAttr, videoMode;
  std::uint8_t screenHeight, screenWidth;
  std::uint8_t curX, curY;
};

// Block 2: colours.
struct ColourBlock {
  i16 termFg, termBg, termMsgFg;
  i16 menuFg, menuBg, menuHiFg;
  i16 menuBorderFg, menuBorderBg;
  i16 menuBarFg, menuBarBg;
  std::uint8_t reserved1[14];
  i16 statusFg, statusBg;
  std::uint8_t reserved2[128];
};

// Block 3: screen and status line.
struct ScreenBlock {
  i16 screenRows;
  i16 statusClock;
  i16 statusOnline;
  i16 statusPort;
  i16 terminalRows;
  i16 extendedRows;
  i16 statusLine;
};

// Block 4: port.
struct PortBlock {
  i16 port;
  i16 networkType;
  i32 speed;
  i16 lockedPort;
  i16 dataBits;
  i16 parity;
  i16 stopBits;
  i16 portAddress[8];
  i16 portIrq[8];
  i16 rtsCts;
  char pipeName[128];
};

// Block 5: files, terminal, dialer, transfer and ASCII settings.
struct FileBlock {
  char editor[61];
  char phoneFile[61];
  char uploadDir[61];
  char downloadDir[61];
  char scriptPath[61];
  char macroFile[61];
  char xlateFile[61];
  i16 emulation;
  i16 usageLog;
  char logFile[61];
  char captureFile[61];
  char scrollSaveFile[61];
  char phoneSaveFile[61];
  char dumpFile[61];
  i16 echo;
  i16 lineFeeds;
  i16 xonXoff;
  i16 biosVideo;
  i16 scrollBack;
  i16 connectTimeout;
  i16 redialWait;
  i16 reserved750;
  i16 doorway;
  i16 lastProtocol;
  i16 underlineCursor;
  i16 bsIsDel;
  i16 reserved760;
  char quoteString[11];
  i16 ignoreCarrier;
  i16 reserved775;
  i16 dialerOnStartup;
  i16 music;
  i16 connectPopup;
  i16 dialPacing;
  i16 quotePacing;
  i16 macroPacing;
  i16 zAutoDownload;
  i16 zCrc32;
  i16 zRenameFat;
  i16 zRenameDup;
  char zRenameFormat[26];
  i16 zResumeUploads;
  i16 zResumeDownloads;
  i16 asciiCharPacing;
  i16 asciiLinePacing;
  i16 asciiStripLf;
  i16 asciiStripCr;
  i16 asciiCrToCrLf;
  i16 asciiLfToCrLf;
  i16 asciiExpandBlank;
  std::uint8_t reserved841[442];
};

// Block 6: modem command and response strings, the layout marker and the init string.
struct ModemBlock {
  char legacyInit[61];
  char dialPrefix[61];
  char dialSuffix[61];
  char hangupCmd[61];
  char connectMsg[61];
  char failMsg[4][61];
  char errorMsg[61];
  char configMagic[5];
  char modemInit[512];
};

// The whole record, blocks back to back as in the file. The fields are reached by name through
// the block members (cfg.port.speed, cfg.files.downloadDir, ...).
struct ConfigRecord {
  ScreenInfo screenInfo;
  ColourBlock colours;
  ScreenBlock screen;
  PortBlock port;
  FileBlock files;
  ModemBlock modem;
  ProtocolDef protocols[20];
};

#pragma pack(pop)

static_assert(sizeof(ProtocolDef) == 329);
static_assert(offsetof(ProtocolDef, promptFilename) == 22);
static_assert(offsetof(ProtocolDef, autoReceive) == 24);
static_assert(offsetof(ProtocolDef, sendCmd2) == 268);
static_assert(sizeof(ScreenInfo) == 11);
static_assert(sizeof(ColourBlock) == 166);
static_assert(offsetof(ColourBlock, statusFg) == 34);
static_assert(offsetof(ColourBlock, reserved2) == 38);
static_assert(sizeof(ScreenBlock) == 14);
static_assert(sizeof(PortBlock) == 178);
static_assert(offsetof(PortBlock, speed) == 4);
static_assert(offsetof(PortBlock, portAddress) == 16);
static_assert(offsetof(PortBlock, portIrq) == 32);
static_assert(offsetof(PortBlock, rtsCts) == 48);
static_assert(offsetof(PortBlock, pipeName) == 50);
static_assert(sizeof(FileBlock) == 1283);
static_assert(offsetof(FileBlock, emulation) == 427);
static_assert(offsetof(FileBlock, logFile) == 431);
static_assert(offsetof(FileBlock, dumpFile) == 675);
static_assert(offsetof(FileBlock, echo) == 736);
static_assert(offsetof(FileBlock, doorway) == 752);
static_assert(offsetof(FileBlock, quoteString) == 762);
static_assert(offsetof(FileBlock, ignoreCarrier) == 773);
static_assert(offsetof(FileBlock, dialPacing) == 783);
static_assert(offsetof(FileBlock, zRenameFormat) == 797);
static_assert(offsetof(FileBlock, zResumeUploads) == 823);
static_assert(offsetof(FileBlock, asciiExpandBlank) == 839);
static_assert(offsetof(FileBlock, reserved841) == 841);
static_assert(sizeof(ModemBlock) == 1127);
static_assert(offsetof(ModemBlock, failMsg) == 305);
static_assert(offsetof(ModemBlock, errorMsg) == 549);
static_assert(offsetof(ModemBlock, configMagic) == 610);
static_assert(offsetof(ModemBlock, modemInit) == 615);
static_assert(offsetof(ConfigRecord, colours) == 11);
static_assert(offsetof(ConfigRecord, screen) == 177);
static_assert(offsetof(ConfigRecord, port) == 191);
static_assert(offsetof(ConfigRecord, files) == 369);
static_assert(offsetof(ConfigRecord, modem) == 1652);
static_assert(offsetof(ConfigRecord, protocols) == 2779);
static_assert(sizeof(ConfigRecord) == 9359);

// The one configuration record of the run (all zero before the first load).
inline ConfigRecord cfg{};

}  // namespace config
