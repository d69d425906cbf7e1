/*
 * Draws the transfer information box on the console, keeps its fields current, and sends a tagged
 * record of most values it shows to the status writer. The window reaches the port, receive buffer
 * and status writer only through the XferEnvironment hooks that Default binds, and it skips any
 * hook that is empty. xferOpenWindow draws the frame and xferResetWindow clears the fields for
 * each file. Updates then come from the total, progress, error and status calls. The file, total,
 * progress, error and error-count calls end in xferPoll, which can throw TransferAborted through
 * xferAbort. total_, cps_ and barCells_ carry over between progress calls, so each reset restarts
 * them.
 */
#include "xfer/window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/port.h"
#include "config/config_record.h"
#include "core/session.h"
#include "core/usage_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"
#include "xfer/port_link.h"
#include "xfer/zmodem_frame.h"

namespace xfer {

namespace {

constexpr char kTitle[] = "        File Transfer Information      ";
// The rate sits beside the time, so that the bytes row holds sizes of any length in full
// ("100,000,000 of 100,000,000").
constexpr char kTimeRow[] = "  Time         minutes left  CPS       ";
constexpr char kBytesRow[] = "  Bytes                                ";
// The field runs from column 9 to column 39, the last cell of the 39-wide row.
constexpr int kBytesX = 9, kBytesWidth = 31;  // the bytes field
// The six rate cells run from column 34 to column 39, the right edge of the time row.
constexpr int kRateX = 34, kRateY = 9;        // the rate field (6 cells)
constexpr char kErrorsRow[] = "  Errors          [                  ] ";
constexpr char kNoInfo[] = " Info not available ";
// Each row string is exactly the box width, so drawing a row overwrites every cell left from the
// previous transfer.
static_assert(sizeof kTitle - 1 == kXferBoxWidth);
static_assert(sizeof kTimeRow - 1 == kXferBoxWidth);
static_assert(sizeof kBytesRow - 1 == kXferBoxWidth);
static_assert(sizeof kErrorsRow - 1 == kXferBoxWidth);
// Twenty cells, the same width drawBar pads the bar to, so the placeholder and the bar replace
// each other exactly.
static_assert(sizeof kNoInfo - 1 == 20);

constexpr char kHelp[] = "\xB1 Transferring file \xB1 Press ESC to cancel transfer";
// A text record carries at most 80 characters and always ends in a zero byte.
constexpr int kTextRecord = 81;
constexpr std::uint8_t kBarAttr = 0x0F;  // white on black

std::uint8_t attrOf(int fg, int bg) {
  return ui::MakeAttr(fg, bg);
}

}  // namespace

XferEnvironment XferEnvironment::Default() {
  XferEnvironment e;
  e.rate = [](bool download) {
    auto& rb = comm::receiveBuffer();
    return download ? rb.ReceiveRate(0) : rb.SendRate(0);
  };
  e.resetThroughput = [] { comm::receiveBuffer().ResetThroughput(); };
  e.modemStatus = [] { return comm::commPort().ModemStatus(); };
  e.statusWrite = [](const void* data, std::size_t n) { core::transferStatusWrite(data, n); };
  e.sendByte = [](std::uint8_t b) { comm::commPort().SendByteRaw(b); };
  e.dropReceivedByte = [] {
    std::uint8_t b;
    return comm::receiveBuffer().Read(&b, 1) > 0;
  };
  return e;
}

XferWindow::XferWindow(XferEnvironment env) : env_(std::move(env)) {}

XferWindow& xferWindow() {
  static XferWindow w;
  return w;
}

std::string xferBytesText(long bytes, long total) {
  std::string text = ui::FormatThousands(bytes);
  if (total >= 0) text += " of " + ui::FormatThousands(total);
  return text;
}

std::uint8_t XferWindow::fieldAttr() const {
  const auto& c = config::cfg.colours;
  return attrOf(c.menuFg, c.menuBg);
}

std::uint8_t XferWindow::bodyAttr() const {
  const auto& c = config::cfg.colours;
  return attrOf(c.menuHiFg, c.menuBg);
}

// Writes text at window position (x, y) in the field colours, padded or cut to width cells.
void XferWindow::writeField(int x, int y, const std::string& text, int width) {
  std::string cell = text.substr(0, static_cast<std::size_t>(width));
  cell.resize(static_cast<std::size_t>(width), ' ');
  // Subtracting 1 turns the 1-based window position into an offset from the box corner, so (1, 1)
  // lands on (kXferLeft, kXferTop).
  platform::console().writeAt(kXferLeft + x - 1, kXferTop + y - 1, cell, fieldAttr());
}

// Clears the 38 columns of row y and writes text centred on them.
void XferWindow::centred(int y, const std::string& text, std::size_t maxLength) {
  std::string t = text.substr(0, std::min<std::size_t>(maxLength, 38));
  // For example, "Carrier lost" has 12 characters and gets 19 - 6 = 13 leading blanks; writeField
  // then pads the line to 38 cells.
  std::size_t lead = 19 - std::min<std::size_t>(t.size() / 2, 19);
  writeField(1, y, std::string(lead, ' ') + t, 38);
}

void XferWindow::record(char tag, const void* data, std::size_t length) {
  if (!env_.statusWrite) return;
  // The record is the tag byte followed by the payload, so record('R', nullptr, 0) writes a single
  // byte.
  std::vector<std::uint8_t> r(1 + length);
  r[0] = static_cast<std::uint8_t>(tag);
  if (length) std::memcpy(r.data() + 1, data, length);
  env_.statusWrite(r.data(), r.size());
}

void XferWindow::recordText(char tag, const std::string& text) {
  char buffer[kTextRecord] = {};
  // The zero-filled buffer keeps a terminating zero after up to 80 copied characters, and the
  // whole 81 bytes are always sent.
  std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), kTextRecord - 1));
  record(tag, buffer, sizeof buffer);
}

void XferWindow::recordInts(char tag, std::int32_t a, std::int32_t b, int count) {
  std::uint8_t data[8];
  for (int i = 0; i < 4; ++i) {
    // Least significant byte first; for example, 0x01020304 is stored as 04 03 02 01.
    data[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(a) >> (8 * i));
    data[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(b) >> (8 * i));
  }
  // With count 1 only a is sent as 4 bytes; with count 2, a and b are sent as 8 bytes.
  record(tag, data, count == 2 ? 8 : 4);
}

void XferWindow::xferOpenWindow() {
  const auto& c = config::cfg.colours;
  auto& con = platform::console();
  // Cleared here, so aborted() reports only the aborts made since this window opened.
  aborted_ = false;
  const std::uint8_t band = attrOf(c.menuBorderFg, c.menuBarBg);
  const std::uint8_t title = attrOf(c.menuHiFg, c.menuBarBg);
  const std::uint8_t body = bodyAttr();
  const std::string upper(kXferBoxWidth, '\xDF'), lower(kXferBoxWidth, '\xDC');
  const std::string blank(kXferBoxWidth, ' ');
  auto row = [&](int y, const std::string& text, std::uint8_t attr) {
    con.writeAt(kXferLeft, kXferTop + y - 1, text, attr);
  };
  row(1, upper, band);
  row(2, kTitle, title);
  row(3, lower, band);
  row(4, blank, body);
  row(5, blank, body);
  // Eight cells of "0%" come first, so the 20-cell bar starts at kXferLeft + 8 on row 6 (kXferTop
  // + 5), where writeAt and drawBar put it.
  row(6, "     0% " + std::string(20, ' ') + " 100%      ", body);
  con.writeAt(kXferLeft + 8, kXferTop + 5, kNoInfo, kBarAttr);
  row(7, lower, body);
  row(8, blank, body);
  row(9, kTimeRow, body);
  row(10, kBytesRow, body);
  row(11, kErrorsRow, body);
  row(12, lower, body);
  std::string help = kHelp;
  // The help line is padded to 79 cells and closed with one more marker, making it 80 cells wide.
  help.resize(79, ' ');
  help += '\xB1';
  ui::ShowHelpLine(help, kXferBottom);
}

void XferWindow::xferResetWindow(bool download) {
  // A total of -1 means unknown: no bar is drawn, the bytes field shows the count alone, and no
  // time left is computed. A barCells_ of -1 makes the first bar count differ, which forces a
  // draw.
  total_ = -1;
  cps_ = -1;
  barCells_ = -1;
  carrierLost_ = false;
  download_ = download;
  minutesLeft_ = tenthsLeft_ = 0;
  writeField(10, 11, "0   ", 4);
  writeField(20, 11, "no errors occurred", 18);
  writeField(kBytesX, 10, "0", kBytesWidth);
  writeField(kRateX, kRateY, "------", 6);
  writeField(10, 9, "", 5);
  platform::console().writeAt(kXferLeft + 8, kXferTop + 5, kNoInfo, kBarAttr);
  centred(4, "", 38);
  centred(5, "", 30);
  if (env_.resetThroughput) env_.resetThroughput();
  record('R', nullptr, 0);
}

void XferWindow::xferShowStatus(const std::string& text) {
  centred(4, text, 38);
}

void XferWindow::xferShowFile(const std::string& text) {
  centred(5, text, 30);
  recordText('F', text);
  xferPoll();
}

void XferWindow::xferSetTotal(long bytes) {
  total_ = bytes;
  xferPoll();
  recordInts('S', static_cast<std::int32_t>(bytes), 0, 1);
}

void XferWindow::drawBar(int cells) {
  std::string bar(static_cast<std::size_t>(cells), '\xDB');
  bar.resize(20, ' ');
  platform::console().writeAt(kXferLeft + 8, kXferTop + 5, bar, kBarAttr);
  barCells_ = cells;
}

void XferWindow::xferShowProgress(long bytes) {
  // 1. The rate, from 1024 bytes on.
  if (bytes < 1024) {
    if (env_.resetThroughput) env_.resetThroughput();
    writeField(kRateX, kRateY, "------", 6);
  } else {
    // Without a rate hook cps_ is 0, and that keeps the time-left step from running.
    cps_ = env_.rate ? env_.rate(download_) : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%-6ld", cps_);
    writeField(kRateX, kRateY, text, 6);
    recordInts('C', static_cast<std::int32_t>(cps_), 0, 1);
  }
  recordInts('B', static_cast<std::int32_t>(bytes), 0, 1);
  // 2. The bar, redrawn only when its cell count changes.
  if (total_ >= 0) {
    // The bytes are first made a percentage, then 2/10 of it. For example, 5000 of 12000 gives 41
    // percent and then 82 / 10 = 8 cells, with integer division at each step.
    int cells = total_ == 0 ? 0 : static_cast<int>(bytes * 100 / total_ * 2 / 10);
    if (bytes >= total_) cells = 20;
    cells = std::clamp(cells, 0, 20);
    if (cells != barCells_) drawBar(cells);
  }
  // 3. The bytes. The field is written whole, so a shorter text leaves nothing behind.
  writeField(kBytesX, 10, xferBytesText(bytes, total_), kBytesWidth);
  // 4. The time left.
  if (total_ > 0 && cps_ > 0) {
    // For example, 60000 bytes left at 2000 CPS is 30 seconds: 0 minutes, and 30 / 6 = 5 tenths of
    // a minute, shown as "  0.5".
    long seconds = total_ - bytes > 0 ? (total_ - bytes) / cps_ : 0;
    minutesLeft_ = static_cast<int>(seconds / 60);
    tenthsLeft_ = static_cast<int>((seconds % 60) / 6);
    char text[16];
    std::snprintf(text, sizeof text, "%3d.%1d", minutesLeft_, tenthsLeft_);
    writeField(10, 9, text, 5);
    recordInts('T', minutesLeft_, tenthsLeft_, 2);
  }
  xferPoll();
}

void XferWindow::xferShowError(const std::string& text) {
  writeField(20, 11, text, 18);
  recordText('E', text);
  xferPoll();
}

void XferWindow::xferShowFailed() {
  writeField(20, 11, "transfer failed", 18);
  recordText('E', "transfer failed");
}

void XferWindow::xferShowErrorCount(int count) {
  char text[16];
  std::snprintf(text, sizeof text, "%d   ", count);
  // The width is the text's own length, trailing blanks included. The blanks wipe the digits of a
  // longer earlier count, as when "12   " follows "1234".
  writeField(10, 11, text, static_cast<int>(std::strlen(text)));
  xferPoll();
}

void XferWindow::xferPoll() {
  // Keys up to an ESC are dropped; an ESC cancels; whatever follows it is dropped too.
  if (takeEscapeKey()) xferAbort();
  // The check is skipped once carrier has been lost, so the message and the abort happen at most
  // once per reset.
  if (config::cfg.files.ignoreCarrier || carrierLost_ || !env_.modemStatus) return;
  if ((env_.modemStatus() & 0x80) == 0) {
    carrierLost_ = true;
    xferShowStatus("Carrier lost");
    writeField(20, 11, "carrier lost", 18);
    recordText('E', "carrier lost");
    // The one-second pause keeps the message on screen before the throw unwinds the transfer.
    platform::sleepMs(1000);
    xferAbort();
  }
}

// The abort path is an exception the engines catch at their entry (where their files are
// closed and the cancel sequence is sent); the command catches whatever an engine let through.
void XferWindow::xferAbort(bool carrierLost) {
  aborted_ = true;
  // The flag is set before the throw, so it remains set wherever the exception is caught.
  throw TransferAborted{carrierLost};
}

void XferWindow::cancelTransfer() {
  xferShowStatus("Cancelling transfer");
  writeField(20, 11, "transfer cancelled", 18);
  recordText('E', "transfer cancelled");
  for (int i = 0; i < 10; ++i)
    if (env_.sendByte) env_.sendByte(CAN);
  for (int i = 0; i < 10; ++i)
    if (env_.sendByte) env_.sendByte(BS);
  // The first pause gives trailing bytes time to arrive. Then waiting bytes are dropped one per
  // millisecond until none is left, followed by a final second of quiet.
  platform::sleepMs(100);
  while (env_.dropReceivedByte && env_.dropReceivedByte()) platform::sleepMs(1);
  platform::sleepMs(1000);
}

bool XferWindow::xferAskResume(const std::string& name) {
  const auto& c = config::cfg.colours;
  auto& con = platform::console();
  if (config::cfg.files.music) {
    ui::Beep(1000);
    platform::sleepMs(11);
    ui::Beep(1000);
    platform::sleepMs(10);
    ui::Beep(2000);
    platform::sleepMs(25);
  }
  // The cells under the question are saved here and written back after the answer, so the screen
  // is left as it was.
  const platform::Rect area{5, 6, 69, 8};
  std::vector<platform::Cell> saved;
  con.readRect(area, saved);
  char text[80];
  // The name is cut to 25 characters, and the line is then padded or cut to the 65 cells between
  // the two border bands.
  std::snprintf(text, sizeof text, "  Resume file %.25s? [y/N]", name.c_str());
  char line[80];
  std::snprintf(line, sizeof line, "%-65.65s", text);
  con.writeAt(5, 6, std::string(65, '\xDF'), attrOf(c.menuBorderFg, c.menuBg));
  con.writeAt(5, 7, line, attrOf(c.menuHiFg, c.menuBg));
  con.writeAt(5, 8, std::string(65, '\xDC'), attrOf(c.menuBorderFg, c.menuBg));
  int key;
  do {
    // Only the low byte of the key is used, upper-cased so 'y' also counts. Enter ends the loop as
    // a no, as the [y/N] prompt shows.
    key = std::toupper(ui::ReadKey() & 0xFF);
  } while (key != 'Y' && key != 'N' && key != '\r');
  con.writeRect(area, saved);
  return key == 'Y';
}

void XferWindow::xferDoneBeep() {
  if (!config::cfg.files.music) return;
  // Three tones 300 ms apart, played only when music is enabled in the configuration.
  for (int i = 0; i < 3; ++i) {
    ui::Beep(1000);
    platform::sleepMs(300);
  }
}

void XferWindow::log(const std::string& line) {
  core::LogUsage(line);
}

}  // namespace xfer
