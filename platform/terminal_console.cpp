#include "platform/terminal_console.h"

#include "platform/cp437.h"
#include "platform/key_decoder.h"

#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// curses.h defines these as macros; the console has member functions of the same names.
#undef beep
#undef timeout

namespace platform {

namespace {

// The write end of the self-pipe that SIGWINCH pokes.
std::atomic<int> gWinchFd{-1};

void onWinch(int) {
  int saved = errno;
  int fd = gWinchFd.load();
  if (fd >= 0) {
    char c = 'w';
    ssize_t r = ::write(fd, &c, 1);
    (void)r;
  }
  errno = saved;
}

// PC colour number (0..7) to curses colour: the PC has blue where curses has red, and so on.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Writes all of s to fd, retrying on interruption.
void writeAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t r = ::write(fd, s.data() + done, s.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    done += static_cast<std::size_t>(r);
  }
}

// A terminfo string capability, or "" when the terminal has none.
std::string capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

void drainPipe(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

bool makePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  }
  return true;
}

// Makes the character type locale a UTF-8 one, so that ncursesw writes UTF-8. Only the
// character type: number and date formats of the program stay the C locale's.
void chooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
}

class TerminalBackend : public ConsoleBackend {
 public:
  static std::unique_ptr<TerminalBackend> open(std::string* error);
  ~TerminalBackend() override { shutdown(); }

  void attach(Console* console) override;
  void changed() override;
  void beep() override;
  void setTitle(const std::string& title) override;
  void suspend() override;
  void resume() override;
  void redrawAll() override;
  void shutdown() override;

 private:
  enum class ColourMode { Mono, Eight, Sixteen };

  TerminalBackend() = default;
  bool setUp(std::string* error);
  void setUpColours();
  void presenterLoop();
  void inputLoop();
  void wakeInput();
  // Drawing; all with cursesMutex_ held.
  void draw(const ConsoleFrame& f, bool full, bool resize);
  void drawTooSmall(const ConsoleFrame& f);
  void cellStyle(std::uint8_t attr, attr_t& attrs, short& pair) const;
  short pairIndex(int fg, int bg) const;

  // ncurses is not thread-safe: every curses call is made with this held.
  std::mutex cursesMutex_;
  SCREEN* screen_ = nullptr;
  termios savedTermios_{};
  struct sigaction savedWinch_ {};
  int wakePipe_[2] = {-1, -1};
  int winchPipe_[2] = {-1, -1};
  ColourMode colours_ = ColourMode::Mono;
  bool blinkAttr_ = false;   // the terminal blinks
  bool brightBack_ = false;  // else the blink bit gives a bright background
  bool titleOk_ = false;
  bool titleSaved_ = false;
  std::string keypadOn_, keypadOff_;

  // What the terminal shows, to send only what changed.
  std::vector<Cell> shadow_;
  int shadowRows_ = 0;
  bool shadowValid_ = false;
  bool tooSmall_ = false;
  int cursorVisibility_ = -1;

  // Shared between the threads and the callers, under stateMutex_.
  std::mutex stateMutex_;
  std::condition_variable stateCv_;
  bool dirty_ = false;
  bool full_ = false;
  bool resize_ = false;
  bool stop_ = false;
  bool suspended_ = false;    // the terminal is given back: no drawing
  bool inputPaused_ = false;  // the input thread is asked not to read
  bool inputIdle_ = false;    // and has stopped reading
  bool inputDone_ = false;    // the input thread has ended
  std::atomic<bool> shutDown_{false};

  std::thread presenter_;
  std::thread input_;
};

std::unique_ptr<TerminalBackend> TerminalBackend::open(std::string* error) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    if (error) *error = "standard input and output must be a terminal";
    return nullptr;
  }
  std::unique_ptr<TerminalBackend> b(new TerminalBackend);
  if (!b->setUp(error)) return nullptr;
  return b;
}

bool TerminalBackend::setUp(std::string* error) {
  if (gWinchFd.load() >= 0) {
    if (error) *error = "the terminal is already open";
    return false;
  }
  chooseUtf8Locale();
  ::tcgetattr(STDIN_FILENO, &savedTermios_);
  if (!makePipe(wakePipe_) || !makePipe(winchPipe_)) {
    if (error) *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  // Our handler goes in before ncurses starts, so that ncurses leaves SIGWINCH to us.
  gWinchFd.store(winchPipe_[1]);
  struct sigaction sa {};
  sa.sa_handler = onWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, &savedWinch_);

  std::lock_guard g(cursesMutex_);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    if (error) *error = std::string("cannot use the terminal type ") + (term ? term : "(unset)");
    ::sigaction(SIGWINCH, &savedWinch_, nullptr);
    gWinchFd.store(-1);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios_);
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  // Keys are decoded from the raw input, never by curses; curses only draws.
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // pending input must not hold up drawing
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  setUpColours();

  // The keypad in application mode, so that keypad Enter and operators can be told apart.
  keypadOn_ = capability("smkx");
  keypadOff_ = capability("rmkx");
  if (!keypadOn_.empty()) writeAll(STDOUT_FILENO, keypadOn_);

  // Terminals of the xterm family take a title by OSC 0.
  const char* term = std::getenv("TERM");
  std::string t = term ? term : "";
  titleOk_ = tigetflag(const_cast<char*>("XT")) > 0 || !capability("tsl").empty();
  for (const char* prefix : {"xterm", "screen", "tmux", "rxvt", "alacritty", "foot", "kitty", "vte",
                             "gnome", "konsole", "st-"})
    if (t.rfind(prefix, 0) == 0) titleOk_ = true;

  resize_ = true;  // take the real size at the first drawing
  return true;
}

void TerminalBackend::setUpColours() {
  if (!has_colors()) return;
  start_color();
  // Pair 0 is white on black like every other pair, whatever the terminal's own colours.
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  blinkAttr_ = (termattrs() & A_BLINK) != 0;
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    colours_ = ColourMode::Sixteen;
    brightBack_ = !blinkAttr_ && COLOR_PAIRS >= 256;
    int backs = brightBack_ ? 16 : 8;
    for (int bg = 0; bg < backs; ++bg)
      for (int fg = 0; fg < 16; ++fg) {
        short p = pairIndex(fg, bg);
        if (p == 0) continue;
        init_pair(p, static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                  static_cast<short>(kCursesColour[bg & 7] + (bg & 8)));
      }
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colours_ = ColourMode::Eight;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg) {
        short p = pairIndex(fg, bg);
        if (p != 0) init_pair(p, kCursesColour[fg], kCursesColour[bg]);
      }
  }
}

// The pair number of foreground fg on background bg; light grey on black (the PC's default)
// is pair 0.
short TerminalBackend::pairIndex(int fg, int bg) const {
  if (colours_ == ColourMode::Sixteen) return static_cast<short>(bg * 16 + (fg ^ 7));
  return static_cast<short>((bg & 7) * 8 + ((fg & 7) ^ 7));
}

// The curses attributes and pair of a PC attribute.
void TerminalBackend::cellStyle(std::uint8_t attr, attr_t& attrs, short& pair) const {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool blink = attr & 0x80;
  attrs = A_NORMAL;
  pair = 0;
  if (blink && blinkAttr_) attrs |= A_BLINK;
  if (blink && brightBack_) bg += 8;
  switch (colours_) {
    case ColourMode::Sixteen:
      pair = pairIndex(fg, bg);
      break;
    case ColourMode::Eight:
      pair = pairIndex(fg, bg);
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColourMode::Mono:
      pair = 0;
      if (fg & 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
      break;
  }
}

void TerminalBackend::attach(Console* console) {
  ConsoleBackend::attach(console);
  {
    std::lock_guard g(stateMutex_);
    dirty_ = full_ = true;
  }
  presenter_ = std::thread([this] { presenterLoop(); });
  input_ = std::thread([this] { inputLoop(); });
}

void TerminalBackend::changed() {
  {
    std::lock_guard g(stateMutex_);
    dirty_ = true;
  }
  stateCv_.notify_all();
}

void TerminalBackend::redrawAll() {
  {
    std::lock_guard g(stateMutex_);
    dirty_ = full_ = true;
  }
  stateCv_.notify_all();
}

void TerminalBackend::presenterLoop() {
  for (;;) {
    {
      std::unique_lock l(stateMutex_);
      stateCv_.wait(l, [&] { return stop_ || ((dirty_ || resize_) && !suspended_); });
      if (stop_) return;
    }
    // Let a burst of changes settle into one drawing.
    clock().sleepFor(Millis(2));
    bool full, resize;
    {
      std::lock_guard l(stateMutex_);
      full = full_;
      resize = resize_;
      dirty_ = full_ = resize_ = false;
    }
    ConsoleFrame f = console_->snapshot();
    std::lock_guard c(cursesMutex_);
    {
      std::lock_guard l(stateMutex_);
      if (suspended_ || stop_) {
        // Given back meanwhile: draw everything once the terminal is ours again.
        dirty_ = full_ = true;
        continue;
      }
    }
    draw(f, full, resize);
  }
}

void TerminalBackend::draw(const ConsoleFrame& f, bool full, bool resize) {
  if (resize) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resizeterm(ws.ws_row, ws.ws_col);
    full = true;
  }
  if (LINES < f.rows || COLS < f.cols) {
    drawTooSmall(f);
    return;
  }
  if (full || tooSmall_ || !shadowValid_ || shadowRows_ != f.rows) {
    erase();
    if (full) clearok(curscr, TRUE);
    shadow_.assign(f.cells.size(), Cell{});
    shadowRows_ = f.rows;
    shadowValid_ = false;
    tooSmall_ = false;
  }
  cchar_t cc;
  for (int r = 0; r < f.rows; ++r)
    for (int c = 0; c < f.cols; ++c) {
      std::size_t i = static_cast<std::size_t>(r) * f.cols + c;
      const Cell& cell = f.cells[i];
      if (shadowValid_ && shadow_[i] == cell) continue;
      shadow_[i] = cell;
      attr_t attrs;
      short pair;
      cellStyle(cell.attr, attrs, pair);
      wchar_t text[2] = {static_cast<wchar_t>(cp437Glyph(cell.ch)), 0};
      setcchar(&cc, text, attrs, pair, nullptr);
      // The bottom-right cell reports an error (the cursor cannot move past it) but is drawn.
      mvadd_wch(r, c, &cc);
    }
  shadowValid_ = true;
  int visibility = f.shape == CursorShape::Hidden ? 0 : f.shape == CursorShape::Block ? 2 : 1;
  if (visibility != cursorVisibility_) {
    // A terminal without a very visible cursor keeps its normal one.
    if (curs_set(visibility) == ERR && visibility == 2) curs_set(1);
    cursorVisibility_ = visibility;
  }
  move(std::min(std::max(f.cursorRow, 0), f.rows - 1),
       std::min(std::max(f.cursorCol, 0), f.cols - 1));
  refresh();
}

void TerminalBackend::drawTooSmall(const ConsoleFrame& f) {
  char msg[160];
  std::snprintf(msg, sizeof msg,
                "The terminal is %d x %d; Quixmere needs at least %d x %d. Please enlarge it.",
                COLS, LINES, f.cols, f.rows);
  erase();
  attrset(A_NORMAL);
  mvaddnstr(0, 0, msg, COLS);
  curs_set(0);
  cursorVisibility_ = 0;
  refresh();
  tooSmall_ = true;
  shadowValid_ = false;
}

void TerminalBackend::wakeInput() {
  char c = 'x';
  ssize_t r = ::write(wakePipe_[1], &c, 1);
  (void)r;
}

void TerminalBackend::inputLoop() {
  KeyDecoder decoder([this](KeyCode k) { console_->pushKey(k); });
  pollfd fds[3] = {
      {STDIN_FILENO, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {winchPipe_[0], POLLIN, 0}};
  auto lastByte = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock l(stateMutex_);
      if (inputPaused_ && !stop_) {
        // Someone else has the terminal: read nothing until it is ours again.
        inputIdle_ = true;
        stateCv_.notify_all();
        stateCv_.wait(l, [&] { return !inputPaused_ || stop_; });
        inputIdle_ = false;
        decoder.reset();
      }
      if (stop_) break;
    }
    int wait = -1;
    if (decoder.pending()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          lastByte + KeyDecoder::kEscTimeout - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<long long>(0, left.count()));
    }
    int n = ::poll(fds, 3, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      // Silence after the start of a sequence: a lone ESC is the Esc key.
      decoder.timeout();
      continue;
    }
    if (fds[2].revents & POLLIN) {
      drainPipe(winchPipe_[0]);
      {
        std::lock_guard g(stateMutex_);
        resize_ = true;
      }
      stateCv_.notify_all();
    }
    if (fds[1].revents & POLLIN) drainPipe(wakePipe_[0]);
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      unsigned char buf[512];
      ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
      if (r > 0) {
        for (ssize_t i = 0; i < r; ++i) decoder.feed(buf[i]);
        lastByte = std::chrono::steady_clock::now();
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal went away; its hang-up signal ends the run. Stop polling it.
        fds[0].fd = -1;
      }
    }
  }
  std::lock_guard g(stateMutex_);
  inputDone_ = true;
  stateCv_.notify_all();
}

void TerminalBackend::beep() {
  std::lock_guard c(cursesMutex_);
  if (shutDown_ || screen_ == nullptr) return;
  {
    std::lock_guard l(stateMutex_);
    if (suspended_) return;
  }
  ::beep();
}

void TerminalBackend::setTitle(const std::string& title) {
  if (!titleOk_) return;
  std::lock_guard c(cursesMutex_);
  if (shutDown_) return;
  {
    std::lock_guard l(stateMutex_);
    if (suspended_) return;
  }
  // Through the CP437 glyphs: a control byte in the title can never reach the terminal.
  std::string out;
  if (!titleSaved_) {
    out += "\x1b[22;0t";  // keep the user's title to put it back at the end
    titleSaved_ = true;
  }
  out += "\x1b]0;" + cp437ToUtf8(title) + "\x07";
  writeAll(STDOUT_FILENO, out);
}

void TerminalBackend::suspend() {
  if (shutDown_) return;
  {
    std::unique_lock l(stateMutex_);
    if (suspended_) return;
    suspended_ = true;
    inputPaused_ = true;
  }
  wakeInput();
  {
    std::unique_lock l(stateMutex_);
    stateCv_.wait(l, [&] { return inputIdle_ || inputDone_; });
  }
  std::lock_guard c(cursesMutex_);
  if (!keypadOff_.empty()) writeAll(STDOUT_FILENO, keypadOff_);
  def_prog_mode();
  endwin();
}

void TerminalBackend::resume() {
  if (shutDown_) return;
  {
    std::lock_guard l(stateMutex_);
    if (!suspended_) return;
  }
  {
    std::lock_guard c(cursesMutex_);
    reset_prog_mode();
    if (!keypadOn_.empty()) writeAll(STDOUT_FILENO, keypadOn_);
    shadowValid_ = false;
    cursorVisibility_ = -1;
  }
  {
    std::lock_guard l(stateMutex_);
    suspended_ = false;
    inputPaused_ = false;
    // The size may have changed while the terminal was given back.
    dirty_ = full_ = resize_ = true;
  }
  stateCv_.notify_all();
}

void TerminalBackend::shutdown() {
  if (shutDown_.exchange(true)) return;
  bool wasSuspended;
  {
    std::lock_guard l(stateMutex_);
    stop_ = true;
    wasSuspended = suspended_;
  }
  stateCv_.notify_all();
  if (wakePipe_[1] >= 0) wakeInput();
  if (presenter_.joinable()) presenter_.join();
  if (input_.joinable()) input_.join();
  {
    std::lock_guard c(cursesMutex_);
    if (screen_) {
      if (!wasSuspended) {
        if (!keypadOff_.empty()) writeAll(STDOUT_FILENO, keypadOff_);
        endwin();
      }
      if (titleSaved_) writeAll(STDOUT_FILENO, "\x1b[23;0t");
      delscreen(screen_);
      screen_ = nullptr;
      ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTermios_);
    }
  }
  if (gWinchFd.load() == winchPipe_[1] && winchPipe_[1] >= 0) {
    ::sigaction(SIGWINCH, &savedWinch_, nullptr);
    gWinchFd.store(-1);
  }
  for (int* p : {wakePipe_, winchPipe_})
    for (int i = 0; i < 2; ++i)
      if (p[i] >= 0) {
        ::close(p[i]);
        p[i] = -1;
      }
}

}  // namespace

std::unique_ptr<Console> openTerminalConsole(std::string* error) {
  auto backend = TerminalBackend::open(error);
  if (!backend) return nullptr;
  return std::make_unique<Console>(std::move(backend));
}

}  // namespace platform
