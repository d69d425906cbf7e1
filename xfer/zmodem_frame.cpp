#include "xfer/zmodem_frame.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/open_files.h"
#include "xfer/crc.h"

namespace xfer {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case is not a hex digit here
}

// True for the codes the escaped reader gives besides data bytes.
bool isSpecial(int c) {
  return c < 0 || c > 0xFF;
}

}  // namespace

ZmodemSession::ZmodemSession(Link& l, TransferUi& u) : link(l), ui(u) {
  work_.reserve(2100);
}

// Counts an error for the window and shows it with text.
void ZmodemSession::countError(const std::string& text) {
  ++errorCount;
  ui.showErrorCount(errorCount);
  ui.showError(text);
}

// The ESC and carrier poll of the byte reader.
void ZmodemSession::poll() {
  if (link.userAbort()) throw TransferAborted{false};
  if (!link.carrier()) throw TransferAborted{true};
}

// The tail of the abort path: the file is closed, the remote side is told, the line drained.
void ZmodemSession::abortTransfer(const TransferAborted& why) {
  file.reset();
  if (why.carrierLost) {
    ui.showStatus("Carrier lost");
    platform::sleepMs(1000);
  }
  ui.showStatus("Cancelling transfer");
  link.purgeOutput();
  for (int i = 0; i < 10; ++i) link.send(CAN);
  for (int i = 0; i < 10; ++i) link.send(BS);
  link.flush();
  platform::sleepMs(100);
  link.purgeInput();
  platform::sleepMs(1000);
  link.purgeInput();
}

void ZmodemSession::flushOut() {
  link.flush();
}

void ZmodemSession::FileCloser::operator()(std::FILE* f) const {
  platform::untrackOpenFile(f);
  std::fclose(f);
}

void ZmodemSession::adoptFile(std::FILE* f) {
  file.reset(f);
  if (f) std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  platform::trackOpenFile(f);
}

bool ZmodemSession::closeFile() {
  std::FILE* f = file.release();
  if (!f) return true;
  platform::untrackOpenFile(f);
  bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  return (std::fclose(f) == 0) && flushed;
}

// The pause after a frame that the receiver answers: the output is pushed out and the line is
// left quiet for the configured time, but only until the receiver speaks. A receiver that has
// already answered is not kept waiting; a slow one still gets the whole pause.
void ZmodemSession::pause() {
  link.flush();
  link.waitInput(options.pauseMs);
}

bool Link::waitInput(int ms) {
  const auto until = platform::clock().now() + platform::Millis(ms);
  for (;;) {
    if (inputWaiting()) return true;
    auto left = std::chrono::duration_cast<platform::Millis>(until - platform::clock().now());
    if (left.count() <= 0) return false;
    platform::sleepMs(std::min<long>(10, left.count()));
  }
}

// The byte reader: a received byte, or TIMEOUT after about tenths/10 s. Every half second of
// waiting looks at the ESC key and the carrier; a lost connection abandons the transfer.
int ZmodemSession::zReadByte(int tenths) {
  int held = link.takeHeld();
  if (held >= 0) return held;
  link.flush();
  int n = tenths;
  for (;;) {
    int step = std::clamp(n, 0, 5);
    int c = link.readByte(step);
    if (c >= 0) return c;
    if (c == Link::kCarrierLost) throw TransferAborted{true};
    n -= step;
    poll();
    if (n <= 0) return TIMEOUT;
  }
}

// A byte with bit 7 cleared, skipping XON and XOFF.
int ZmodemSession::zReadByte7() {
  for (;;) {
    int c = zReadByte();
    if (c < 0) return c;
    c &= 0x7F;
    if (c != XON && c != XOFF) return c;
  }
}

// A data byte with the ZDLE escapes undone, or GOTCAN, GOTCRCE..GOTCRCW, ERROR, TIMEOUT.
int ZmodemSession::zReadEscaped() {
  int c = zReadByte();
  // Senders always escape XON and XOFF, so a bare one is flow control from the line (the XON
  // after a hex header, a modem's XOFF) and no data: it is passed over.
  while ((c & 0x7F) == XON || (c & 0x7F) == XOFF) c = zReadByte();
  if (c != ZDLE) return c;
  c = zReadByte();
  for (int i = 0; i < 3 && c == CAN; ++i) c = zReadByte();
  if (c == CAN) return GOTCAN;
  if (c < 0) return c;
  switch (c) {
    case ZCRCE:
    case ZCRCG:
    case ZCRCQ:
    case ZCRCW:
      return c | 0x100;
    case 'l':
      return 0x7F;
    case 'm':
      return 0xFF;
    default:
      break;
  }
  if ((c & 0x60) == 0x40) return c ^ 0x40;
  return ERROR;  // bad escape
}

// Two lower-case hex digits as one byte.
int ZmodemSession::zReadHexByte() {
  int hi = zReadByte7();
  if (hi < 0) return hi;
  int lo = zReadByte7();
  if (lo < 0) return lo;
  int a = hexValue(hi), b = hexValue(lo);
  if (a < 0 || b < 0) return ERROR;
  return a * 16 + b;
}

// The body of a hex header, after ZPAD ZPAD ZDLE 'B'.
int ZmodemSession::readHexHeader(std::uint8_t header[4]) {
  int bytes[7];
  for (int& b : bytes) {
    b = zReadHexByte();
    if (b < 0) return b;
  }
  std::uint16_t crc = 0;
  for (int b : bytes) crc = crc16Update(crc, static_cast<std::uint8_t>(b));
  if (crc != 0) {
    countError("CRC mismatch");
    return ERROR;
  }
  for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(bytes[i + 1]);
  rxType = bytes[0];
  // The line end after the header: CR and its LF, or just one byte of whatever follows.
  int c = zReadByte(1);
  if ((c & 0x7F) == '\r') zReadByte(1);
  return bytes[0];
}

// The body of a binary header, after ZPAD ZDLE 'A' or 'C'.
int ZmodemSession::readBinHeader(std::uint8_t header[4], bool crc32Form) {
  int n = crc32Form ? 9 : 7;
  std::uint8_t bytes[9];
  for (int i = 0; i < n; ++i) {
    int c = zReadEscaped();
    if (isSpecial(c)) return c;
    bytes[i] = static_cast<std::uint8_t>(c);
  }
  bool good;
  if (crc32Form) {
    good = crc32Run(bytes, 9, 0xFFFFFFFFu) == kCrc32Residue;
  } else {
    std::uint16_t crc = 0;
    for (int i = 0; i < 7; ++i) crc = crc16Update(crc, bytes[i]);
    good = crc == 0;
  }
  if (!good) {
    countError("CRC mismatch");
    return ERROR;
  }
  for (int i = 0; i < 4; ++i) header[i] = bytes[i + 1];
  rxType = bytes[0];
  return bytes[0];
}

// Searches the input for a header: a frame type, ZCAN, ERROR or TIMEOUT. Up to twice the line
// speed in characters of noise are passed over before the search gives up.
int ZmodemSession::zGetHeader(std::uint8_t header[4]) {
  long budget = 2 * speed;
  int cancount = 5;
  crc32 = false;
  enum class Step { Again, Can, Garbage, Pad, Frame };
  Step step = Step::Again;
  int result = ERROR;
  int c = 0;
  for (;;) {
    switch (step) {
      case Step::Again:
        if (link.userAbort()) {
          zSendCancel();
          ui.showStatus("Cancelling transfer");
          return ZCAN;
        }
        rxFrameInd = 0;
        rxType = 0;
        c = zReadByte7();
        if (c == TIMEOUT) return TIMEOUT;
        step = c == CAN ? Step::Can : c == ZPAD ? Step::Pad : Step::Garbage;
        continue;
      case Step::Can:
        if (--cancount <= 0) return ZCAN;
        c = zReadByte(1);
        if (c == TIMEOUT) {
          step = Step::Again;
        } else if (c == CAN) {
          if (--cancount >= 0)
            step = Step::Again;
          else
            return ZCAN;
        } else if (c == ZCRCW) {
          return ERROR;  // ZDLE ZCRCW: the tail of a subpacket
        } else {
          step = Step::Garbage;
        }
        continue;
      case Step::Garbage:
        if (--budget < 0) {
          countError("Too much garbage");
          return ERROR;
        }
        cancount = 5;
        step = Step::Again;
        continue;
      case Step::Pad:
        cancount = 5;
        do c = zReadByte7();
        while (c == ZPAD);
        if (c == TIMEOUT) return TIMEOUT;
        step = c == ZDLE ? Step::Frame : Step::Garbage;
        continue;
      case Step::Frame:
        c = zReadByte7();
        if (c == 'A' || c == 'B' || c == 'C') {
          rxFrameInd = c;
          result = c == 'B' ? readHexHeader(header) : readBinHeader(header, c == 'C');
          break;
        }
        if (c == CAN)
          step = Step::Can;
        else if (c == TIMEOUT)
          return TIMEOUT;
        else
          step = Step::Garbage;
        continue;
    }
    break;
  }
  rxPos =
      header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
  return result;
}

// Reads one data subpacket into buffer: GOTCRCE..GOTCRCW, ZCAN, ERROR or TIMEOUT; rxCount bytes.
// Runs of bytes that need no escape handling are copied straight from what the link holds; the
// check is run over the stored block once its frame end and check bytes are in.
int ZmodemSession::zReceiveData(std::uint8_t* buffer, int capacity) {
  bool form32 = rxFrameInd == 'C';
  if (form32) crc32 = true;
  rxCount = 0;
  auto special = [&](int c) -> int {
    if (c == GOTCAN) {
      if (!form32) ui.showStatus("Got CANned");
      return ZCAN;
    }
    if (c == TIMEOUT) return TIMEOUT;
    link.purgeInput();  // bad escape
    return ERROR;
  };
  const bool* stop = runStopTable();
  for (;;) {
    const std::uint8_t* p;
    std::size_t avail = link.held(&p);
    if (avail > 0 && rxCount < capacity) {
      std::size_t limit =
          std::min<std::size_t>(avail, static_cast<std::size_t>(capacity - rxCount));
      std::size_t k = 0;
      while (k < limit && !stop[p[k]]) ++k;
      if (k > 0) {
        std::memcpy(buffer + rxCount, p, k);
        rxCount += static_cast<int>(k);
        link.consume(k);
        continue;
      }
    }
    int c = zReadEscaped();
    if (!isSpecial(c)) {
      if (rxCount >= capacity) {
        ui.showStatus("Long packet");
        return ERROR;
      }
      buffer[rxCount++] = static_cast<std::uint8_t>(c);
      continue;
    }
    if (c < GOTCRCE || c > GOTCRCW) return special(c);
    // The frame end and the check bytes follow the data in the check.
    std::uint8_t tail[5] = {static_cast<std::uint8_t>(c & 0xFF)};
    const int checkBytes = form32 ? 4 : 2;
    for (int i = 0; i < checkBytes; ++i) {
      int b = zReadEscaped();
      if (isSpecial(b)) return b > 0xFF && b != GOTCAN ? ERROR : special(b);
      tail[1 + i] = static_cast<std::uint8_t>(b);
    }
    const auto n = static_cast<std::size_t>(rxCount);
    bool good = form32 ? crc32Run(tail, 5, crc32Run(buffer, n, 0xFFFFFFFFu)) == kCrc32Residue
                       : crc16Run(tail, 3, crc16Run(buffer, n, 0)) == 0;
    if (!good) {
      countError("CRC mismatch");
      return ERROR;
    }
    return c;
  }
}

// The received bytes that end a run of plain data: ZDLE, and XON and XOFF with or without the
// parity bit (flow control from the line, passed over by the escaped reader).
const bool* ZmodemSession::runStopTable() {
  static const auto table = [] {
    std::array<bool, 256> t{};
    for (int b : {int{ZDLE}, int{XON}, int{XOFF}, XON | 0x80, XOFF | 0x80})
      t[static_cast<std::size_t>(b)] = true;
    return t;
  }();
  return table.data();
}

// Stores a 32-bit value into txHeader, least significant byte first.
void ZmodemSession::zSetPosition(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) txHeader[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ZmodemSession::zSendHexHeader(int type, const std::uint8_t header[4]) {
  std::string s = {ZPAD, ZPAD, static_cast<char>(ZDLE), 'B'};
  std::uint8_t bytes[5] = {static_cast<std::uint8_t>(type), header[0], header[1], header[2],
                           header[3]};
  std::uint16_t crc = crc16(bytes, 5);
  auto hex = [&](unsigned v) {
    s += kHexDigits[(v >> 4) & 15];
    s += kHexDigits[v & 15];
  };
  for (std::uint8_t b : bytes) hex(b);
  hex(crc >> 8);
  hex(crc & 0xFF);
  s += "\r\n";
  if (type != ZFIN && type != ZACK) s += static_cast<char>(XON);
  link.send(s);
  link.flush();
}

bool ZmodemSession::mustEscape(std::uint8_t b) const {
  std::uint8_t v = b & 0x7F;
  if (v == DLE || v == XON || v == XOFF || v == ZDLE) return true;
  if (v == '\r' && (lastSent & 0x7F) == '@') return true;
  if (escapeAll && ((b & 0x60) == 0 || v == 0x7F)) return true;
  return false;
}

// Appends b to out with the escape rules, keeping lastSent.
void ZmodemSession::escapeInto(std::string& out, std::uint8_t b) {
  if (!mustEscape(b)) {
    out += static_cast<char>(b);
    lastSent = b;
    return;
  }
  out += static_cast<char>(ZDLE);
  std::uint8_t e;
  if (b == 0x7F)
    e = 'l';  // rubout and its parity twin have their own escapes
  else if (b == 0xFF)
    e = 'm';
  else
    e = b ^ 0x40;
  out += static_cast<char>(e);
  lastSent = e;
}

void ZmodemSession::zSendEscapedByte(std::uint8_t b) {
  std::string s;
  escapeInto(s, b);
  link.send(s);
}

void ZmodemSession::zSendBinHeader(int type, const std::uint8_t header[4]) {
  const bool form32 = crc32 || keepCrc32;
  std::string s = {ZPAD, static_cast<char>(ZDLE), form32 ? 'C' : 'A'};
  std::uint8_t bytes[5] = {static_cast<std::uint8_t>(type), header[0], header[1], header[2],
                           header[3]};
  for (std::uint8_t b : bytes) escapeInto(s, b);
  if (form32) {
    std::uint32_t crc = xfer::crc32(bytes, 5);
    for (int i = 0; i < 4; ++i) escapeInto(s, static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    std::uint16_t crc = crc16(bytes, 5);
    escapeInto(s, static_cast<std::uint8_t>(crc >> 8));
    escapeInto(s, static_cast<std::uint8_t>(crc));
  }
  link.send(s);
  // ZDATA and ZFILE are followed at once by their subpackets: the receiver cannot answer
  // before it has those, so a pause there would only stall the line.
  if (type != ZDATA && type != ZFILE)
    pause();
  else
    link.flush();
}

// Sends one data subpacket with its frame end and check, escaped in one block write. Streamed
// subpackets (ZCRCG, ZCRCQ, ZCRCE with CRC-16) are only queued: the link pushes them out in
// large writes, and at the latest when the sender next listens.
void ZmodemSession::zSendData(const std::uint8_t* buffer, int length, std::uint8_t frameEnd) {
  work_.clear();
  // Most bytes never need an escape: those are copied in runs, the rest go through the rules.
  const bool* plain = plainTable();
  int i = 0;
  while (i < length) {
    int run = i;
    while (run < length && plain[buffer[run]]) ++run;
    if (run > i) {
      work_.append(reinterpret_cast<const char*>(buffer + i), static_cast<std::size_t>(run - i));
      lastSent = buffer[run - 1];
      i = run;
    }
    if (i < length) escapeInto(work_, buffer[i++]);
  }
  work_ += static_cast<char>(ZDLE);
  work_ += static_cast<char>(frameEnd);
  if (crc32 || keepCrc32) {
    std::uint32_t crc = ~crc32Update(crc32Run(buffer, length, 0xFFFFFFFFu), frameEnd);
    for (int k = 0; k < 4; ++k) escapeInto(work_, static_cast<std::uint8_t>(crc >> (8 * k)));
    // A streamed subpacket of the sender's data is not answered: only its ZCRCW gets the XON
    // and the pause (as with CRC-16).
    if (keepCrc32 && frameEnd != ZCRCW) {
      link.send(work_);
      return;
    }
    work_ += static_cast<char>(XON);
    link.send(work_);
    pause();
    return;
  }
  std::uint16_t crc = crc16Run(&frameEnd, 1, crc16Run(buffer, static_cast<std::size_t>(length), 0));
  escapeInto(work_, static_cast<std::uint8_t>(crc >> 8));
  escapeInto(work_, static_cast<std::uint8_t>(crc));
  if (frameEnd == ZCRCW) {
    work_ += static_cast<char>(XON);
    link.send(work_);
    pause();
    return;
  }
  link.send(work_);
}

// The bytes that go out unescaped whatever came before them (CR is left to the rules, for the
// CR after an at sign).
const bool* ZmodemSession::plainTable() {
  if (plainFor_ != static_cast<int>(escapeAll)) {
    for (int b = 0; b < 256; ++b) {
      std::uint8_t v = b & 0x7F;
      bool special = v == DLE || v == XON || v == XOFF || v == ZDLE || v == '\r' ||
                     (escapeAll && ((b & 0x60) == 0 || v == 0x7F));
      plain_[b] = !special;
    }
    plainFor_ = static_cast<int>(escapeAll);
  }
  return plain_;
}

// Sends an attention string: 0xDD is a break, 0xDE a 2 s pause, other bytes go out as they are.
void ZmodemSession::zSendAttn(const std::string& s) {
  for (std::size_t i = 0; i < s.size() && i < 1024 && s[i] != '\0'; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(s[i]);
    if (b == 0xDD) {
      link.flush();
      link.sendBreak();
    } else if (b == 0xDE) {
      link.flush();
      platform::sleepMs(2000);
    } else {
      link.send(b);
    }
  }
  link.flush();
}

// Eight CAN with a pause after each, then eight backspaces over them.
void ZmodemSession::zSendCancel() {
  link.purgeOutput();
  for (int i = 0; i < 8; ++i) {
    link.send(CAN);
    link.flush();
    platform::sleepMs(100);
  }
  for (int i = 0; i < 8; ++i) link.send(BS);
  link.flush();
}

}  // namespace xfer
