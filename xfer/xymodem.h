// The Xmodem (checksum, CRC, 1K), Ymodem batch and Ymodem-G engine, both directions, over a
// Link. The block reader is a state machine fed byte by byte; the block 0 codec builds and reads
// Ymodem's file information block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xfer/link.h"

namespace xfer {

// The five block protocols, numbered as the commands know them.
enum class XyMode : int {
  kXmodemChecksum = 1,
  kXmodemCrc = 2,
  kXmodem1K = 3,
  kYmodem = 4,
  kYmodemG = 5,
};

// Line characters of the block protocols.
inline constexpr std::uint8_t kXySoh = 0x01;  // 128-byte block
inline constexpr std::uint8_t kXyStx = 0x02;  // 1024-byte block
inline constexpr std::uint8_t kXyEot = 0x04;
inline constexpr std::uint8_t kXyAck = 0x06;
inline constexpr std::uint8_t kXyNak = 0x15;
inline constexpr std::uint8_t kXyCan = 0x18;

// One block after its SOH or STX: number, complement, data and check, one byte at a time.
class XyBlockParser {
 public:
  enum class Step { kMore, kGood, kBadNumber, kBadCheck };

  // Starts a block with its header byte (SOH or STX); crc selects the two-byte CRC-16.
  void begin(std::uint8_t header, bool crc);
  // Takes the next byte of the block.
  Step feed(std::uint8_t b);
  // Takes up to n data bytes at once while the block is in its data; the count taken.
  std::size_t feedData(const std::uint8_t* p, std::size_t n);
  bool inData() const { return state_ == State::kData; }

  int number() const { return number_; }
  int length() const { return length_; }
  const std::uint8_t* data() const { return data_; }

 private:
  enum class State { kNumber, kComplement, kData, kCheckHigh, kCheckLow, kDone };
  Step check();

  State state_ = State::kDone;
  bool crc_ = false;
  int length_ = 128;
  int filled_ = 0;
  int number_ = 0;
  std::uint16_t received_ = 0;
  std::uint8_t data_[1024] = {};
};

// What a Ymodem block 0 says: the name, and the length, date and mode when it gives them.
struct YmodemHeader {
  std::string name;
  bool hasInfo = false;  // text followed the name's NUL
  long length = -1;      // -1 when not given
  long date = 0;         // seconds since 1970; 0 = none
  int mode = 0;          // Unix-style mode; 0 = none
};

// Reads block 0 (its data, length bytes). The name ends at the first NUL.
YmodemHeader parseYmodemHeader(const std::uint8_t* data, std::size_t length);
// Builds the 128 bytes of block 0 for a file: name, NUL, "length date mode" (mode 600), and the
// block counts in bytes 126 and 127 when byte 125 stays free. An empty name gives the all-zero
// block that ends a batch.
void buildYmodemHeader(const std::string& name, long length, long date, std::uint8_t out[128]);

// Receives with mode: for Xmodem target is the file to create, for Ymodem the directory the
// files go into (names from the remote side never leave it). No file that exists is replaced
// and no name qx reads as its own is created: Xmodem saves under renamePattern (the Zmodem
// receiver's rename pattern), Ymodem replaces the name's last character by a digit. 0 on
// success, 128 on failure.
int xyReceive(Link& link, TransferUi& ui, XyMode mode, const std::string& target,
              const std::string& renamePattern = "%f.%1e%n");

// Sends the files of list (names separated by blanks, a name with blanks in double quotes).
// 0 when every file was sent, non-zero when one could not be opened or the transfer failed.
int xySend(Link& link, TransferUi& ui, XyMode mode, const std::string& list);

}  // namespace xfer
