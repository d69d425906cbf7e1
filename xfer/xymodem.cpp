// The Xmodem and Ymodem engine: block reader, receiver (single file or batch) and sender, with
// the retry limits, time-outs, file naming and messages of the block protocols.
#include "xfer/xymodem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "xfer/crc.h"
#include "xfer/landing.h"
#include "xfer/send_names.h"
#include "xfer/zmodem_names.h"

namespace xfer {

// ---------------------------------------------------------------------------------------------
// Block reader

void XyBlockParser::begin(std::uint8_t header, bool crc) {
  length_ = header == kXyStx ? 1024 : 128;
  crc_ = crc;
  filled_ = 0;
  number_ = 0;
  received_ = 0;
  state_ = State::kNumber;
}

XyBlockParser::Step XyBlockParser::feed(std::uint8_t b) {
  switch (state_) {
    case State::kNumber:
      number_ = b;
      state_ = State::kComplement;
      return Step::kMore;
    case State::kComplement:
      if (number_ + b != 255) {
        state_ = State::kDone;
        return Step::kBadNumber;
      }
      state_ = State::kData;
      return Step::kMore;
    case State::kData:
      data_[filled_++] = b;
      if (filled_ == length_) state_ = State::kCheckHigh;
      return Step::kMore;
    case State::kCheckHigh:
      received_ = b;
      if (!crc_) return check();
      state_ = State::kCheckLow;
      return Step::kMore;
    case State::kCheckLow:
      received_ = static_cast<std::uint16_t>(received_ << 8 | b);
      return check();
    case State::kDone:
      break;
  }
  return Step::kBadCheck;
}

std::size_t XyBlockParser::feedData(const std::uint8_t* p, std::size_t n) {
  if (state_ != State::kData) return 0;
  const std::size_t take = std::min<std::size_t>(n, static_cast<std::size_t>(length_ - filled_));
  std::memcpy(data_ + filled_, p, take);
  filled_ += static_cast<int>(take);
  if (filled_ == length_) state_ = State::kCheckHigh;
  return take;
}

// The block is complete: compares its check with the data.
XyBlockParser::Step XyBlockParser::check() {
  state_ = State::kDone;
  std::uint16_t want;
  if (crc_) {
    want = crc16(data_, static_cast<std::size_t>(length_));
  } else {
    unsigned sum = 0;
    for (int i = 0; i < length_; ++i) sum += data_[i];
    want = static_cast<std::uint16_t>(sum & 0xFF);
  }
  return want == received_ ? Step::kGood : Step::kBadCheck;
}

// ---------------------------------------------------------------------------------------------
// Block 0

namespace {

// Reads an unsigned number in base at p (leading blanks skipped); false when there is none.
bool readNumber(const char*& p, const char* end, int base, long& out) {
  while (p < end && *p == ' ') ++p;
  const char* start = p;
  unsigned long v = 0;
  while (p < end) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else
      break;
    if (d >= base) break;
    // Saturates at the largest value a long of 32 bits holds.
    v = std::min(v * static_cast<unsigned>(base) + static_cast<unsigned>(d), 0x7FFFFFFFul);
    ++p;
  }
  if (p == start) return false;
  out = static_cast<long>(v);
  return true;
}

}  // namespace

YmodemHeader parseYmodemHeader(const std::uint8_t* data, std::size_t length) {
  YmodemHeader h;
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + length;
  const char* nul = static_cast<const char*>(std::memchr(p, '\0', length));
  if (!nul) nul = end;
  h.name.assign(p, nul);
  if (nul >= end) return h;
  const char* info = nul + 1;
  const char* infoEnd = static_cast<const char*>(std::memchr(info, '\0', end - info));
  if (!infoEnd) infoEnd = end;
  if (info == infoEnd) return h;
  h.hasInfo = true;
  long v;
  if (!readNumber(info, infoEnd, 10, v)) return h;
  h.length = v;
  if (!readNumber(info, infoEnd, 8, v)) return h;
  h.date = v;
  if (!readNumber(info, infoEnd, 8, v)) return h;
  h.mode = static_cast<int>(v & 0xFFFF);
  return h;
}

void buildYmodemHeader(const std::string& name, long length, long date, std::uint8_t out[128]) {
  std::memset(out, 0, 128);
  if (name.empty()) return;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%lu %lo %o", static_cast<unsigned long>(length),
                              static_cast<unsigned long>(date), 0600u);
  // The name and the text must leave the block's last bytes; a longer name is cut.
  const std::size_t room = 127 - static_cast<std::size_t>(n) - 1;
  const std::size_t nameLength = std::min(name.size(), room);
  std::memcpy(out, name.data(), nameLength);
  std::memcpy(out + nameLength + 1, text, static_cast<std::size_t>(n));
  if (out[125] == 0) {
    out[127] = static_cast<std::uint8_t>((length + 127) >> 7);
    out[126] = static_cast<std::uint8_t>((length + 127) >> 15);
  }
}

// ---------------------------------------------------------------------------------------------
// The engine

namespace {

constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kPad = 0x1A;
constexpr int kEnd = -10;    // xyGetBlock: EOT
constexpr int kError = -11;  // xyGetBlock: give up

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A failure that ends the transfer (the cancel sequence goes out at the entry).
struct XyFailed {};

class XySession {
 public:
  XySession(Link& link, TransferUi& ui, XyMode mode) : link_(link), ui_(ui) {
    const int m = static_cast<int>(mode);
    batch_ = m >= 4;
    crc_ = m >= 2;
    blockLen_ = m >= 3 ? 1024 : 128;
    streamingReceive_ = mode == XyMode::kYmodemG;
  }

  int receive(const std::string& target, const std::string& renamePattern);
  int send(const std::string& list);

 private:
  // Reading and the line.
  int readByte(int tenths);
  void poll();
  void drainUntilQuiet();
  void cancel();
  void countError(const std::string& text, const std::string& logText = {});

  // Receiving.
  int getBlock(int firstWait);
  bool receiveData();
  int receiveHeader();
  bool openIncoming();
  bool closeIncoming();
  void writeBlock(const std::uint8_t* data, int length);

  // Sending.
  bool awaitStart();
  bool sendHeader(const std::string& name, long length, long date);
  bool sendData(long length);
  bool sendBlock(int number, const std::uint8_t* data, int size);
  bool streamCancelled();

  Link& link_;
  TransferUi& ui_;
  bool batch_ = false;
  bool crc_ = false;
  bool streaming_ = false;         // Ymodem-G sending
  bool streamingReceive_ = false;  // Ymodem-G receiving: 'G' asked, no block acknowledged
  int blockLen_ = 128;
  bool headerSeen_ = false;  // a Ymodem block 0 has been asked for in this batch
  int filesDone_ = 0;        // files of the batch received whole
  bool firstBlock_ = true;
  int lastRx_ = 0;
  long bytesLeft_ = 0;
  long fileDate_ = 0;
  int fileMode_ = 0;
  int errorCount_ = 0;
  std::string directory_;
  std::string path_;
  File file_;
  XyBlockParser parser_;
};

// The byte reader: a received byte or Link::kTimeout. Waits are given in tenths but never end
// before two seconds. Every half second of waiting looks at ESC and the carrier.
int XySession::readByte(int tenths) {
  int held = link_.takeHeld();
  if (held >= 0) return held;
  link_.flush();
  int n = std::max(tenths, 20);
  for (;;) {
    const int step = std::min(n, 5);
    const int c = link_.readByte(step);
    if (c >= 0) return c;
    if (c == Link::kCarrierLost) throw TransferAborted{true};
    n -= step;
    poll();
    if (n <= 0) return Link::kTimeout;
  }
}

// ESC from the user or a lost carrier abandons the transfer.
void XySession::poll() {
  if (link_.userAbort()) throw TransferAborted{false};
  // What the remote side sent before it hung up is read first.
  if (!link_.carrier() && !link_.holdsInput() && !link_.inputWaiting()) throw TransferAborted{true};
}

// Reads and drops what arrives until the line has been quiet for two seconds.
void XySession::drainUntilQuiet() {
  while (readByte(20) >= 0) {
  }
}

// The cancel sequence: ten CAN, then ten BS to wipe them from a remote command line.
void XySession::cancel() {
  std::uint8_t seq[20];
  std::memset(seq, kXyCan, 10);
  std::memset(seq + 10, kBs, 10);
  link_.send(seq, sizeof seq);
  link_.flush();
}

// Counts an error for the window and writes it to the usage log.
void XySession::countError(const std::string& text, const std::string& logText) {
  ++errorCount_;
  ui_.showError(text);
  ui_.showErrorCount(errorCount_);
  ui_.log(logText.empty() ? text : logText);
}

// Reads one block: its number, kEnd for EOT, or kError. Up to ten tries, each failure
// answered with a request to send again.
int XySession::getBlock(int firstWait) {
  int dropped = 0;
  for (int tries = 0; tries < 10;) {
    int c = readByte(firstWait);
    bool failed = false;
    if (c == kXySoh || c == kXyStx) {
      lastRx_ = c;
      parser_.begin(static_cast<std::uint8_t>(c), crc_);
      for (;;) {
        if (parser_.inData()) {
          const std::uint8_t* run;
          std::size_t n = link_.held(&run);
          if (n > 0) {
            link_.consume(parser_.feedData(run, n));
            continue;
          }
        }
        int b = readByte(20);
        if (b < 0) {
          countError("TIMEOUT");
          failed = true;
          break;
        }
        XyBlockParser::Step step = parser_.feed(static_cast<std::uint8_t>(b));
        if (step == XyBlockParser::Step::kMore) continue;
        if (step == XyBlockParser::Step::kGood) {
          firstBlock_ = false;
          return parser_.number();
        }
        if (step == XyBlockParser::Step::kBadNumber)
          countError("Sector # garbled", "Sector number garbled");
        failed = true;  // a bad check is retried without a message
        break;
      }
    } else if (c == kXyEot) {
      lastRx_ = c;
      return kEnd;
    } else if (c == kXyCan) {
      if (lastRx_ == kXyCan) {
        countError("Sender CANcelled");
        return kError;
      }
      lastRx_ = c;
      continue;
    } else if (c == Link::kTimeout) {
      if (!firstBlock_) countError("TIMEOUT");
      failed = true;
    } else {
      // Anything else is dropped; a line that sends nothing but noise counts as a failure.
      lastRx_ = c;
      if (++dropped < 2048) continue;
      failed = true;
    }
    if (!failed) continue;
    ++tries;
    dropped = 0;
    // Ymodem-G has no way to send a block again once the data streams.
    if (streamingReceive_ && !firstBlock_) return kError;
    lastRx_ = 0;
    drainUntilQuiet();
    if (firstBlock_) {
      link_.send(streamingReceive_ ? std::uint8_t{'G'} : crc_ ? std::uint8_t{'C'} : kXyNak);
    } else {
      link_.send(kXyNak);
      firstWait = 40;
    }
    link_.flush();
  }
  cancel();
  return kError;
}

// Writes the data of a block, up to the bytes the header announced; a write error ends the
// transfer.
void XySession::writeBlock(const std::uint8_t* data, int length) {
  const long n = std::min<long>(bytesLeft_, length);
  if (n > 0 && std::fwrite(data, 1, static_cast<std::size_t>(n), file_.get()) !=
                   static_cast<std::size_t>(n)) {
    countError("Disk full??", "Cancelled: Write error: disk full?");
    throw XyFailed{};
  }
  bytesLeft_ = std::max(0L, bytesLeft_ - length);
  ui_.showProgress(std::ftell(file_.get()));
}

// Receives the blocks of one file and closes it at EOT.
bool XySession::receiveData() {
  firstBlock_ = true;
  int expected = 0;
  std::uint8_t reply = streamingReceive_ ? 'G' : crc_ ? 'C' : kXyNak;
  bool replyPending = true;
  for (;;) {
    if (replyPending) {
      link_.send(reply);
      link_.flush();
    }
    poll();
    const int b = getBlock(expected % 128 == 0 ? 130 : 50);
    if (b == kEnd) {
      if (!closeIncoming()) return false;
      link_.send(kXyAck);
      link_.flush();
      return true;
    }
    if (b == kError) return false;
    if (b == ((expected + 1) & 0xFF)) {
      ++expected;
      writeBlock(parser_.data(), parser_.length());
      reply = kXyAck;
      replyPending = !streamingReceive_;
    } else if (b == (expected & 0xFF)) {
      countError("Duplicate sector");
      reply = kXyAck;
      replyPending = true;
    } else {
      countError("Sync error");
      return false;
    }
  }
}

// Reads Ymodem's block 0: 0 when read, kError on failure. What waits before the batch's first
// header is dropped; later, the sender may already have sent the next header (a Ymodem-G
// sender does not wait for our request), and it is kept.
int XySession::receiveHeader() {
  if (!headerSeen_) link_.purgeInput();
  headerSeen_ = true;
  for (;;) {
    firstBlock_ = true;
    link_.send(streamingReceive_ ? std::uint8_t{'G'} : crc_ ? std::uint8_t{'C'} : kXyNak);
    link_.flush();
    const int b = getBlock(100);
    if (b == 0) {
      // Ymodem-G acknowledges no block; the empty block that ends the batch is answered anyway.
      if (!streamingReceive_ || parser_.data()[0] == 0) {
        link_.send(kXyAck);
        link_.flush();
      }
      return 0;
    }
    if (b != kEnd) return kError;
    // An EOT where a header was expected: the sender missed our ACK of its last EOT.
    link_.send(kXyAck);
    link_.flush();
    readByte(20);
  }
}

// Creates the file block 0 names, inside the target directory; a taken name gets its last
// character replaced by a digit.
bool XySession::openIncoming() {
  ui_.resetWindow(true);
  YmodemHeader h = parseYmodemHeader(parser_.data(), static_cast<std::size_t>(parser_.length()));
  std::string name = h.name;
  if (h.hasInfo) {
    bytesLeft_ = h.length >= 0 ? h.length : 2000000000L;
    fileDate_ = h.date;
    fileMode_ = h.mode;
    if (h.length >= 0) ui_.setTotal(h.length);
  } else {
    bytesLeft_ = 2000000000L;
    fileDate_ = 0;
    fileMode_ = 0;
    std::replace(name.begin(), name.end(), '/', '_');
    if (!name.empty() && name.back() == '.') name.pop_back();
  }
  // Whatever directory the remote side names, the file stays in the target directory.
  name = cleanIncomingName(name);
  if (name.empty()) name = "ymodem.dat";
  // A name without lower-case letters (a DOS sender's) is taken in lower case.
  if (std::none_of(name.begin(), name.end(), [](unsigned char c) { return std::islower(c); }))
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A name that exists, or one qx reads as its own, gets its last character replaced by a
  // digit.
  const Landing landing = landingName(directory_, name, lastDigitRule());
  if (landing.renamed()) {
    int n = 1;
    for (std::string last;;) {
      const std::string candidate = lastDigitRule()(name, n);
      if (candidate == last) break;
      last = candidate;
      ui_.showStatus("Renaming file");
      if (candidate == landing.name) break;
    }
  }
  if (landing.name.empty()) {
    path_ = directory_ + name;
    ui_.showFile(h.name);
    ui_.showStatus("File exits and cannot be renamed:");
    ui_.log("File exists and cannot be renamed: " + path_);
    platform::sleepMs(1000);
    return false;
  }
  path_ = directory_ + landing.name;
  ui_.showFile(h.name);
  ui_.log("Receiving file: " + path_);
  // Never through a link planted in the download directory, never over a file.
  const int fd = createLanded(directory_, landing.name);
  if (fd < 0) return false;
  file_.reset(::fdopen(fd, "wb"));
  if (!file_) {
    ::close(fd);
    return false;
  }
  std::setvbuf(file_.get(), nullptr, _IOFBF, 64 * 1024);
  return true;
}

// Closes the file just received and gives it the header's date and write permission.
bool XySession::closeIncoming() {
  if (!file_) return true;
  std::FILE* f = file_.release();
  if (std::fclose(f) != 0) {
    countError("Can't close file");
    return false;
  }
  if (fileDate_ != 0) {
    struct timeval times[2] = {{fileDate_, 0}, {fileDate_, 0}};
    ::utimes(path_.c_str(), times);
  }
  if (fileMode_ != 0) {
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0) {
      mode_t m = st.st_mode & 07777;
      m = (fileMode_ & 0200) ? (m | S_IWUSR) : (m & ~(S_IWUSR | S_IWGRP | S_IWOTH));
      ::chmod(path_.c_str(), m);
    }
  }
  return true;
}

int XySession::receive(const std::string& target, const std::string& renamePattern) {
  errorCount_ = 0;
  try {
    bool ok;
    if (!batch_) {
      bytesLeft_ = 2000000000L;
      fileDate_ = fileMode_ = 0;
      ui_.resetWindow(true);
      // The name asked for may be guessed from the screen: a file that exists there, or one
      // qx reads as its own, is kept, and the download is saved under the rename pattern.
      const std::size_t slash = target.rfind('/');
      const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
      const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
      const Landing landing = landingName(dir, name, patternRule(renamePattern));
      if (landing.name.empty()) {
        ui_.showFile(name);
        ui_.showStatus("Unable to rename file!");
        ui_.log("File exists and cannot be renamed: " + target);
        return 128;
      }
      path_ = dir + landing.name;
      ui_.log("Receiving file: " + path_);
      ui_.showStatus(landing.renamed() ? "Saved as " + landing.name : "Ready to receive");
      if (landing.renamed()) ui_.log("File " + name + " saved as " + landing.name);
      ui_.showFile(landing.name);
      const int fd = createLanded(dir, landing.name);
      if (fd < 0) return 128;
      file_.reset(::fdopen(fd, "wb"));
      if (!file_) {
        ::close(fd);
        return 128;
      }
      std::setvbuf(file_.get(), nullptr, _IOFBF, 64 * 1024);
      ok = receiveData();
    } else {
      directory_ = target.empty() ? "." : target;
      if (directory_.back() != '/') directory_ += '/';
      for (ok = false;;) {
        // A Ymodem-G sender that hangs up where the next header was due, after a whole file, has
        // ended its batch: lrzsz's sb does not wait for its last block to reach us, and
        // a terminal's hang-up can take that block with it.
        int header;
        try {
          header = receiveHeader();
        } catch (const TransferAborted& why) {
          if (!why.carrierLost || !streamingReceive_ || filesDone_ == 0) throw;
          ok = true;
          break;
        }
        if (header != 0) break;
        if (parser_.data()[0] == 0) {
          ok = true;
          break;
        }
        if (!openIncoming() || !receiveData()) break;
        ++filesDone_;
      }
    }
    if (ok) {
      // The remote side may hang up as soon as the transfer is done: that is no failure.
      try {
        ui_.showStatus("");
      } catch (const TransferAborted&) {
      }
      return 0;
    }
  } catch (const XyFailed&) {
  } catch (const TransferAborted& why) {
    file_.reset();
    if (why.carrierLost) ui_.showStatus("Carrier lost");
    ui_.showStatus("Cancelling transfer");
    link_.purgeOutput();
    cancel();
    return 128;
  }
  cancel();
  file_.reset();
  return 128;
}

// ---------------------------------------------------------------------------------------------
// Sending

// Waits for the receiver's start character before block 0.
bool XySession::awaitStart() {
  int cans = 0;
  for (long seen = 0;; ++seen) {
    const int c = readByte(800);
    if (c == Link::kTimeout) {
      countError("Timeout");
      return false;
    }
    if (c == kXyCan) {
      if (++cans >= 4) return false;
      continue;
    }
    cans = 0;
    if (c == kXyNak) return true;
    if (c == 'C') {
      crc_ = true;
      return true;
    }
    if (c == 'G') {
      streaming_ = true;
      blockLen_ = 1024;
      crc_ = true;
      return true;
    }
    // Anything else (a Zmodem receiver's '*' included) is ignored, but not without end.
    if (seen > 100000) return false;
  }
}

bool XySession::sendHeader(const std::string& name, long length, long date) {
  if (!batch_) return true;
  if (!awaitStart()) return false;
  std::uint8_t block[128];
  buildYmodemHeader(name, length, date, block);
  return sendBlock(0, block, 128);
}

// Sends one block until it is acknowledged (at once when streaming).
bool XySession::sendBlock(int number, const std::uint8_t* data, int size) {
  std::uint8_t head[3] = {size == 1024 ? kXyStx : kXySoh, static_cast<std::uint8_t>(number),
                          static_cast<std::uint8_t>(255 - (number & 0xFF))};
  for (int attempt = 0; attempt < 11; ++attempt) {
    link_.send(head, 3);
    link_.send(data, static_cast<std::size_t>(size));
    if (crc_) {
      const std::uint16_t c = crc16(data, static_cast<std::size_t>(size));
      const std::uint8_t check[2] = {static_cast<std::uint8_t>(c >> 8),
                                     static_cast<std::uint8_t>(c)};
      link_.send(check, 2);
    } else {
      unsigned sum = 0;
      for (int i = 0; i < size; ++i) sum += data[i];
      link_.send(static_cast<std::uint8_t>(sum));
    }
    if (streaming_) {
      firstBlock_ = false;
      return !streamCancelled();
    }
    link_.flush();
    int c = readByte(600);
    if (c == kXyAck) {
      lastRx_ = c;
      firstBlock_ = false;
      return true;
    }
    if (c == kXyNak || c == 'C') {
      if (c == 'C' && firstBlock_) crc_ = true;
      lastRx_ = c;
      countError("NAK on sector");
      continue;
    }
    if (c == Link::kTimeout) {
      countError("Timeout on ACK");
      continue;
    }
    if (c == kXyCan && lastRx_ == kXyCan) {
      ui_.showStatus("Cancelled");
      return false;
    }
    lastRx_ = c;
    countError("Got error on ACK");
    // Until the receiver asks again, times out, or cancels with a second CAN.
    for (;;) {
      c = readByte(600);
      if (c == Link::kTimeout) break;
      if (c == kXyCan && lastRx_ == kXyCan) {
        ui_.showStatus("Cancelled");
        return false;
      }
      lastRx_ = c;
      if (c == kXyNak || c == 'C') {
        countError("NAK on sector");
        break;
      }
    }
  }
  countError("Too many retries");
  return false;
}

// While streaming nothing is awaited, but a receiver's two CANs stop the stream.
bool XySession::streamCancelled() {
  for (int i = 0; i < 64 && link_.inputWaiting(); ++i) {
    const int c = link_.readByte(0);
    if (c < 0) break;
    if (c == kXyCan && lastRx_ == kXyCan) {
      ui_.showStatus("Cancelled");
      return true;
    }
    lastRx_ = c;
  }
  return false;
}

// Sends the data of the open file in blocks and ends it with EOT.
bool XySession::sendData(long length) {
  firstBlock_ = true;
  int blockSize = blockLen_;
  for (int ignored = 0;; ++ignored) {
    const int c = readByte(600);
    if (c == kXyCan) {
      countError("Receiver CANcelled");
      return false;
    }
    if (c == kXyNak) {
      // A receiver that asks with NAK checks with the checksum.
      if (!streaming_) crc_ = false;
      break;
    }
    if (c == 'C' || c == 'G' || c == Link::kTimeout) {
      if (c != Link::kTimeout) crc_ = true;
      break;
    }
    // Other characters are ignored; a line that only chatters starts the data as a time-out does.
    if (ignored > 2048) break;
  }
  std::uint8_t block[1024];
  long sent = 0;
  for (int number = 1;; ++number) {
    if (sent + 896 >= length) blockSize = 128;
    const std::size_t n = std::fread(block, 1, static_cast<std::size_t>(blockSize), file_.get());
    if (n == 0) break;
    std::memset(block + n, kPad, static_cast<std::size_t>(blockSize) - n);
    poll();
    if (!sendBlock(number & 0xFF, block, blockSize)) return false;
    sent += static_cast<long>(n);
    ui_.showProgress(sent);
  }
  file_.reset();
  for (int i = 0; i < 10; ++i) {
    // Whatever the line still carries goes out; what came in is dropped.
    link_.flush();
    link_.purgeInput();
    link_.send(kXyEot);
    link_.flush();
    if (readByte(600) == kXyAck) return true;
  }
  countError("No ACK on EOT");
  return false;
}

int XySession::send(const std::string& list) {
  errorCount_ = 0;
  int sentFiles = 0;
  bool failed = false;
  try {
    for (const std::string& name : splitSendNames(list)) {
      ui_.resetWindow(false);
      const std::size_t slash = name.rfind('/');
      const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
      ui_.showFile(base);
      // Read only: a write-protected file can be sent too.
      file_.reset(std::fopen(name.c_str(), "rb"));
      struct stat st;
      if (!file_ || ::fstat(::fileno(file_.get()), &st) != 0) {
        file_.reset();
        ui_.showStatus("Can't open file");
        platform::sleepMs(1000);
        failed = true;
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        file_.reset();
        continue;
      }
      std::setvbuf(file_.get(), nullptr, _IOFBF, 64 * 1024);
      ui_.setTotal(st.st_size);
      if (!sendHeader(base, st.st_size, st.st_mtime) || !sendData(st.st_size)) {
        file_.reset();
        cancel();
        return 1;
      }
      ++sentFiles;
    }
    if (sentFiles == 0) {
      cancel();
      ui_.showStatus("Can't open files!");
      return 1;
    }
    if (batch_) {
      std::uint8_t block[128];
      buildYmodemHeader("", 0, 0, block);
      if (!awaitStart() || !sendBlock(0, block, 128)) return 1;
      link_.flush();
    }
  } catch (const TransferAborted& why) {
    file_.reset();
    if (why.carrierLost) ui_.showStatus("Carrier lost");
    ui_.showStatus("Cancelling transfer");
    link_.purgeOutput();
    cancel();
    return 1;
  }
  return failed ? 1 : 0;
}

}  // namespace

int xyReceive(Link& link, TransferUi& ui, XyMode mode, const std::string& target,
              const std::string& renamePattern) {
  XySession s(link, ui, mode);
  return s.receive(target, renamePattern);
}

int xySend(Link& link, TransferUi& ui, XyMode mode, const std::string& list) {
  XySession s(link, ui, mode);
  return s.send(list);
}

}  // namespace xfer
