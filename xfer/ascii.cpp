/*
 * Runs the plain-text transfers over an AsciiLine. The download writes each received byte to a
 * file and to the screen until a key is waiting or a Ctrl-Z has been stored. The two uploads pass
 * each file byte through an encoder that yields paced bytes, send them, and show received bytes in
 * a separate receive pane. PlainScreen sets up the console and switches panes, saving each pane's
 * cursor when it is left. The encoders keep line state between feed calls, so one encoder must see
 * a file's bytes in order.
 */
#include "xfer/ascii.h"

#include <cstdio>
#include <memory>

#include "comm/port.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace xfer {

namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kVt = 0x0B;

// unique_ptr calls the deleter only for a non-null pointer, so a failed fopen is never passed to
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The screen of the plain transfers: rows 1-24 in the terminal colours, the help text on the
// last row, and for the uploads a send window (rows 1-11) and a receive window (rows 13-24)
// under a divider, each keeping its own cursor.
class PlainScreen {
 public:
  PlainScreen(const std::string& help, std::size_t helpWidth, bool divided) : divided_(divided) {
    auto& con = platform::console();
    const auto& c = config::cfg.colours;
    attr_ = ui::MakeAttr(c.termFg, c.termBg);
    con.window(1, 1, 80, 24);
    con.textAttr(attr_);
    con.setWrapScroll(true);
    con.clearWindow();
    std::string line = help;
    // The help text is padded or cut to helpWidth before the closing marker, giving 80 cells for
    // width 79 and 79 for width 78.
    line.resize(helpWidth, ' ');
    line += '\xB1';
    ui::ShowHelpLine(line, con.rows());
    if (divided_) {
      // The formatted divider is exactly 80 characters (19 before the fill, 39 fill and 22 after),
      // so the 81-byte buffer holds it with its terminator.
      char divider[81];
      std::snprintf(divider, sizeof divider,
                    "\xC6\xCD\xCD\xCD Send window %c %s Receive Window %c \xCD\xCD\xCD\xB5", 24,
                    std::string(39, '\xCD').c_str(), 25);
      con.writeAt(1, 12, divider, attr_);
      use(send_);
    } else {
      con.gotoXY(1, 1);
    }
  }

  void toSend() { use(send_); }
  void toReceive() { use(receive_); }
  void put(std::uint8_t c) { platform::console().putChar(c); }

 private:
  struct Pane {
    int top, bottom, x = 1, y = 1;
  };
  // The cursor is read relative to the pane being left and restored relative to the pane entered.
  void use(Pane& p) {
    auto& con = platform::console();
    // Returning early when the pane is already current keeps its saved position from being
    // overwritten with stale values.
    if (current_ == &p) return;
    if (current_) {
      current_->x = con.whereX();
      current_->y = con.whereY();
    }
    con.window(1, p.top, 80, p.bottom);
    con.gotoXY(p.x, p.y);
    current_ = &p;
  }

  bool divided_;
  std::uint8_t attr_ = 0x07;
  Pane send_{1, 11};
  Pane receive_{13, 24};
  Pane* current_ = nullptr;
};

// Sends the encoder's bytes with their waits (a wait of 0 is skipped).
void sendPaced(AsciiLine& line, const std::vector<PacedByte>& out) {
  for (const PacedByte& p : out) {
    line.sendByte(p.byte);
    platform::sleepMs(p.waitMs);
  }
}

bool keyWaiting() {
  return ui::PeekKey() != 0;
}

// Takes out the key that stopped an upload so the terminal does not also act on it.
void takeWaitingKey() {
  if (keyWaiting()) ui::ReadKey();
}

class PortAsciiLine : public AsciiLine {
 public:
  void sendByte(std::uint8_t b) override { comm::commPort().SendByte(b); }
  std::size_t waiting() override {
    // A negative count is reported as 0.
    const long n = comm::receiveBuffer().CountWaiting();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  int takeByte() override {
    std::uint8_t b;
    // Gives -1 when no byte could be read.
    return comm::receiveBuffer().Read(&b, 1) == 1 ? b : -1;
  }
};

}  // namespace

AsciiSettings AsciiSettings::FromConfig() {
  const auto& f = config::cfg.files;
  AsciiSettings s;
  s.charPacing = f.asciiCharPacing;
  s.linePacing = f.asciiLinePacing;
  // Any nonzero configuration value turns a flag on.
  s.stripLf = f.asciiStripLf != 0;
  s.stripCr = f.asciiStripCr != 0;
  s.crToCrLf = f.asciiCrToCrLf != 0;
  s.lfToCrLf = f.asciiLfToCrLf != 0;
  s.expandBlank = f.asciiExpandBlank != 0;
  return s;
}

void AsciiUploadEncoder::blankForEmptyLine(std::vector<PacedByte>& out) {
  // A line end that arrives while still at a line start means an empty line. With expandBlank it
  // is sent as a space first: "a\n\nb" with LF conversion goes out as a, CR LF, space, CR LF, b.
  if (atLineStart_ && s_.expandBlank) out.push_back({' ', s_.charPacing});
}

void AsciiUploadEncoder::feed(std::uint8_t c, std::vector<PacedByte>& out) {
  // Ctrl-Z is never sent and does not change line state.
  if (c == kCtrlZ) return;
  const bool isCr = c == kCr, isLf = c == kLf;
  // A conversion asked for wins over stripping the same character: with "LF -> CR/LF" on, a
  // file with LF line ends goes out with CR LF even while LF stripping is on.
  if ((isCr && s_.crToCrLf) || (isLf && s_.lfToCrLf)) {
    blankForEmptyLine(out);
    out.push_back({kCr, s_.linePacing});
    out.push_back({kLf, s_.linePacing});
    atLineStart_ = true;
  } else if ((isLf && s_.stripLf) || (isCr && s_.stripCr)) {
    return;
  } else if (isCr || isLf) {
    blankForEmptyLine(out);
    atLineStart_ = true;
    out.push_back({c, s_.linePacing});
  } else {
    atLineStart_ = false;
    out.push_back({c, s_.charPacing});
  }
}

void MessageEncoder::feed(std::uint8_t c, std::vector<PacedByte>& out) {
  ++count_;
  // count_ counts bytes since the last CR, the current one included. When the 70th is not a CR or
  // VT, a '-' and a CR go out before it, and the count restarts at 0.
  if (count_ == 70 && c != kCr && c != kVt) {
    out.push_back({'-', 0});
    out.push_back({kCr, 0});
    count_ = 0;
  }
  if (c == kCr) {
    // A CR that ends a line of at most one other byte gets a space before it: for "x\r", the CR
    // makes count 2.
    if (count_ <= 2) out.push_back({' ', 0});
    count_ = 0;
  }
  // VT counts toward the line length but is never sent.
  if (c != kVt) out.push_back({c, 0});
}

AsciiLine& portAsciiLine() {
  static PortAsciiLine line;
  return line;
}

std::string asciiCommandFile(const std::string& command) {
  const std::size_t blank = command.find(' ');
  // The file name is everything after the first space: "get name.txt" gives "name.txt". With no
  // space, the name is empty.
  return blank == std::string::npos ? std::string() : command.substr(blank + 1);
}

bool asciiDownload(AsciiLine& line, const std::string& command) {
  File file(std::fopen(asciiCommandFile(command).c_str(), "wb"));
  // The file is opened before any drawing, so a failure returns false with the screen untouched.
  if (!file) return false;
  PlainScreen screen("\xB1 Downloading ascii file \xB1 Press any key to stop", 79, false);
  auto& con = platform::console();
  static constexpr std::uint8_t kSpinner[] = {'|', '/', 0xC4, '\\'};
  int spin = 0;
  int last = -1;
  while (!keyWaiting() && last != kCtrlZ) {
    const int c = line.takeByte();
    if (c >= 0) {
      last = c;
      screen.put(static_cast<std::uint8_t>(c));
      std::fputc(c, file.get());
    } else {
      // The spinner is drawn at the cursor and the cursor moved back, so the next received byte
      // overwrites it.
      const int x = con.whereX(), y = con.whereY();
      con.putChar(kSpinner[spin++ % 4]);
      platform::sleepMs(10);
      con.gotoXY(x, y);
    }
  }
  // The key that stopped the download stays waiting for the terminal.
  return true;
}

bool asciiUpload(AsciiLine& line, const std::string& command, const AsciiSettings& settings) {
  File file(std::fopen(asciiCommandFile(command).c_str(), "rb"));
  if (!file) return false;
  PlainScreen screen("\xB1 Uploading ascii file \xB1 Press any key to stop", 79, true);
  AsciiUploadEncoder encoder(settings);
  std::vector<PacedByte> out;
  // Each file byte is shown raw in the send pane before encoding.
  for (int c; !keyWaiting() && (c = std::fgetc(file.get())) != EOF;) {
    screen.put(static_cast<std::uint8_t>(c));
    out.clear();
    encoder.feed(static_cast<std::uint8_t>(c), out);
    sendPaced(line, out);
    // Received bytes are shown only once more than 20 are waiting; the pane is then drained
    // completely before sending resumes.
    if (line.waiting() > 20) {
      screen.toReceive();
      for (int r; (r = line.takeByte()) >= 0;) screen.put(static_cast<std::uint8_t>(r));
      screen.toSend();
    }
  }
  takeWaitingKey();
  return true;
}

bool messageUpload(AsciiLine& line, const std::string& command) {
  File file(std::fopen(asciiCommandFile(command).c_str(), "rb"));
  if (!file) return false;
  PlainScreen screen("\xB1 Uploading message \xB1 Press any key to stop", 78, true);
  MessageEncoder encoder;
  std::vector<PacedByte> out;
  for (int c; !keyWaiting() && (c = std::fgetc(file.get())) != EOF;) {
    screen.put(static_cast<std::uint8_t>(c));
    out.clear();
    encoder.feed(static_cast<std::uint8_t>(c), out);
    sendPaced(line, out);
    // A fixed pause follows every file byte, after the encoder's own pacing.
    platform::sleepMs(MessageEncoder::kPacingMs);
    // At most one received byte is shown per file byte sent; the rest wait for the drain after the
    // loop.
    const int r = line.takeByte();
    if (r >= 0) {
      screen.toReceive();
      screen.put(static_cast<std::uint8_t>(r));
      screen.toSend();
    }
  }
  takeWaitingKey();
  screen.toReceive();
  // After sending, received bytes are shown until none are waiting or a Ctrl-Z has been shown.
  for (int r; (r = line.takeByte()) >= 0;) {
    screen.put(static_cast<std::uint8_t>(r));
    if (r == kCtrlZ) break;
  }
  return true;
}

}  // namespace xfer
