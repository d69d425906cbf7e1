// The plain-text transfers: the ASCII download (what arrives goes into a file until a key or ^Z),
// the ASCII upload (a text file typed to the remote side with line-end conversion and pacing)
// and the message upload (typed at a fixed pace, wrapped for line-oriented message editors).
// The conversions are byte-at-a-time encoders; the transfers drive them over an AsciiLine with
// every wait on the program's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xfer {

// The ASCII upload's settings (the configuration's ascii* fields).
struct AsciiSettings {
  int charPacing = 20;  // ms after each character
  int linePacing = 25;  // ms after each line end
  bool stripLf = true;
  bool stripCr = false;
  bool crToCrLf = false;
  bool lfToCrLf = false;
  bool expandBlank = true;  // a blank for an empty line
  static AsciiSettings FromConfig();
};

// One byte for the line and the wait after it, in ms.
struct PacedByte {
  std::uint8_t byte;
  int waitMs;
  bool operator==(const PacedByte&) const = default;
};

// The ASCII upload's conversion: each byte of the file in, the bytes to send out.
class AsciiUploadEncoder {
 public:
  explicit AsciiUploadEncoder(const AsciiSettings& s) : s_(s) {}
  void feed(std::uint8_t c, std::vector<PacedByte>& out);

 private:
  void blankForEmptyLine(std::vector<PacedByte>& out);
  AsciiSettings s_;
  bool atLineStart_ = true;
};

// The message upload's wrapping: the 70th byte counted since the last CR is preceded by '-' and
// CR; a line of two bytes or less gets a blank before its CR; 0x0B is counted but not sent.
// Its bytes carry no wait: the upload waits kPacingMs after each byte of the file.
class MessageEncoder {
 public:
  static constexpr int kPacingMs = 20;
  void feed(std::uint8_t c, std::vector<PacedByte>& out);

 private:
  int count_ = 0;
};

// The line as the plain transfers use it: bytes out one at a time, received bytes counted and
// taken.
class AsciiLine {
 public:
  virtual ~AsciiLine() = default;
  virtual void sendByte(std::uint8_t b) = 0;
  // Received bytes waiting.
  virtual std::size_t waiting() = 0;
  // The next received byte; -1 when none waits.
  virtual int takeByte() = 0;
};

// The run's port and receive buffer.
AsciiLine& portAsciiLine();

// The file name of an expanded command: the text after the command word and one blank.
std::string asciiCommandFile(const std::string& command);

// The three transfers, on the whole screen. The command is the expanded command text ("@ASCII
// name", "@MESSAGE name"). A file that cannot be opened ends them at once; false then.
bool asciiDownload(AsciiLine& line, const std::string& command);
bool asciiUpload(AsciiLine& line, const std::string& command, const AsciiSettings& settings);
bool messageUpload(AsciiLine& line, const std::string& command);

}  // namespace xfer
