// The "File Transfer Information" box shown while a built-in engine runs: the file, bytes done
// against the total, a 20-cell bar, the throughput, the time left and the errors. It also polls
// the keyboard for ESC and the line for carrier loss, and sends every field it shows to the
// transfer status socket. It is the TransferUi the engines report to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "xfer/link.h"

namespace xfer {

// What the window needs from the rest of the program; the defaults use the port, the receive
// buffer and the status socket of the run. Tests put fakes in.
struct XferEnvironment {
  std::function<long(bool download)> rate;  // bytes per second since the reset
  std::function<void()> resetThroughput;
  std::function<std::uint8_t()> modemStatus;                  // bit 0x80 = carrier detect
  std::function<void(const void*, std::size_t)> statusWrite;  // one status record
  std::function<void(std::uint8_t)> sendByte;                 // straight to the line
  std::function<bool()> dropReceivedByte;  // takes one waiting byte; false if none

  static XferEnvironment Default();
};

// Screen place of the box (its text window) and of its fields, in window coordinates.
inline constexpr int kXferLeft = 35, kXferTop = 12, kXferRight = 80, kXferBottom = 25;
inline constexpr int kXferBoxWidth = 39;

class XferWindow : public TransferUi {
 public:
  explicit XferWindow(XferEnvironment env = XferEnvironment::Default());

  // Draws the box and the help row.
  void xferOpenWindow();
  // A new file: every field back to its start, the throughput counters reset, record 'R'.
  void xferResetWindow(bool download);
  void xferShowStatus(const std::string& text);
  void xferShowFile(const std::string& text);
  void xferSetTotal(long bytes);
  void xferShowProgress(long bytes);
  void xferShowError(const std::string& text);
  void xferShowErrorCount(int count);
  // After a transfer that failed: the error field says so (never "no errors occurred"). Looks
  // at neither the keys nor the carrier.
  void xferShowFailed();
  // ESC from the keyboard and carrier loss end the transfer through xferAbort.
  void xferPoll();
  // Abandons the transfer: unwinds to the abort point (the engine's entry, else the command's),
  // where every file is closed and the cancel sequence is sent. Never returns.
  [[noreturn]] void xferAbort(bool carrierLost = false);
  // The question whether a partial download is continued; true only for 'Y'.
  bool xferAskResume(const std::string& name);
  // The end-of-transfer signal.
  void xferDoneBeep();

  // The tail of an abort taken at the command's abort point: shows "Cancelling transfer",
  // sends ten CAN and ten BS one at a time and drains the line.
  void cancelTransfer();

  // TransferUi.
  void resetWindow(bool download) override { xferResetWindow(download); }
  void showFile(const std::string& name) override { xferShowFile(name); }
  void setTotal(long bytes) override { xferSetTotal(bytes); }
  void showProgress(long bytes) override { xferShowProgress(bytes); }
  void showStatus(const std::string& text) override { xferShowStatus(text); }
  void showError(const std::string& text) override { xferShowError(text); }
  void showErrorCount(int count) override { xferShowErrorCount(count); }
  bool askResume(const std::string& name) override { return xferAskResume(name); }
  void log(const std::string& line) override;

  // State, for the commands and tests.
  long total() const { return total_; }
  long cps() const { return cps_; }
  int barCells() const { return barCells_; }
  bool carrierLost() const { return carrierLost_; }
  // Whether xferAbort ran since the window was opened.
  bool aborted() const { return aborted_; }

 private:
  void writeField(int x, int y, const std::string& text, int width);
  void centred(int y, const std::string& text, std::size_t maxLength);
  void record(char tag, const void* data, std::size_t length);
  void recordText(char tag, const std::string& text);
  void recordInts(char tag, std::int32_t a, std::int32_t b, int count);
  void drawBar(int cells);
  std::uint8_t fieldAttr() const;
  std::uint8_t bodyAttr() const;

  XferEnvironment env_;
  long total_ = -1;
  long cps_ = -1;
  bool download_ = true;
  int barCells_ = -1;
  bool carrierLost_ = false;
  bool aborted_ = false;
  int minutesLeft_ = 0, tenthsLeft_ = 0;
};

// The window of the run's transfers.
XferWindow& xferWindow();

// The Bytes field: "1,234,567 of 2,000,000", each number in full, or the bytes alone when total
// is negative.
std::string xferBytesText(long bytes, long total);

}  // namespace xfer
