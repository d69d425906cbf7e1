// Every persistent setting of the program: the record that QX.CFG holds as seven fixed-size
// little-endian blocks, 9359 bytes in all.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace config {

static_assert(std::endian::native == std::endian::little,
              "QX.CFG is a little-endian memory image");

#pragma pack(push, 1)

// One row of the transfer protocol table.
struct ProtocolDef {
  char name[21];
  std::uint8_t hotkey;
  std::int16_t promptFilename;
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
  std::int16_t termFg, termBg, termMsgFg;
  std::int16_t menuFg, menuBg, menuHiFg;
  std::int16_t menuBorderFg, menuBorderBg;
  std::int16_t menuBarFg, menuBarBg;
  std::uint8_t reserved1[14];
  std::int16_t statusFg, statusBg;
  std::uint8_t reserved2[128];
};

// Block 3: screen and status line.
struct ScreenBlock {
  std::int16_t screenRows;
  std::int16_t statusClock;
  std::int16_t statusOnline;
  std::int16_t statusPort;
  std::int16_t terminalRows;
  std::int16_t extendedRows;
  std::int16_t statusLine;
};

// Block 4: port.
struct PortBlock {
  std::int16_t port;
  std::int16_t networkType;
  std::int32_t speed;
  std::int16_t lockedPort;
  std::int16_t dataBits;
  std::int16_t parity;
  std::int16_t stopBits;
  std::int16_t portAddress[8];
  std::int16_t portIrq[8];
  std::int16_t rtsCts;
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
  std::int16_t emulation;
  std::int16_t usageLog;
  char logFile[61];
  char captureFile[61];
  char scrollSaveFile[61];
  char phoneSaveFile[61];
  char dumpFile[61];
  std::int16_t echo;
  std::int16_t lineFeeds;
  std::int16_t xonXoff;
  std::int16_t biosVideo;
  std::int16_t scrollBack;
  std::int16_t connectTimeout;
  std::int16_t redialWait;
  std::int16_t reserved750;
  std::int16_t doorway;
  std::int16_t lastProtocol;
  std::int16_t underlineCursor;
  std::int16_t bsIsDel;
  std::int16_t reserved760;
  char quoteString[11];
  std::int16_t ignoreCarrier;
  std::int16_t reserved775;
  std::int16_t dialerOnStartup;
  std::int16_t music;
  std::int16_t connectPopup;
  std::int16_t dialPacing;
  std::int16_t quotePacing;
  std::int16_t macroPacing;
  std::int16_t zAutoDownload;
  std::int16_t zCrc32;
  std::int16_t zRenameFat;
  std::int16_t zRenameDup;
  char zRenameFormat[26];
  std::int16_t zResumeUploads;
  std::int16_t zResumeDownloads;
  std::int16_t asciiCharPacing;
  std::int16_t asciiLinePacing;
  std::int16_t asciiStripLf;
  std::int16_t asciiStripCr;
  std::int16_t asciiCrToCrLf;
  std::int16_t asciiLfToCrLf;
  std::int16_t asciiExpandBlank;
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
