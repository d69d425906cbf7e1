// What a transfer engine needs from the outside world: a byte link to the remote side and a
// place to report progress. The engines know nothing of threads, ports or the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace xfer {

// The connection as a transfer engine sees it. The port adapter implements it over the receive
// buffer and the port; tests implement it in memory or over a pseudo-terminal.
class Link {
 public:
  static constexpr int kTimeout = -2;
  static constexpr int kCarrierLost = -3;

  virtual ~Link() = default;
  // The next received byte (0..255), waiting at most tenths/10 seconds; kTimeout when none came,
  // kCarrierLost when the connection is gone. tenths 0 only looks. Waits through platform::clock().
  virtual int readByte(int tenths) = 0;
  // True when a received byte is waiting (never blocks).
  virtual bool inputWaiting() = 0;
  // Waits at most ms milliseconds for a received byte without taking it; true when one is
  // waiting. The default looks every 10 ms; links with a signal for new input override it.
  virtual bool waitInput(int ms);
  // Queues bytes for sending; they go out at the latest on flush().
  virtual void send(const std::uint8_t* data, std::size_t length) = 0;
  // Pushes every queued byte out.
  virtual void flush() = 0;
  // Drops what has been received and not read yet.
  virtual void purgeInput() = 0;
  // Drops bytes queued and not yet sent, where the device allows it.
  virtual void purgeOutput() {}
  // Sends a line break (250 ms on a serial line).
  virtual void sendBreak() {}
  // False once the connection is lost (carrier detect gone, socket closed, peer exited).
  virtual bool carrier() = 0;
  // Takes waiting keys; true when the user pressed ESC to cancel the transfer.
  virtual bool userAbort() = 0;

  void send(std::uint8_t b) { send(&b, 1); }
  void send(const std::string& s) {
    send(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }

  // The received bytes a link already holds in memory, for readers that take them without a
  // call per byte: takeHeld gives the next one (or -1 when none is held), held shows them all
  // and consume(n) takes n of those. A link without such a store holds nothing here, and every
  // byte comes through readByte.
  int takeHeld() { return heldCur_ < heldEnd_ ? *heldCur_++ : -1; }
  std::size_t held(const std::uint8_t** bytes) const {
    *bytes = heldCur_;
    return static_cast<std::size_t>(heldEnd_ - heldCur_);
  }
  void consume(std::size_t n) { heldCur_ += n; }
  bool holdsInput() const { return heldCur_ < heldEnd_; }
  // Puts bytes already taken back in front of what is held: they are read again, and a link
  // that hands its held bytes on when the transfer ends hands these on with them.
  void putBack(const std::string& bytes) {
    std::string joined = bytes;
    if (heldCur_ < heldEnd_)
      joined.append(reinterpret_cast<const char*>(heldCur_),
                    static_cast<std::size_t>(heldEnd_ - heldCur_));
    returned_ = std::move(joined);
    hold(reinterpret_cast<const std::uint8_t*>(returned_.data()), returned_.size());
  }

 protected:
  // For links that keep a store of received bytes: n bytes from p are held, not yet read (the
  // store stays the link's own and must outlive them); dropHeld forgets them.
  void hold(const std::uint8_t* p, std::size_t n) {
    heldCur_ = p;
    heldEnd_ = p + n;
  }
  void dropHeld() { heldCur_ = heldEnd_ = nullptr; }

 private:
  const std::uint8_t* heldCur_ = nullptr;
  const std::uint8_t* heldEnd_ = nullptr;
  std::string returned_;  // what putBack holds
};

// Thrown by the poll inside an engine's byte reader (or by the transfer window) when the user
// cancels or the carrier drops; caught only at the engines' entry functions and the commands'
// abort points, which close the files and send the cancel string.
struct TransferAborted {
  bool carrierLost = false;
};

// Where an engine reports what it does: the transfer status window implements it, tests record.
class TransferUi {
 public:
  virtual ~TransferUi() = default;
  // A new file starts (download true for a receive).
  virtual void resetWindow(bool download) { (void)download; }
  virtual void showFile(const std::string& name) { (void)name; }
  // Announced size of the file; -1 when none was given.
  virtual void setTotal(long bytes) { (void)bytes; }
  virtual void showProgress(long bytes) { (void)bytes; }
  virtual void showStatus(const std::string& text) { (void)text; }
  virtual void showError(const std::string& text) { (void)text; }
  virtual void showErrorCount(int count) { (void)count; }
  // The question whether an existing partial file is to be continued; true for yes.
  virtual bool askResume(const std::string& name) {
    (void)name;
    return false;
  }
  // A line for the usage log.
  virtual void log(const std::string& line) { (void)line; }
};

}  // namespace xfer
