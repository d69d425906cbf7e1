// The Zmodem framing layer: headers (hex, binary CRC-16, binary CRC-32), data subpackets with
// their frame ends, the ZDLE escapes, the timed byte reader, cancel and attention sequences.
// The receiver and the sender are written entirely on top of ZmodemSession.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "xfer/link.h"

namespace xfer {

// Frame types as sent in the type byte.
enum ZFrameType : int {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
};

// Result codes of the read operations besides frame types and data bytes.
inline constexpr int ERROR = -1;
inline constexpr int TIMEOUT = -2;
inline constexpr int RCDO = -3;
inline constexpr int GOTCAN = 0x110;
inline constexpr int GOTCRCE = 0x168;
inline constexpr int GOTCRCG = 0x169;
inline constexpr int GOTCRCQ = 0x16A;
inline constexpr int GOTCRCW = 0x16B;

// Special bytes.
inline constexpr std::uint8_t ZPAD = '*';
inline constexpr std::uint8_t ZDLE = 0x18;
inline constexpr std::uint8_t CAN = 0x18;
inline constexpr std::uint8_t XON = 0x11;
inline constexpr std::uint8_t XOFF = 0x13;
inline constexpr std::uint8_t DLE = 0x10;
inline constexpr std::uint8_t BS = 0x08;

// Frame ends of data subpackets, as sent after ZDLE.
inline constexpr std::uint8_t ZCRCE = 'h';
inline constexpr std::uint8_t ZCRCG = 'i';
inline constexpr std::uint8_t ZCRCQ = 'j';
inline constexpr std::uint8_t ZCRCW = 'k';

// Header byte indexes: positions are ZP0 (least significant) .. ZP3, flags ZF0 .. ZF3.
inline constexpr int ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;
inline constexpr int ZF0 = 3, ZF1 = 2, ZF2 = 1, ZF3 = 0;

// ZRINIT capability bits in ZF0, and the ZFILE resume option.
inline constexpr std::uint8_t CANFDX = 0x01;
inline constexpr std::uint8_t CANOVIO = 0x02;
inline constexpr std::uint8_t CANBRK = 0x04;
inline constexpr std::uint8_t CANFC32 = 0x20;
inline constexpr std::uint8_t ESCCTL = 0x40;
inline constexpr std::uint8_t ZCRESUM = 3;

// Settings of one Zmodem transfer, filled from the configuration by the transfer command
// (see zmodemOptionsFromConfig) and set directly by tests.
struct ZmodemOptions {
  long speed = 38400;                     // line speed in bits per second
  bool crc32 = true;                      // advertise / use CRC-32
  bool renameFat = false;                 // shorten names to 8.3 on volumes without long names
  bool renameDup = false;                 // rename a download whose name is taken
  std::string renameFormat = "%f.%1e%n";  // the pattern for renamed downloads
  int resumeDownloads = 2;                // 0 off, 1 on, 2 ask
  bool resumeUploads = false;             // offer ZCRESUM with every upload
  bool escapeControls = false;            // escape every control character (and ask the peer to)
  int pauseMs = 500;                      // the pause after binary headers and acknowledged blocks
};

// One transfer's worth of engine state and the framing operations on it.
class ZmodemSession {
 public:
  ZmodemSession(Link& link, TransferUi& ui);

  // Framing operations.
  int zReadByte(int tenths);
  int zReadByte() { return zReadByte(rxTimeout); }
  int zReadByte7();
  int zReadEscaped();
  int zReadHexByte();
  int zGetHeader(std::uint8_t header[4]);
  int zReceiveData(std::uint8_t* buffer, int capacity);
  void zSetPosition(std::uint32_t value);
  void zSendHexHeader(int type, const std::uint8_t header[4]);
  void zSendBinHeader(int type, const std::uint8_t header[4]);
  void zSendEscapedByte(std::uint8_t b);
  void zSendData(const std::uint8_t* buffer, int length, std::uint8_t frameEnd);
  void zSendAttn(const std::string& s);
  void zSendCancel();

  // Counts an error for the window and shows it with text.
  void countError(const std::string& text);
  // The ESC and carrier poll of the byte reader; throws TransferAborted.
  void poll();
  // The abort path's tail: shows why, sends ten CAN and ten BS, and drains the line.
  void abortTransfer(const TransferAborted& why);
  // Pushes queued output and waits the configured pause.
  void pause();
  // Pushes queued output.
  void flushOut();

  Link& link;
  TransferUi& ui;
  ZmodemOptions options;

  int rxTimeout = 100;
  long speed = 38400;
  bool crc32 = false;
  // The sender's CRC-32, once negotiated with the receiver's ZRINIT: its binary headers and data
  // subpackets keep the CRC-32 form although every header read clears crc32. (Data subpackets
  // under CRC-16 with its zero start cannot show a lost ZDLE before a frame end: two good
  // subpackets run together still check as one, and a receiver with a large buffer takes the
  // frame end and check bytes of the first as data.)
  bool keepCrc32 = false;
  int rxFrameInd = 0;
  int rxType = 0;
  std::uint8_t rxHeader[4] = {};
  std::uint8_t txHeader[4] = {};
  std::uint32_t rxPos = 0;
  int rxCount = 0;
  int errorCount = 0;
  std::uint8_t lastSent = 0;
  bool escapeAll = false;
  std::string attn;
  std::uint8_t rxBuffer[1024] = {};
  std::uint8_t txBuffer[1024] = {};

  // The file of the engine; closed on every path out of it, the abort path included. While open
  // it is among the files a run ending at once still flushes.
  struct FileCloser {
    void operator()(std::FILE* f) const;
  };
  std::unique_ptr<std::FILE, FileCloser> file;
  // Takes f (may be null) as the engine's file, with a buffer large enough that a transfer
  // reads or writes it in few large pieces.
  void adoptFile(std::FILE* f);
  // Flushes and closes the file; false when either fails (a full disk shows here last).
  bool closeFile();

 private:
  int readHexHeader(std::uint8_t header[4]);
  int readBinHeader(std::uint8_t header[4], bool crc32Form);
  bool mustEscape(std::uint8_t b) const;
  void escapeInto(std::string& out, std::uint8_t b);

  const bool* plainTable();
  static const bool* runStopTable();

  std::string work_;
  bool plain_[256] = {};
  int plainFor_ = -1;  // the escapeAll setting plain_ was built for
};

}  // namespace xfer
