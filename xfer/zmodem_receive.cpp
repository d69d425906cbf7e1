// The Zmodem receiver: invitation, file header, data phase with its retry budget, closing
// exchange. The names it writes never leave the download directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "platform/files.h"
#include "xfer/landing.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_names.h"

namespace xfer {

namespace {

// The bytes after the receiver's ZFIN, taken apart one by one: the sender's "OO", its ZFIN
// header repeated (hex, or binary with a 16 or 32 bit check) and the line ends of such headers,
// or anything else (foreign: the sender has gone and the bytes are the remote side's text).
class FinishReply {
 public:
  enum class Step {
    More,     // protocol so far, or not yet known
    Repeat,   // a whole ZFIN header of the sender
    Over,     // "OO"
    Foreign,  // not the sender's: taken() are the remote side's bytes read so far
  };

  Step feed(std::uint8_t c) {
    taken_ += static_cast<char>(c);
    switch (state_) {
      case State::Idle: {
        const int low = c & 0x7F;
        if (low == '\r' || low == '\n' || low == XON || low == XOFF) {
          // The line end of a header (with or without the parity bit), or flow control.
          taken_.clear();
          return Step::More;
        }
        if (c == 'O') return to(State::SecondO);
        if (c == ZPAD) return to(State::Pad);
        if (c == ZDLE) return to(State::Frame);
        return Step::Foreign;
      }
      case State::SecondO:
        return c == 'O' ? Step::Over : Step::Foreign;
      case State::Pad:
        if (c == ZPAD) return Step::More;
        return c == ZDLE ? to(State::Frame) : Step::Foreign;
      case State::Frame:
        // The header's form: hex, or binary with a 16 or a 32 bit check (the type, four
        // position bytes, the check).
        count_ = 0;
        escaped_ = false;
        if (c == 'B') return to(State::Hex);
        length_ = c == 'A' ? 7 : c == 'C' ? 9 : 0;
        return length_ ? to(State::Binary) : Step::Foreign;
      case State::Hex: {
        const int digit = hexValue(c);
        if (digit < 0) return Step::Foreign;
        if (count_ == 0) type_ = 0;
        if (count_ < 2) type_ = type_ << 4 | digit;
        // The type, four position bytes and the check, two digits each.
        return ++count_ == 14 ? headerDone() : Step::More;
      }
      case State::Binary:
        if (!escaped_ && c == ZDLE) {
          escaped_ = true;
          return Step::More;
        }
        if (!escaped_ && ((c & 0x7F) == XON || (c & 0x7F) == XOFF)) return Step::More;
        if (count_ == 0) type_ = escaped_ ? c ^ 0x40 : c;
        escaped_ = false;
        return ++count_ == length_ ? headerDone() : Step::More;
    }
    return Step::Foreign;
  }

  // The bytes read since the last one known to be the protocol's.
  const std::string& taken() const { return taken_; }
  bool waitingForSecondO() const { return state_ == State::SecondO; }
  // Within what began as a header (a ZDLE was read): the protocol's, whatever follows.
  bool inHeader() const {
    return state_ == State::Frame || state_ == State::Hex || state_ == State::Binary;
  }

 private:
  enum class State { Idle, SecondO, Pad, Frame, Hex, Binary };

  static int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int lower = c | 0x20;
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
  }

  Step to(State next) {
    state_ = next;
    return Step::More;
  }
  Step headerDone() {
    state_ = State::Idle;
    taken_.clear();
    // Another header at this point is passed over like a line end.
    return type_ == ZFIN ? Step::Repeat : Step::More;
  }

  State state_ = State::Idle;
  std::string taken_;
  int count_ = 0;
  int length_ = 0;
  int type_ = 0;
  bool escaped_ = false;
};

class Receiver {
 public:
  Receiver(Link& link, TransferUi& ui, const ZmodemOptions& options) : s_(link, ui) {
    s_.options = options;
  }

  bool run(const std::string& directory);

 private:
  int zInvite();
  int zOpenIncoming();
  int zReceiveFile();
  int zReceiveBatch();
  void zAckFinish();
  void ackFinishExchange();
  int writeBlock();
  bool openNew(const std::string& name);

  ZmodemSession s_;
  std::string downloadDir_;
  int replyType_ = ZRINIT;
  int conversion_ = 0;
  std::string pathName_;
  long fileSize_ = 0;
  long resumeFrom_ = 0;
};

bool Receiver::run(const std::string& directory) {
  s_.speed = s_.options.speed;
  s_.escapeAll = s_.options.escapeControls;
  s_.ui.resetWindow(true);
  downloadDir_ = directory;
  if (!downloadDir_.empty() && downloadDir_.back() != '/') downloadDir_ += '/';
  s_.rxTimeout = 100;
  replyType_ = ZRINIT;
  try {
    int r = zInvite();
    if (r == ZCOMPL) {
      zAckFinish();
      return true;
    }
    if (r == ZFILE && zReceiveBatch() == 0) return true;
    s_.file.reset();
    s_.link.purgeOutput();
    s_.ui.showStatus("Sending CAN");
    s_.zSendCancel();
    return false;
  } catch (const TransferAborted& why) {
    s_.abortTransfer(why);
    return false;
  }
}

// Sends the invitation and waits for a file header; ZFILE, ZCOMPL, ZCAN or ERROR.
int Receiver::zInvite() {
  s_.attn.clear();
  s_.errorCount = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    s_.zSetPosition(0);  // buffer length 0: the sender may stream without limit
    s_.txHeader[ZF0] = CANFDX | CANOVIO | CANBRK;
    if (s_.options.crc32) s_.txHeader[ZF0] |= CANFC32;
    if (s_.options.escapeControls) s_.txHeader[ZF0] |= ESCCTL;
    s_.zSendHexHeader(replyType_, s_.txHeader);
    if (replyType_ == ZSKIP) replyType_ = ZRINIT;
    for (bool attemptOver = false; !attemptOver;) {
      int h = s_.zGetHeader(s_.rxHeader);
      switch (h) {
        case ZSINIT: {
          std::uint8_t buf[32];
          int r = s_.zReceiveData(buf, 32);
          s_.attn.assign(reinterpret_cast<char*>(buf), s_.rxCount);
          s_.attn = s_.attn.substr(0, s_.attn.find('\0'));
          s_.zSendHexHeader(r == GOTCRCW ? ZACK : ZNAK, s_.txHeader);
          break;
        }
        case ZFILE:
          conversion_ = s_.rxHeader[ZF0];
          replyType_ = ZRINIT;
          if (s_.zReceiveData(s_.rxBuffer, 1024) == GOTCRCW) return ZFILE;
          s_.zSendHexHeader(ZNAK, s_.txHeader);
          break;
        case ZFIN:
        case ZCOMPL:
          return ZCOMPL;
        case ZCAN:
          return ZCAN;
        case ZFREECNT: {
          std::int64_t free = platform::freeSpace(downloadDir_.empty() ? "." : downloadDir_);
          // The answer has 32 bits: larger volumes report the largest value it holds.
          if (free < 0) free = 0;
          if (free > 0xFFFFFFFFll) free = 0xFFFFFFFFll;
          s_.zSetPosition(static_cast<std::uint32_t>(free));
          s_.zSendHexHeader(ZACK, s_.txHeader);
          break;
        }
        case ZCOMMAND:
          // A command from the remote side is acknowledged and never executed.
          if (s_.zReceiveData(s_.rxBuffer, 1024) == GOTCRCW) {
            s_.zSetPosition(0);
            for (int i = 0; i <= 10; ++i) {
              s_.zSendHexHeader(ZCOMPL, s_.txHeader);
              if (i == 10 || s_.zGetHeader(s_.rxHeader) == ZFIN) break;
            }
            zAckFinish();
            return ZCOMPL;
          }
          s_.zSendHexHeader(ZNAK, s_.txHeader);
          break;
        case TIMEOUT:
          s_.ui.showStatus("ZTIMEOUT");
          attemptOver = true;
          break;
        case ZDATA:
        case ZEOF:
          // Echoes of a file already finished (a sender that saw two invitations sends its
          // data and ZEOF twice): the invitation just sent stands, so it is not repeated,
          // which would only start another echo. A lost one is resent after the time-out.
          break;
        default:
          attemptOver = true;
          break;
      }
    }
  }
  s_.ui.showStatus("Timeout");
  return ERROR;
}

// Creates name in the download directory; never through a symbolic link, never over a file
// that exists (one that appeared since it was looked for makes this fail).
bool Receiver::openNew(const std::string& name) {
  int fd = createLanded(downloadDir_, name);
  if (fd < 0) return false;
  s_.adoptFile(::fdopen(fd, "w+b"));
  if (!s_.file) ::close(fd);
  return static_cast<bool>(s_.file);
}

// Takes the file header apart and opens the output file: 0, ZSKIP or ERROR.
int Receiver::zOpenIncoming() {
  std::string offered(reinterpret_cast<char*>(s_.rxBuffer),
                      strnlen(reinterpret_cast<char*>(s_.rxBuffer), 1024));
  std::string name = cleanIncomingName(offered);
  // What the remote side offered, fit to be shown and logged.
  const std::string shown = printableName(offered);
  // The size: digits up to the first other character; a size beyond what a file can hold
  // stays at the largest value instead of overflowing.
  fileSize_ = 0;
  constexpr long kLargest = std::numeric_limits<long>::max();
  for (std::size_t i = offered.size() + 1;
       i < 1024 && s_.rxBuffer[i] >= '0' && s_.rxBuffer[i] <= '9'; ++i) {
    int digit = s_.rxBuffer[i] - '0';
    fileSize_ = fileSize_ > (kLargest - digit) / 10 ? kLargest : fileSize_ * 10 + digit;
  }
  if (!name.empty() && s_.options.renameFat && !takesLongNames(downloadDir_))
    name = shortenFatName(name);
  if (!isSafeLocalName(name)) {
    s_.ui.showFile(shown.substr(0, 30));
    s_.ui.showStatus("Unsafe file name refused");
    s_.ui.log("Skipping file " + shown + ", unsafe file name");
    return ZSKIP;
  }
  pathName_ = name;

  long length = 0;
  struct stat st;
  bool exists = ::lstat((downloadDir_ + name).c_str(), &st) == 0;
  // A name qx reads as its own (settings, definitions, scripts) is never created, resumed or
  // skipped as complete: the file is saved under the next free name of the rename pattern.
  const bool own = isOwnFileName(name);
  if (exists && !S_ISREG(st.st_mode) && !own) {
    // A link, a directory or a device under that name: this file is passed over, the batch
    // goes on.
    s_.ui.showFile(name);
    s_.ui.showStatus("Unable to create " + name);
    s_.ui.log("Skipping file " + name + ", not a regular file");
    return ZSKIP;
  }
  if (exists) length = static_cast<long>(st.st_size);
  // Only a plain file of its own is resumed: more than one link means it is also somewhere else
  // (perhaps outside the download directory), so it is handled as a name already taken.
  const bool resumable = exists && st.st_nlink == 1 && !own;
  int mode = s_.options.resumeDownloads;
  if (!exists && !own) {
    resumeFrom_ = 0;
    if (!openNew(name)) {
      s_.ui.showStatus("Unable to create " + name);
      return ERROR;
    }
  } else if (resumable && length < fileSize_ &&
             (mode == 1 || (mode == 2 && s_.ui.askResume(pathName_)))) {
    resumeFrom_ = length;
    int fd = ::open((downloadDir_ + name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    // The file opened must still be the one looked at: regular, one link, same inode.
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 ||
                    opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0) {
      s_.adoptFile(::fdopen(fd, "r+b"));
      if (!s_.file) ::close(fd);
    }
    if (!s_.file) {
      s_.ui.showStatus("Error opening " + name);
      return ERROR;
    }
    if (std::fseek(s_.file.get(), length, SEEK_SET) != 0) {
      s_.ui.showStatus("Error positioning file");
      return ERROR;
    }
    s_.ui.showStatus("Recovering");
  } else if (!s_.options.renameDup && !own) {
    s_.ui.showFile(name);
    s_.ui.showStatus("File is already complete");
    s_.ui.log("Skipping file " + name + ", file is already complete");
    return ZSKIP;
  } else {
    const Landing landing = landingName(downloadDir_, name, patternRule(s_.options.renameFormat));
    if (landing.name.empty()) {
      s_.ui.showFile(name);
      s_.ui.showStatus("Unable to rename file!");
      s_.ui.log("Skipping file " + name + ", unable to rename file");
      return ZSKIP;
    }
    pathName_ = landing.name;
    resumeFrom_ = 0;
    if (!openNew(pathName_)) {
      s_.ui.showStatus("Unable to create " + pathName_);
      return ERROR;
    }
    // The window and the usage log say where the file went instead.
    s_.ui.showStatus("Saved as " + pathName_);
    s_.ui.log("File " + name + " saved as " + pathName_);
  }
  s_.ui.showFile(pathName_);
  s_.ui.setTotal(fileSize_);
  s_.ui.log("File " + pathName_ + ", size " + std::to_string(fileSize_));
  return 0;
}

// Appends the last subpacket to the file; 0 or ERROR.
int Receiver::writeBlock() {
  if (s_.link.userAbort()) {
    s_.ui.showStatus("Cancelling transfer");
    s_.zSendCancel();
    return ERROR;
  }
  if (std::fwrite(s_.rxBuffer, 1, s_.rxCount, s_.file.get()) !=
      static_cast<std::size_t>(s_.rxCount)) {
    s_.ui.showStatus("Disk write error");
    s_.ui.showError("Disk write error");  // stays when the status moves on to the cancel
    return ERROR;
  }
  return 0;
}

// The data phase of one file: ZEOF when complete, ZSKIP when refused, ERROR otherwise.
int Receiver::zReceiveFile() {
  s_.errorCount = 0;
  int r = zOpenIncoming();
  if (r != 0) {
    if (r == ZSKIP) replyType_ = ZSKIP;
    return r;
  }
  int budget = 20;
  long received = resumeFrom_;
  // After a ZRPOS, the count of frames at other positions passed over (-1: the sender has
  // come to the position asked for, so a wrong position is an error again).
  constexpr int kStaleFrames = 16;
  int staleFrames = -1;
  enum class Step { Position, Header, Data, Fail } step = Step::Position;
  // A counted failure: the transfer fails once the budget is spent, else the sender is
  // interrupted and asked for the position again.
  auto countRetry = [&](const char* error) {
    --budget;
    s_.countError(error);
    if (budget < 0) return Step::Fail;
    s_.zSendAttn(s_.attn);
    return Step::Position;
  };
  for (;;) {
    switch (step) {
      case Step::Position:
        s_.zSetPosition(static_cast<std::uint32_t>(received));
        s_.zSendHexHeader(ZRPOS, s_.txHeader);
        staleFrames = 0;
        step = Step::Header;
        break;
      case Step::Header: {
        int h = s_.zGetHeader(s_.rxHeader);
        switch (h) {
          case TIMEOUT:
          case ZNAK:
            if (--budget < 0) {
              step = Step::Fail;
              break;
            }
            s_.ui.showProgress(received);
            step = Step::Position;
            break;
          case ERROR:
            if (--budget < 0) {
              step = Step::Fail;
              break;
            }
            s_.ui.showProgress(received);
            s_.zSendAttn(s_.attn);
            step = Step::Position;
            break;
          case ZFILE:
            s_.zReceiveData(s_.rxBuffer, 1024);
            step = Step::Position;
            break;
          case ZEOF:
            if (s_.rxPos == static_cast<std::uint32_t>(received)) {
              // The last buffered bytes reach the disk only now: a full disk shows here.
              if (!s_.closeFile()) {
                s_.ui.showStatus("Disk write error");
                s_.ui.showError("Disk write error");
                return ERROR;
              }
              return ZEOF;
            }
            break;
          case ZDATA:
            if (s_.rxPos != static_cast<std::uint32_t>(received) && staleFrames >= 0 &&
                staleFrames < kStaleFrames) {
              // Frames the sender had on the way before our ZRPOS reached it: asking again
              // would only make it go back once more and send the same frames again.
              ++staleFrames;
              break;
            }
            if (s_.rxPos != static_cast<std::uint32_t>(received)) {
              step = countRetry("Bad position");
              break;
            }
            staleFrames = -1;
            step = Step::Data;
            break;
          default:
            step = Step::Fail;
            break;
        }
        break;
      }
      case Step::Data: {
        int d = s_.zReceiveData(s_.rxBuffer, 1024);
        switch (d) {
          case GOTCRCE:
          case GOTCRCG:
          case GOTCRCQ:
          case GOTCRCW:
            budget = 20;
            if (int w = writeBlock(); w != 0) return w;
            received += s_.rxCount;
            s_.ui.showProgress(received);
            if (d == GOTCRCQ || d == GOTCRCW) {
              s_.zSetPosition(static_cast<std::uint32_t>(received));
              s_.zSendHexHeader(ZACK, s_.txHeader);
            }
            if (d == GOTCRCE || d == GOTCRCW) step = Step::Header;
            break;
          case TIMEOUT:
            if (--budget < 0) {
              step = Step::Fail;
              break;
            }
            step = Step::Position;
            break;
          case ERROR:
            step = countRetry("Got ZERROR");
            break;
          case ZCAN:
            step = Step::Fail;
            break;
          default:
            step = Step::Position;
            break;
        }
        break;
      }
      case Step::Fail:
        s_.countError("Get header error");
        return ERROR;
    }
  }
}

// Files until the sender finishes: 0 on a normal end, ERROR otherwise.
int Receiver::zReceiveBatch() {
  int r;
  do {
    s_.ui.resetWindow(true);
    r = zReceiveFile();
    s_.file.reset();
    if (r != ZSKIP && r != ZEOF) return r;
    r = zInvite();
  } while (r == ZFILE);
  if (r == ZCOMPL) {
    zAckFinish();
    return 0;
  }
  return ERROR;
}

// The closing exchange: ZFIN, and the sender's "OO" when it comes.
void Receiver::zAckFinish() {
  s_.zSetPosition(s_.rxPos);
  // The batch is complete here: a sender that hangs up instead of answering is no failure.
  try {
    ackFinishExchange();
  } catch (const TransferAborted&) {
  }
}

// ZFIN goes out and the receiver listens for the sender's "OO" (2 s for each byte). What may
// come first is the rest of the sender's own ZFIN header (its line end) and repeats of that
// header, which the sender sends when ours crossed or missed it. Anything else means the sender
// has already gone: a sender on a pseudo-terminal may lose its "OO" altogether, since it flushes
// its terminal's output when it resets the terminal on the way out, and the shell's text follows
// at once. That text is no answer: it is put back to be shown and the exchange ends, with no
// second ZFIN, which would only land at the shell as a command line. ZFIN is sent again (at most
// four in all) only when the sender repeated its header and then fell quiet.
void Receiver::ackFinishExchange() {
  // Protocol bytes (line ends, repeated headers) taken at most before the receiver gives up.
  constexpr int kMostBytes = 512;
  constexpr int kMostZfins = 4;
  s_.link.purgeInput();
  FinishReply reply;
  int sent = 0;
  bool repeated = false;  // the sender repeated its ZFIN since ours last went out
  s_.zSendHexHeader(ZFIN, s_.txHeader);
  ++sent;
  for (int n = 0; n < kMostBytes; ++n) {
    int c = s_.zReadByte(20);
    if (c == TIMEOUT) {
      // A lone 'O' is the sender's; a header cut short was the protocol's.
      if (reply.waitingForSecondO() || reply.inHeader()) return;
      if (!repeated || sent == kMostZfins) {
        if (!reply.taken().empty()) s_.link.putBack(reply.taken());
        return;
      }
      s_.zSendHexHeader(ZFIN, s_.txHeader);
      ++sent;
      repeated = false;
      continue;
    }
    switch (reply.feed(static_cast<std::uint8_t>(c))) {
      case FinishReply::Step::More:
        break;
      case FinishReply::Step::Repeat:
        repeated = true;
        break;
      case FinishReply::Step::Over:
        return;
      case FinishReply::Step::Foreign:
        s_.link.putBack(reply.taken());
        return;
    }
  }
}

}  // namespace

bool zmodemReceive(Link& link, TransferUi& ui, const std::string& directory,
                   const ZmodemOptions& options) {
  Receiver r(link, ui, options);
  return r.run(directory);
}

}  // namespace xfer
