// Links and a status recorder for the transfer engine tests: a link to a real program on a
// pseudo-terminal, a noisy relay around any link, and an in-memory link with a scripted peer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "xfer/link.h"

namespace xfertest {

// Records everything an engine reports.
struct RecordingUi : xfer::TransferUi {
  std::vector<std::string> statuses, errors, files, logs;
  std::vector<long> progress;
  long total = -1;
  int resumeQuestions = 0;
  bool resumeAnswer = false;

  void showFile(const std::string& n) override { files.push_back(n); }
  void setTotal(long b) override { total = b; }
  void showProgress(long b) override { progress.push_back(b); }
  void showStatus(const std::string& t) override { statuses.push_back(t); }
  void showError(const std::string& t) override { errors.push_back(t); }
  bool askResume(const std::string&) override {
    ++resumeQuestions;
    return resumeAnswer;
  }
  void log(const std::string& l) override { logs.push_back(l); }
  bool sawStatus(const std::string& t) const;
  bool sawError(const std::string& t) const;
};

// A program (sz, rz, ...) started on a pseudo-terminal; the link is the master side.
class PtyPeer : public xfer::Link {
 public:
  // The line the program gets as its standard input and output: a pseudo-terminal (its
  // controlling terminal), or one end of a socket pair.
  enum class Line { kPty, kSocket };
  PtyPeer(const std::vector<std::string>& argv, const std::string& cwd, Line line = Line::kPty);
  ~PtyPeer() override;

  // Waits for the program to end; its exit status (-1 when killed).
  int wait();
  // Kills the program at once.
  void kill();

  int readByte(int tenths) override;
  bool inputWaiting() override;
  bool waitInput(int ms) override;
  void send(const std::uint8_t* data, std::size_t length) override;
  using xfer::Link::send;
  void flush() override;
  void purgeInput() override;
  void purgeOutput() override { out_.clear(); }
  bool carrier() override { return !hungUp_; }
  bool userAbort() override { return false; }

  // Called with the count of bytes read so far, after every read from the program.
  std::function<void(std::size_t)> onRead;
  std::size_t bytesRead = 0;
  std::size_t bytesSent = 0;

 private:
  bool fill(int ms);
  void trace(char dir, const std::uint8_t* p, std::size_t n);

  // How long a program may run before the link ends it as stalled (a noisy line costs the
  // receiver two quiet seconds per damaged block).
  static constexpr std::chrono::seconds kPeerLimit{90};
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kPeerLimit;
  int fd_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool hungUp_ = false;
  std::vector<std::uint8_t> in_;
  std::vector<std::uint8_t> out_;
};

// A relay around another link that damages the stream: bytes at the given offsets of the
// incoming or outgoing stream are flipped, or dropped. Incoming bytes are handed on as held.
class NoisyLink : public xfer::Link {
 public:
  explicit NoisyLink(xfer::Link& inner) : inner_(inner) {}
  std::set<std::size_t> flipIn, dropIn, flipOut, dropOut;
  std::size_t damagedIn = 0;  // incoming bytes flipped so far
  // The ZDLE of the first ZCRCG frame end sent after this many bytes is dropped (once).
  std::size_t dropFrameEndAfter = static_cast<std::size_t>(-1);

  int readByte(int tenths) override;
  bool inputWaiting() override { return holdsInput() || inner_.inputWaiting(); }
  bool waitInput(int ms) override { return holdsInput() || inner_.waitInput(ms); }
  void send(const std::uint8_t* data, std::size_t length) override;
  using xfer::Link::send;
  void flush() override { inner_.flush(); }
  void purgeInput() override;
  void purgeOutput() override { inner_.purgeOutput(); }
  bool carrier() override { return inner_.carrier(); }
  bool userAbort() override { return inner_.userAbort(); }

 private:
  xfer::Link& inner_;
  std::size_t inCount_ = 0, outCount_ = 0;
  std::vector<std::uint8_t> store_;  // the damaged bytes handed on as held
};

// An in-memory link: what the engine sends is collected in `sent`; what it reads comes from
// `input` (bytes already taken into the held store are no longer there). When the engine wants
// input that is not there, `peer` runs first (it may answer); if there is still nothing, the wait
// passes on the program's clock and the read times out.
class MemoryLink : public xfer::Link {
 public:
  std::string sent;
  std::deque<std::uint8_t> input;
  std::function<void()> peer;
  bool carrierUp = true;
  std::size_t escAtSent = std::string::npos;  // ESC is "pressed" once this much was sent

  void feed(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
  int readByte(int tenths) override;
  bool inputWaiting() override;
  void send(const std::uint8_t* data, std::size_t length) override;
  using xfer::Link::send;
  void flush() override {}
  void purgeInput() override;
  bool carrier() override { return carrierUp; }
  bool userAbort() override;
  // With holdInput, a read moves all waiting input into the link's store of held bytes (as
  // the port's link does with each read from the receive buffer).
  bool holdInput = false;

 private:
  std::vector<std::uint8_t> store_;
};

// A fresh temporary directory, removed with everything in it at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;  // ends without '/'
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Writes bytes to a file; reads a whole file ("" when missing).
void writeFile(const std::string& path, const std::string& bytes);
std::string readWhole(const std::string& path);
bool fileExists(const std::string& path);
// n reproducible pseudo-random bytes.
std::string randomBytes(std::size_t n, unsigned seed);

}  // namespace xfertest
