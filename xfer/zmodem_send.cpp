// The Zmodem sender: one file per call, streamed with an adaptive block size and answered
// repositioning requests; the batch is closed with ZFIN after the last name.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/clock.h"
#include "xfer/crc.h"
#include "xfer/zmodem.h"

namespace xfer {

namespace {

class Sender {
 public:
  Sender(Link& link, TransferUi& ui, const ZmodemOptions& options) : s_(link, ui) {
    s_.options = options;
  }

  bool run(const std::string& path, bool isLast);

 private:
  bool zAwaitReceiver();
  int zOfferFile();
  int zStreamFile();
  int zSyncSender();
  void zSayGoodbye();
  std::uint32_t zFileCrc32();
  bool seekToReceiver(const char* failure, const char* status);
  bool receiverInterrupts();
  bool escPressed();

  ZmodemSession s_;
  std::string pathName_;
  long fileSize_ = 0;
  long rxBufLen_ = 0;
  long txPos_ = 0;
  std::uint8_t info_[1024] = {};
};

bool Sender::escPressed() {
  if (!s_.link.userAbort()) return false;
  s_.ui.showStatus("Cancelling transfer");
  s_.zSendCancel();
  return true;
}

bool Sender::run(const std::string& path, bool isLast) {
  s_.speed = s_.options.speed;
  s_.escapeAll = s_.options.escapeControls;
  s_.errorCount = 0;
  try {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      s_.ui.showStatus("Unable to find/open file");
      zSayGoodbye();
      return false;
    }
    std::size_t slash = path.rfind('/');
    pathName_ = slash == std::string::npos ? path : path.substr(slash + 1);
    fileSize_ = static_cast<long>(st.st_size);
    std::snprintf(reinterpret_cast<char*>(info_), sizeof info_, "%s", pathName_.c_str());
    std::size_t n = std::min<std::size_t>(pathName_.size(), 900) + 1;
    std::snprintf(reinterpret_cast<char*>(info_) + n, sizeof info_ - n, "%lu %lo %o",
                  static_cast<unsigned long>(fileSize_), 0ul, 0600u);

    s_.rxTimeout = s_.speed < 1 ? 100 : static_cast<int>(std::max(100L, 614400L / s_.speed));
    s_.zSendAttn("rz\r");
    s_.attn.clear();
    s_.zSetPosition(0);
    s_.zSendHexHeader(ZRQINIT, s_.txHeader);
    if (!zAwaitReceiver()) return false;

    // The file is only read: unlike a file opened for update, a read-only file can be sent too.
    s_.adoptFile(std::fopen(path.c_str(), "rb"));
    if (!s_.file) {
      s_.ui.showStatus("Failure to open file");
      s_.zSendCancel();
      return false;
    }
    s_.ui.resetWindow(false);
    s_.ui.showFile(pathName_);
    s_.ui.setTotal(fileSize_);
    s_.ui.log("File " + pathName_ + ", size " + std::to_string(fileSize_));
    int r = zOfferFile();
    s_.file.reset();
    if (r == 0 && isLast) zSayGoodbye();
    return r != ERROR;
  } catch (const TransferAborted& why) {
    s_.abortTransfer(why);
    return false;
  }
}

// Waits for the receiver's ZRINIT and takes its buffer length and CRC-32 ability.
bool Sender::zAwaitReceiver() {
  for (int i = 0; i < 10; ++i) {
    int h = s_.zGetHeader(s_.rxHeader);
    switch (h) {
      case TIMEOUT:
        s_.ui.showStatus("ZTIMEOUT");
        return false;
      case ZCAN:
        return false;
      case ZRINIT:
        rxBufLen_ = s_.rxHeader[ZP0] + 256 * s_.rxHeader[ZP1];
        s_.crc32 = s_.options.crc32 && (s_.rxHeader[ZF0] & CANFC32);
        s_.keepCrc32 = s_.crc32;
        // A receiver that cannot take raw control characters asks for them escaped.
        if (s_.rxHeader[ZF0] & ESCCTL) s_.escapeAll = true;
        return true;
      case ZCHALLENGE:
        s_.zSetPosition(s_.rxPos);
        s_.zSendHexHeader(ZACK, s_.txHeader);
        break;
      case ZCOMMAND:
        s_.zSetPosition(0);
        s_.zSendHexHeader(ZRQINIT, s_.txHeader);
        break;
      case ZRQINIT:
        if (s_.rxHeader[ZF0] == ZCOMMAND) break;
        [[fallthrough]];
      default:
        s_.zSendHexHeader(ZNAK, s_.txHeader);
        break;
    }
  }
  return false;
}

// Offers the file and, once the receiver names a start position, streams it.
int Sender::zOfferFile() {
  for (;;) {
    if (escPressed()) return ERROR;
    for (auto& b : s_.txHeader) b = 0;
    if (s_.options.resumeUploads) s_.txHeader[ZF0] = ZCRESUM;
    s_.zSendBinHeader(ZFILE, s_.txHeader);
    s_.zSendData(info_, 1024, ZCRCW);
    for (bool reoffer = false; !reoffer;) {
      int h = s_.zGetHeader(s_.rxHeader);
      switch (h) {
        case TIMEOUT:
          s_.ui.showStatus("ZTIMEOUT");
          return ERROR;
        case ZRINIT:
          break;  // the offer is not repeated
        case ZSKIP:
          return ZSKIP;
        case ZABORT:
        case ZFIN:
        case ZCAN:
          return ERROR;
        case ZRPOS:
          if (!seekToReceiver("File positioning error", "Setting start position")) {
            s_.zSendHexHeader(ZFERR, s_.txHeader);
            return ERROR;
          }
          s_.link.purgeInput();
          return zStreamFile();
        case ZCRC:
          s_.zSetPosition(zFileCrc32());
          s_.zSendHexHeader(ZCRC, s_.txHeader);
          reoffer = true;
          break;
        default:
          reoffer = true;
          break;
      }
    }
  }
}

// The CRC-32 register over the whole file, without the final complement.
std::uint32_t Sender::zFileCrc32() {
  std::FILE* f = s_.file.get();
  std::rewind(f);
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint8_t buf[1024];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) crc = crc32Run(buf, n, crc);
  std::rewind(f);
  return crc;
}

// The data phase: 0 when the receiver has the whole file, ZSKIP when it skipped it, ERROR.
int Sender::zStreamFile() {
  const int maxBlock = s_.speed < 300                        ? 128
                       : (rxBufLen_ > 0 && rxBufLen_ < 1024) ? static_cast<int>(rxBufLen_)
                                                             : 1024;
  int block = maxBlock;
  int goodNeeded = 1;
  int goodCount = 0;
  long window = 0;
  enum class Step { Top, Sync, Drain, Frame, Block, EndOfFile } step = Step::Top;
  for (;;) {
    switch (step) {
      case Step::Top:
        step = s_.link.inputWaiting() ? Step::Sync : Step::Frame;
        break;
      case Step::Sync: {
        int r = zSyncSender();
        if (r == ZRINIT) return 0;
        if (r == ZSKIP) return ZSKIP;
        if (r == ZRPOS) {
          s_.countError("Resending packets");
          block = block / 4 > 32 ? block / 4 : 32;
          goodCount = 0;
          // Grows with every repositioning of the file, up to the largest count (a long file
          // on a noisy line asks again many more than thirty times).
          goodNeeded = goodNeeded > (INT_MAX - 1) / 2 ? INT_MAX : 2 * goodNeeded + 1;
        } else if (r != ZACK) {
          return ERROR;
        }
        step = Step::Drain;
        break;
      }
      case Step::Drain:
        step = receiverInterrupts() ? Step::Sync : Step::Frame;
        break;
      case Step::Frame:
        window = rxBufLen_;
        s_.zSetPosition(static_cast<std::uint32_t>(txPos_));
        s_.zSendBinHeader(ZDATA, s_.txHeader);
        step = Step::Block;
        break;
      case Step::Block: {
        if (escPressed()) return ERROR;
        int n = static_cast<int>(std::fread(s_.txBuffer, 1, block, s_.file.get()));
        std::uint8_t end;
        if (n < block) {
          end = ZCRCE;
        } else if (rxBufLen_ != 0) {
          window -= n;
          end = window <= 0 ? ZCRCW : ZCRCG;
        } else {
          end = ZCRCG;
        }
        s_.zSendData(s_.txBuffer, n, end);
        txPos_ += n;
        s_.ui.showProgress(txPos_);
        ++goodCount;
        if (block < maxBlock && goodCount > goodNeeded) {
          block = std::min(2 * block, maxBlock);
          goodCount = 0;
        }
        if (end == ZCRCW) {
          step = Step::Sync;
          break;
        }
        if (receiverInterrupts()) {
          // The receiver has something to say: end the frame and listen.
          s_.link.purgeOutput();
          s_.zSendData(s_.txBuffer, 0, ZCRCE);
          step = Step::Sync;
          break;
        }
        step = end == ZCRCG ? Step::Block : Step::EndOfFile;
        break;
      }
      case Step::EndOfFile: {
        s_.zSetPosition(static_cast<std::uint32_t>(txPos_));
        s_.ui.showStatus("End of file");
        s_.zSendBinHeader(ZEOF, s_.txHeader);
        int r = zSyncSender();
        if (r == ZRINIT) return 0;
        if (r == ZACK) break;
        if (r == ZSKIP) return ZSKIP;
        if (r == ZRPOS) {
          step = Step::Top;
          break;
        }
        return ERROR;
      }
    }
  }
}

// Moves the file to the position the receiver asked for (rxPos); false, with failure shown,
// when it cannot be reached, else status is shown and sending goes on from there.
bool Sender::seekToReceiver(const char* failure, const char* status) {
  if (std::fseek(s_.file.get(), static_cast<long>(s_.rxPos), SEEK_SET) != 0) {
    s_.ui.showStatus(failure);
    return false;
  }
  s_.ui.showStatus(status);
  s_.ui.showProgress(static_cast<long>(s_.rxPos));
  txPos_ = static_cast<long>(s_.rxPos);
  return true;
}

// Takes the bytes the receiver has sent up to a CAN or ZPAD (dropping the others); true when one
// came, i.e. the receiver has something to say.
bool Sender::receiverInterrupts() {
  while (s_.link.inputWaiting()) {
    int c = s_.zReadByte(1);
    if (c == CAN || c == ZPAD) return true;
  }
  return false;
}

// Reads the receiver's answer: ZRINIT, ZACK, ZSKIP, ZRPOS (file repositioned) or ERROR.
int Sender::zSyncSender() {
  int budget = 7;
  for (;;) {
    int h = s_.zGetHeader(s_.rxHeader);
    s_.link.purgeInput();
    switch (h) {
      case TIMEOUT:
        if (--budget < 0) return ERROR;
        break;
      case ZRINIT:
      case ZACK:
      case ZSKIP:
        return h;
      case ZABORT:
      case ZFIN:
      case ZCAN:
        return ERROR;
      case ZRPOS:
        return seekToReceiver("File seek error", "Repositioning...") ? ZRPOS : ERROR;
      default:
        s_.zSendBinHeader(ZNAK, s_.txHeader);
        break;
    }
  }
}

// The closing exchange: ZFIN until the receiver answers ZFIN, then "OO".
void Sender::zSayGoodbye() {
  // Bounded, so that a peer answering only noise cannot hold the sender for ever.
  for (int i = 0; i < 10; ++i) {
    s_.zSetPosition(static_cast<std::uint32_t>(txPos_));
    s_.zSendBinHeader(ZFIN, s_.txHeader);
    int h = s_.zGetHeader(s_.rxHeader);
    if (h == ZFIN) {
      s_.link.send(std::string("OO"));
      s_.pause();
      return;
    }
    if (h == ZFERR || h == ZCAN || h == TIMEOUT) return;
  }
}

}  // namespace

bool zmodemSendFile(Link& link, TransferUi& ui, const std::string& path, bool isLast,
                    const ZmodemOptions& options) {
  Sender s(link, ui, options);
  return s.run(path, isLast);
}

}  // namespace xfer
