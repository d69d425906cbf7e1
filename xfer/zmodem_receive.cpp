// The Zmodem receiver: invitation, file header, data phase with its retry budget, closing
// exchange. The names it writes never leave the download directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "platform/files.h"
#include "xfer/zmodem.h"
#include "xfer/zmodem_names.h"

namespace xfer {

namespace {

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
  bool finishedAfterRepeat();
  int writeBlock();
  bool openNew(const std::string& name);
  bool fileExists(const std::string& name, long* length);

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

bool Receiver::fileExists(const std::string& name, long* length) {
  struct stat st;
  if (::lstat((downloadDir_ + name).c_str(), &st) != 0) return false;
  if (length) *length = static_cast<long>(st.st_size);
  return true;
}

// Creates (or truncates) name in the download directory; never through a symbolic link.
bool Receiver::openNew(const std::string& name) {
  int fd = ::open((downloadDir_ + name).c_str(),
                  O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  if (exists && !S_ISREG(st.st_mode)) {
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
  const bool resumable = exists && st.st_nlink == 1;
  if (!exists) {
    resumeFrom_ = 0;
    if (!openNew(name)) {
      s_.ui.showStatus("Unable to create " + name);
      return ERROR;
    }
  } else {
    int mode = s_.options.resumeDownloads;
    bool resume =
        resumable && length < fileSize_ && (mode == 1 || (mode == 2 && s_.ui.askResume(pathName_)));
    if (resume) {
      resumeFrom_ = length;
      int fd = ::open((downloadDir_ + name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened;
      // The file opened must still be the one looked at: regular, one link, same inode.
      if (fd >= 0 &&
          (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_nlink != 1 ||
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
    } else if (!s_.options.renameDup) {
      s_.ui.showFile(name);
      s_.ui.showStatus("File is already complete");
      s_.ui.log("Skipping file " + name + ", file is already complete");
      return ZSKIP;
    } else {
      int n = 1;
      std::string previous;
      for (;;) {
        std::string candidate = renameCandidate(s_.options.renameFormat, name, n);
        if (candidate == previous || !isSafeLocalName(candidate)) {
          s_.ui.showStatus("Unable to rename file!");
          return ZSKIP;
        }
        previous = candidate;
        if (fileExists(candidate, nullptr)) continue;
        pathName_ = candidate;
        resumeFrom_ = 0;
        if (!openNew(candidate)) {
          s_.ui.showStatus("Unable to create " + candidate);
          return ERROR;
        }
        break;
      }
    }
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

// After a repeated ZFIN header of the sender: whether its line end and the "OO" follow in what
// is already held; if so they are taken and the rest stays to be shown.
bool Receiver::finishedAfterRepeat() {
  const std::uint8_t* next;
  std::size_t n = s_.link.held(&next);
  // The rest of the header (position and check, 12 hex digits), then its line end.
  std::size_t at = 0;
  while (at < n && at < 12 && std::isxdigit(next[at])) ++at;
  const std::size_t lineEnd = at + 3;
  while (at < n && at < lineEnd &&
         ((next[at] & 0x7F) == '\r' || (next[at] & 0x7F) == '\n' || (next[at] & 0x7F) == 0x11))
    ++at;
  if (at + 2 > n || next[at] != 'O' || next[at + 1] != 'O') return false;
  s_.link.consume(at + 2);
  return true;
}

// ZFIN goes out once and the receiver listens for the sender's "OO" (2 s for each byte). Other
// bytes are passed over: after the sender has ended they come from whatever now owns the line (a
// shell prompt, its echo), and another ZFIN would only land there as a command line. ZFIN is
// sent again (at most four in all) only when the sender itself repeats its ZFIN header.
void Receiver::ackFinishExchange() {
  // Bytes passed over after one ZFIN, enough for a shell's prompt and a line of its echo.
  constexpr int kPassOver = 512;
  for (int sent = 0; sent < 4; ++sent) {
    if (sent == 0) {
      s_.link.purgeInput();
    } else if (finishedAfterRepeat()) {
      // The sender repeated its ZFIN before ours reached it, then answered ours: its "OO" (and
      // what the remote side sends after it) is already here and must not be purged or answered.
      return;
    }
    s_.zSendHexHeader(ZFIN, s_.txHeader);
    std::string tail;  // the last bytes read, to notice a repeated ZFIN header of the sender
    for (int n = 0;; ++n) {
      if (n == kPassOver) return;
      int c = s_.zReadByte(20);
      if (c == TIMEOUT) return;
      if (c == 'O') {
        // The second 'O' (it comes in the same write); what follows is the remote side's
        // again and stays to be shown.
        const std::uint8_t* next;
        if (s_.link.held(&next) == 0)
          s_.zReadByte(10);
        else if (*next == 'O')
          s_.link.consume(1);
        return;
      }
      tail += static_cast<char>(c & 0x7F);
      if (tail.size() > 4) tail.erase(0, 1);
      static const std::string kFin[] = {
          "\x18"
          "B08",
          "\x18"
          "A\x08",
          "\x18"
          "C\x08"};
      bool repeated = false;
      for (const auto& f : kFin) repeated = repeated || tail.ends_with(f);
      if (repeated) break;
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
