// The phone book screen, the entry editor, the dial loop's port, keyboard and screen, and the
// dialer's commands and watchers.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "comm/modem_strings.h"
#include "comm/port.h"
#include "config/config.h"
#include "core/commands.h"
#include "core/session.h"
#include "core/usage_log.h"
#include "dialer/book_edit.h"
#include "dialer/dial_loop.h"
#include "dialer/formats.h"
#include "dialer/install.h"
#include "dialer/number_detect.h"
#include "emul/driver.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/toolkit.h"
#include "xfer/protocols.h"

namespace dialer {

namespace {

constexpr int kLeft = 2;        // the list's first column
constexpr int kPromptRow = 10;  // where prompts open

// Function-local static holding the editor callback installed by setEditorRunner. It stays empty
// until set, so every caller checks it before calling.
std::function<void(const std::string&)>& editorRunner() {
  static std::function<void(const std::string&)> run;
  return run;
}
// Function-local static holding the callback installed by setLearnStarter.
// ConsoleDialIo::startLearning calls it only when it is set.
std::function<void(const std::string&)>& learnStarter() {
  static std::function<void(const std::string&)> start;
  return start;
}

std::uint8_t attr(int fg, int bg) {
  return ui::MakeAttr(fg, bg);
}
// Colours are read from config on each call, so a colour change shows on the next draw without
// rebuilding the screen.
std::uint8_t listAttr() {
  return attr(config::cfg.colours.menuFg, config::cfg.colours.menuBg);
}
std::uint8_t barAttr() {
  return attr(config::cfg.colours.menuBarFg, config::cfg.colours.menuBarBg);
}
// The border uses the border foreground over the menu background, so it blends with the list body
// rather than the frame colours.
std::uint8_t borderAttr() {
  return attr(config::cfg.colours.menuBorderFg, config::cfg.colours.menuBg);
}

// Uses the configured screen rows only when they lie between 2 and the console's real height.
// Otherwise it uses the console height. Example: a setting of 25 on a 50-row console gives 25,
// while 0 or 60 gives 50.
int helpRow() {
  auto& con = platform::console();
  int row = config::cfg.screen.screenRows;
  return row > 1 && row <= con.rows() ? row : con.rows();
}
void help(std::string_view text) {
  ui::ShowHelpLine(text, helpRow());
}

// The list's page size: 30 rows on a tall terminal, else 10.
int pageSize() {
  // Exactly 25 rows counts as short, since 25 > 25 is false, giving 10. The whole layout hangs off
  // this value: entries sit on rows 6..p+5, borders on rows p+6 and p+8, and settings on row p+7.
  return config::cfg.screen.terminalRows > 25 ? 30 : 10;
}

// A script or comment file resolved against the script path.
std::string scriptFile(const std::string& name) {
  // An empty script path, or a name that already contains a slash, returns the name untouched.
  // Otherwise the directory gets one trailing slash. resolveName is passed the directory without
  // it, and that slashed directory is put in front of the result. Example: path "scripts" and name
  // "a.scr" give "scripts/" plus whatever resolveName returns for ("scripts", "a.scr").
  std::string dir(config::fieldText(config::cfg.files.scriptPath));
  if (dir.empty() || name.find('/') != std::string::npos) return name;
  if (dir.back() != '/') dir += '/';
  return platform::resolveName(dir.substr(0, dir.size() - 1), name).insert(0, dir);
}
bool scriptExists(const std::string& name) {
  // Any stat failure counts as "missing". This is the predicate handed to markFor and
  // multipleMark.
  struct stat st;
  return ::stat(scriptFile(name).c_str(), &st) == 0;
}

std::string phoneFileName() {
  // Read from config on every call, so once loadOther, convert or loadPhoneBook change the field,
  // later saves go to the new file.
  return std::string(config::fieldText(config::cfg.files.phoneFile));
}

// The name part of the directory file, in capitals.
std::string bookLabel() {
  std::string name = phoneFileName();
  // Keeps only the text after the last slash. Example: "/home/u/main.qx" becomes "MAIN.QX".
  // drawHeader then cuts it to 12 characters.
  auto slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Asks a yes/no question: true for Y, false for N (either case); other keys are ignored.
bool yesNo() {
  for (;;) {
    // Blocks until Y or N arrives. Only the low byte of the key is tested, so keys whose low byte
    // is zero never answer.
    ui::KeyCode k = ui::ReadKey();
    int c = std::toupper(k & 0xFF);
    if (c == 'Y') return true;
    if (c == 'N') return false;
  }
}

// A box with lines of text, waiting for a key.
void messageBox(std::string_view title, const std::vector<std::string>& lines) {
  int width = 0;
  for (const auto& l : lines) width = std::max<int>(width, static_cast<int>(l.size()));
  // Centres the box on column 40. Example: a widest line of 60 gives left = 40 - 30 - 2 = 8. The
  // left edge is kept at 1 or more and the right edge at 80 or less.
  int left = std::max(1, 40 - width / 2 - 2);
  const auto& c = config::cfg.colours;
  // If the frame cannot open, the box returns at once without waiting for a key.
  if (!ui::OpenFrame(left, 8, std::min(80, left + width + 3), 9 + static_cast<int>(lines.size()),
                     c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg, title, true))
    return;
  auto& con = platform::console();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    con.gotoXY(1, static_cast<int>(i) + 1);
    con.putText(lines[i]);
  }
  ui::ReadKey();
  ui::CloseFrame();
}

// Holds the screen state for one visit: a reference to the shared book, the page height, the
// cursor, the last page drawn and whether a dial connected. phoneBookScreen builds one per visit,
// so the cursor starts at 0 each time.
class BookScreen {
 public:
  // The page size is fixed here, so a config change made while the screen is open does not move
  // the layout.
  explicit BookScreen(PhoneBook& book) : book_(book), p_(pageSize()) {}

  int run(const std::string& markText);
  void drawAll();

  // The dial status area and its positions (the dial loop's screen).
  void drawStatusArea();
  void statusText(int col, int row, const std::string& text);
  // Used by the dial loop and eraseMarked to bring the entry being worked on into view. The forced
  // redraw repaints the whole page, not just the neighbours.
  void showEntry(int index) {
    cursor_ = index;
    drawPage(true);
  }

 private:
  void drawFrame();
  void drawHeader();
  void drawPage(bool force);
  void drawPanel();
  void drawSettings();
  int dial();
  // Acts on one key; false when the screen closes.
  bool key(ui::KeyCode k);
  void eraseMarked(int start);
  void insertEntry();
  void sortMenu();
  void passEntry();
  void printDirectory();
  void loadOther();
  void convert();
  void undo();
  void editCodes();
  void comment();

  PhoneBook& book_;
  // Rows per page. The cursor's page is cursor_ / p_.
  int p_;
  int cursor_ = 0;
  // -1 means no page drawn yet, so the first drawPage sees a page change and repaints fully.
  int pageDrawn_ = -1;
  // Set when dial() reports a connection. run() turns it into its 1/0 result.
  bool connected_ = false;
};

// Adapts the dial loop's I/O interface to this screen, the comm port and the receive buffer. It is
// built fresh inside each dial() call and holds a reference to the screen, so it must not outlive
// it.
class ConsoleDialIo : public PortDialIo {
 public:
  explicit ConsoleDialIo(BookScreen& screen)
      : PortDialIo(comm::commPort(), comm::receiveBuffer()), screen_(screen) {}
  void drawStatusArea() override { screen_.drawStatusArea(); }
  void showEntry(int index) override { screen_.showEntry(index); }
  void showAt(int col, int row, const std::string& text) override {
    screen_.statusText(col, row, text);
  }
  void helpLine(const std::string& text) override { help(text); }
  void redrawBook() override { screen_.drawAll(); }
  void selectEmulation(int number) override { emul::selectEmulation(number); }
  void selectProtocol(char hotkey) override { xfer::selectProtocolByHotkey(hotkey); }
  void logUsage(const std::string& message) override { core::LogUsage(message); }
  void beep(int frequency) override { ui::Beep(frequency); }
  void popUp(bool take) override {
    // The system pop-up of the original becomes the bell and the terminal's title.
    auto& con = platform::console();
    if (take) {
      con.beep();
      con.setTitle("Quixmere Communications: connected");
    } else {
      con.setTitle("Quixmere Communications");
    }
  }
  // Does nothing when no learn starter has been registered.
  void startLearning(const std::string& script) override {
    if (learnStarter()) learnStarter()(script);
  }

 private:
  BookScreen& screen_;
};

// Draws horizontal borders only: rows 1 and 4 around the header, row 5 blanked, then rows p_+6 and
// p_+8 around the settings line on p_+7. Example: with p_ = 10, the borders land on rows 16 and 18
// and the settings on row 17.
void BookScreen::drawFrame() {
  auto& con = platform::console();
  const std::string top(46, '\xDF'), bottom(46, '\xDC');
  con.writeAt(kLeft, 1, top, borderAttr());
  con.writeAt(kLeft, 4, bottom, borderAttr());
  con.writeAt(kLeft, 5, std::string(46, ' '), listAttr());
  con.writeAt(kLeft, p_ + 6, bottom, borderAttr());
  con.writeAt(kLeft, p_ + 8, top, borderAttr());
}

void BookScreen::drawHeader() {
  auto& con = platform::console();
  // Fixed-width template. The fields are overwritten in place at set offsets, and each replace
  // keeps the length the same.
  std::string row2 = " Phone book:            [        ]            ";
  std::string label = bookLabel().substr(0, 12);
  row2.replace(14, label.size(), label);
  std::string_view fmt = formatName(book_.bookFormat);
  // Inside the brackets (eight cells, the longest format name).
  row2.replace(25, std::min<std::size_t>(fmt.size(), 8), fmt.substr(0, 8));
  // Shows a code letter at column 36+i only when that dialing code is non-empty, so unused codes
  // leave a gap.
  for (int i = 0; i < kCodeCount; ++i)
    row2[36 + i] = book_.dialingCodes[i][0] ? static_cast<char>('A' + i) : ' ';
  con.writeAt(kLeft, 2, row2, listAttr());
  char buf[64];
  std::string row3 = " Marked    :                          Page    ";
  std::snprintf(buf, sizeof buf, "%03d", markedCount(book_));
  row3.replace(14, 3, buf);
  // Page number is 1-based and two digits wide. Example: cursor 23 with p_ = 10 shows "03".
  std::snprintf(buf, sizeof buf, "%02d", cursor_ / p_ + 1);
  row3.replace(44, 2, buf);
  con.writeAt(kLeft, 3, row3, listAttr());
}

void BookScreen::drawPage(bool force) {
  auto& con = platform::console();
  // Full repaint when forced or when the cursor has moved to another page. Otherwise only the rows
  // at cursor-1, cursor and cursor+1 on the current page are repainted, which is enough to shift
  // the highlight by one step. Rows past lastEntryIndex are drawn as 47 blanks.
  const int page = cursor_ / p_;
  if (force || page != pageDrawn_) {
    for (int r = 0; r < p_; ++r) {
      int i = page * p_ + r;
      std::string row = i <= book_.lastEntryIndex ? entryRow(book_.entries[i], i, book_.marks[i])
                                                  : std::string(47, ' ');
      // Screen row is 6 plus the offset within the page. Example: with p_ = 10, entry 14 is on
      // page 1 and sits on row 10.
      con.writeAt(kLeft, 6 + r, row, i == cursor_ ? barAttr() : listAttr());
    }
    pageDrawn_ = page;
  } else {
    for (int d = -1; d <= 1; ++d) {
      int i = cursor_ + d;
      if (i < page * p_ || i >= (page + 1) * p_ || i > book_.lastEntryIndex) continue;
      con.writeAt(kLeft, 6 + i - page * p_, entryRow(book_.entries[i], i, book_.marks[i]),
                  i == cursor_ ? barAttr() : listAttr());
    }
  }
  // The header and settings are always refreshed, because the mark count, page number and
  // highlighted entry's settings may have changed.
  drawHeader();
  drawSettings();
}

void BookScreen::drawSettings() {
  const PhoneEntry& e = book_.entries[cursor_];
  std::string row = "        BPS \xDD     \xDD   /  /   \xDD      ttl calls ";
  char buf[32];
  // With a locked port, the configured port speed is shown instead of the entry's own speed.
  long speed = config::cfg.port.lockedPort ? static_cast<long>(config::cfg.port.speed)
                                           : static_cast<long>(e.speed);
  std::snprintf(buf, sizeof buf, "%6ld", speed);
  row.replace(1, 6, buf);
  // Parity letter, then the last digit of the data bits and of the stop bits. Example: even
  // parity, 7 data bits and 1 stop bit show as "E71" or similar, depending on parityLetter.
  std::snprintf(buf, sizeof buf, "%c%1d%1d", parityLetter(e.parity), e.dataBits % 10,
                e.stopBits % 10);
  row.replace(14, 3, buf);
  std::string last = text(e.lastCall) + " ";
  row.replace(20, std::min<std::size_t>(last.size(), 9), last.substr(0, 9));
  std::snprintf(buf, sizeof buf, "%4d", static_cast<int>(e.totalCalls));
  row.replace(30, 4, buf);
  // Padded or cut to 46 to match the frame's width.
  row.resize(46, ' ');
  platform::console().writeAt(kLeft, p_ + 7, row, listAttr());
}

void BookScreen::drawPanel() {
  // Nineteen rows, one of them an empty spacer. Drawn from row 3, they end at row 21 and the
  // closing border sits on row 22, which is the range drawStatusArea clears.
  static const char* const rows[][2] = {
      {" ENTER  ", "dial entry"},
      {" E      ", "edit entry"},
      {"", ""},
      {" Space  ", "mark"},
      {" M      ", "multiple mark"},
      {" U      ", "unmark all"},
      {" DEL    ", "delete entry"},
      {" INS    ", "insert entry"},
      {" S      ", "Sort entries"},
      {" X      ", "eXchange entries"},
      {" R      ", "compRess directory"},
      {" F      ", "xFer entry info"},
      {" P      ", "Print entries"},
      {" L      ", "Load other book"},
      {" N      ", "coNvert to QX format"},
      {" !      ", "undo last actions"},
      {" V      ", "View script"},
      {" D      ", "edit Dial codes"},
      {" C      ", "edit Comment file"},
  };
  auto& con = platform::console();
  const auto& c = config::cfg.colours;
  const std::string title = "          Commands           ";
  con.writeAt(50, 2, "\xD5" + std::string(29, '\xCD') + "\xB8",
              attr(c.menuBorderFg, c.menuBorderBg));
  // The title is written over the middle of the top border that was just drawn.
  con.writeAt(51, 2, title.substr(0, 29), attr(c.menuBorderFg, c.menuBorderBg));
  int y = 3;
  for (const auto& r : rows) {
    std::string line = std::string(r[0]) + r[1];
    line.resize(29, ' ');
    con.writeAt(50, y, "\xB3", attr(c.menuBorderFg, c.menuBorderBg));
    con.writeAt(51, y, line, listAttr());
    con.writeAt(80, y, "\xB3", attr(c.menuBorderFg, c.menuBorderBg));
    ++y;
  }
  con.writeAt(50, y, "\xD4" + std::string(29, '\xCD') + "\xBE",
              attr(c.menuBorderFg, c.menuBorderBg));
}

// Full repaint: resets the window to the whole console, clears it in terminal colours and hides
// the cursor. The forced page draw also brings the header and settings. Called after any action
// that may have left frames or forms on screen.
void BookScreen::drawAll() {
  auto& con = platform::console();
  con.window(1, 1, 80, con.rows());
  con.textAttr(attr(config::cfg.colours.termFg, config::cfg.colours.termBg));
  con.clearWindow();
  con.setCursorShape(platform::CursorShape::Hidden);
  drawFrame();
  drawPanel();
  drawPage(true);
  help(
      "\xB1 Arrows \xB1 PgDn \xB1 PgUp \xB1 Home \xB1 End \xB1 Use commands above  \xB1 ESC to "
      "exit dialer \xB1");
}

void BookScreen::drawStatusArea() {
  auto& con = platform::console();
  // The status block starts just below the settings frame. Example: p_ = 10 gives rows 19 to 24.
  // The two label rows put their right-hand labels at column 69 (2 + 67).
  const int top = p_ + 9;
  // The right-hand panel makes way for the dial status.
  for (int y = 2; y <= 22; ++y) con.writeAt(50, y, std::string(31, ' '), listAttr());
  std::string blank(79, ' ');
  con.writeAt(2, top, std::string(79, '\xDC'), borderAttr());
  con.writeAt(2, top + 1, blank, barAttr());
  con.writeAt(2, top + 2, std::string(79, '\xDF'), borderAttr());
  std::string last = " Last Attempt";
  last.resize(79 - 12, ' ');
  con.writeAt(2, top + 3, last + "Dial started", listAttr());
  std::string modem = " Modem";
  modem.resize(79 - 12, ' ');
  con.writeAt(2, top + 4, modem + "This attempt", listAttr());
  con.writeAt(2, top + 5, std::string(79, '\xDC'), borderAttr());
}

// col and row are relative to the status area: screen column 1+col and screen row top+row-1. Row 2
// is the bar row, so it is drawn in bar colours. Text is clipped at column 80. Example: col 70
// gives x = 71 and keeps at most 10 characters. Anything starting past 80 is dropped.
void BookScreen::statusText(int col, int row, const std::string& text) {
  const int top = p_ + 9;
  auto& con = platform::console();
  int x = 1 + col;
  if (x > 80) return;
  std::string t = text.substr(0, static_cast<std::size_t>(81 - x));
  con.writeAt(x, top + row - 1, t, row == 2 ? barAttr() : listAttr());
}

int BookScreen::dial() {
  ConsoleDialIo io(*this);
  // Dials the marked entries through the port-backed I/O. The password and connect script are
  // stored in the session only when the result carries them, which lets install's command run the
  // connect script afterwards.
  DialResult r = dialMarked(book_, cursor_, p_, io);
  if (r.passwordSet) core::session().password = r.password;
  if (!r.connectScript.empty()) core::session().connectScript = r.connectScript;
  return r.connected;
}

// Movement keys only change cursor_; the range is sorted out once at the end. Returning false
// closes the screen: this happens on Esc, on a connected dial and on any key with no handler here.
bool BookScreen::key(ui::KeyCode k) {
  const int last = book_.lastEntryIndex;
  const int c = k & 0xFF;
  const int up = std::toupper(c);
  const BlankValues blank = configBlankValues();
  if (k == ui::kKeyUp) {
    --cursor_;
  } else if (k == ui::kKeyDown) {
    ++cursor_;
  } else if (k == ui::kKeyHome) {
    cursor_ = 0;
  } else if (k == ui::kKeyEnd) {
    cursor_ = last;
  } else if (k == ui::kKeyPgUp) {
    cursor_ -= p_;
  } else if (k == ui::kKeyPgDn) {
    cursor_ += p_;
  } else if (k == ui::kKeyEsc) {
    return false;
  } else if (k == ui::kKeyEnter || k == ui::kKeyPadEnter) {
    // With nothing marked, the cursor entry is marked just for this dial (markFor picks the mark
    // kind from whether its script exists). The mark is taken off again if the dial fails.
    const bool none = markedCount(book_) == 0;
    if (none) book_.marks[cursor_] = markFor(book_.entries[cursor_], scriptExists);
    if (dial()) {
      connected_ = true;
      return false;
    }
    if (none) book_.marks[cursor_] = kUnmarked;
    drawAll();
  } else if (k == ui::kKeyIns) {
    insertEntry();
  } else if (k == ui::kKeyDel) {
    // Delete works through eraseMarked, which visits every marked entry starting here. So any
    // other marked entries are offered for erasing too. Only the cursor's own mark is cleared
    // afterwards.
    book_.marks[cursor_] = kMarked;
    eraseMarked(cursor_);
    book_.marks[cursor_] = kUnmarked;
    drawAll();
  } else if (c == ' ') {
    // Space toggles the mark and steps down, so repeated presses mark a run of entries.
    if (book_.marks[cursor_] != kUnmarked)
      book_.marks[cursor_] = kUnmarked;
    else
      book_.marks[cursor_] = markFor(book_.entries[cursor_], scriptExists);
    ++cursor_;
  } else if (up == 'M') {
    const auto& col = config::cfg.colours;
    if (ui::OpenFrame(5, 15, 76, 20, col.menuFg, col.menuBg, col.menuBorderFg, col.menuBorderBg,
                      "Multiple Mark", true)) {
      help(
          "\xB1 Enter numbers or text to mark separated by a comma             \xB1 ESC to exit "
          "\xB1");
      auto& con = platform::console();
      con.putText("\n\r Enter numbers or text to mark separated by a comma\n\r ");
      std::string markList;
      int r = ui::EditLine(markList, 65, 65, "", {28, 224, 1}, {13, 27}, 0);
      ui::CloseFrame();
      // Marks are applied only when the line was accepted and is non-empty. Esc or an empty line
      // leaves the marks as they were.
      if (r != ui::kEditEsc && !markList.empty()) multipleMark(book_, markList, scriptExists);
    }
    drawAll();
  } else if (up == 'U') {
    // Value-initialising the mark array clears every mark.
    book_.marks = {};
    drawPage(true);
  } else if (up == 'E') {
    editEntry(cursor_);
    drawAll();
  } else if (up == 'S') {
    sortMenu();
  } else if (up == 'X') {
    exchangeMarked(book_);
    drawPage(true);
  } else if (up == 'R') {
    help(
        "\xB1 Compressing dialing directory... please wait                                "
        "\xB1");
    compressDirectory(book_, blank);
    drawAll();
  } else if (up == 'F') {
    passEntry();
  } else if (up == 'P') {
    printDirectory();
  } else if (up == 'L') {
    loadOther();
  } else if (up == 'N') {
    // Converting is offered only for books that are not already in this program's own format.
    if (book_.bookFormat != kOwnFormat) convert();
  } else if (c == '!') {
    undo();
  } else if (up == 'V') {
    std::string script = text(book_.entries[cursor_].script);
    // Needs both a script name on the entry and a registered editor. Otherwise only the redraw
    // happens.
    if (!script.empty() && editorRunner()) editorRunner()(scriptFile(script));
    drawAll();
  } else if (up == 'C') {
    comment();
  } else if (up == 'D') {
    editCodes();
    drawAll();
  } else {
    return false;  // left unread: the terminal handles it
  }
  // Handlers may leave cursor_ out of range, for example -1 after Up on the first entry or beyond
  // the last after PgDn. The value from wrapCursor is used before the partial redraw.
  cursor_ = wrapCursor(cursor_, book_.lastEntryIndex);
  drawPage(false);
  return true;
}

int BookScreen::run(const std::string& markText) {
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  auto& con = platform::console();
  const auto shape = con.cursorShape();
  // The book is loaded only once per session. If loading fails or is escaped, the saved screen and
  // cursor shape are restored and 0 is returned without showing the list.
  if (!book_.loaded) {
    help(
        "\xB1 Loading Dialing Directory...                                                 "
        "\xB1");
    if (loadPhoneBook() != 0) {
      ui::RestoreScreen(saved);
      con.setCursorShape(shape);
      return 0;
    }
  }
  cursor_ = std::min(cursor_, book_.lastEntryIndex);
  drawAll();
  // With mark text, the screen dials once with no key loop. If nothing matched, the cursor entry
  // is marked temporarily. That mark is cleared when multipleMark reported zero matches.
  if (!markText.empty()) {
    book_.marks = {};
    int marked = multipleMark(book_, markText, scriptExists);
    if (markedCount(book_) == 0)
      book_.marks[cursor_] = markFor(book_.entries[cursor_], scriptExists);
    connected_ = dial() != 0;
    if (marked == 0) book_.marks[cursor_] = kUnmarked;
  } else {
    for (;;) {
      ui::KeyCode k;
      while (!(k = ui::PeekKey())) ui::Sleep(15);
      const int up = std::toupper(k & 0xFF);
      // Keys with a printable low byte count as ours if they are command letters (either case),
      // Esc or Enter. Keys whose low byte is zero count only if they are movement, Insert or
      // Delete.
      const bool ours =
          (k & 0xFF) != 0
              ? std::string_view(" MUESXRFPLNVCD!").find(static_cast<char>(up)) !=
                        std::string_view::npos ||
                    k == ui::kKeyEsc || k == ui::kKeyEnter || k == ui::kKeyPadEnter
              : (k == ui::kKeyUp || k == ui::kKeyDown || k == ui::kKeyHome || k == ui::kKeyEnd ||
                 k == ui::kKeyPgUp || k == ui::kKeyPgDn || k == ui::kKeyIns || k == ui::kKeyDel);
      if (!ours) break;  // any other key closes the screen and stays for the terminal
      ui::ReadKey();
      if (!key(k)) break;
    }
  }
  ui::RestoreScreen(saved);
  con.setCursorShape(shape);
  // The book is saved on every exit path after loading, including Esc and a connection.
  savePhoneBookFile(phoneFileName(), book_);
  return connected_ ? 1 : 0;
}

// Two passes over the whole book, starting at start and wrapping from last back to 0. Example:
// start 5 and last 9 visit 5..9 then 0..4. If a prompt frame cannot open, the rest of the erase is
// abandoned.
void BookScreen::eraseMarked(int start) {
  help("\xB1 WARNING: about to erase entry! Do you really want to do this? Press Y or N  \xB1");
  const auto& c = config::cfg.colours;
  const int last = book_.lastEntryIndex;
  const BlankValues blank = configBlankValues();
  char buf[64];
  // Pass 1: marked entries with something in them become blank.
  for (int n = 0, i = start; n <= last; ++n, i = i >= last ? 0 : i + 1) {
    // Marked entries that are already free are skipped here. Pass 2 deals with them, along with
    // any entry blanked in this pass.
    if (book_.marks[i] == kUnmarked || isFree(book_.entries[i])) continue;
    showEntry(i);
    if (!ui::OpenFrame(5, 16, 27, 18, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg, "Erase",
                       true))
      return;
    std::snprintf(buf, sizeof buf, " Erase entry #%d? ", i + 1);
    platform::console().putText(buf);
    bool yes = yesNo();
    ui::CloseFrame();
    if (yes) {
      // The replacement blank comes from the config defaults and is flagged modified so the save
      // writes it.
      book_.entries[i] = blankEntry(blank);
      book_.entries[i].modified = 1;
    }
  }
  // Pass 2: marked blank entries may be removed.
  int i = start;
  int steps = 0;
  // steps counts only moves to the next position. After a removal the same index is examined
  // again, so an entry that shifts into the slot is still considered.
  while (steps <= last) {
    if (book_.marks[i] != kUnmarked && isFree(book_.entries[i])) {
      showEntry(i);
      if (!ui::OpenFrame(5, 16, 34, 18, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg, "Erase",
                         true))
        return;
      std::snprintf(buf, sizeof buf, " Remove blank entry #%d? ", i + 1);
      platform::console().putText(buf);
      bool yes = yesNo();
      ui::CloseFrame();
      if (yes) {
        removeEntry(book_, i, blank);
        continue;  // the same position again
      }
    }
    i = i >= last ? 0 : i + 1;
    ++steps;
  }
}

void BookScreen::insertEntry() {
  // When insertBlankEntry refuses, the book is left as it was and the box explains why before the
  // redraw.
  if (!insertBlankEntry(book_, cursor_, configBlankValues())) {
    messageBox("Cannot insert", {"     The last entry will be pushed off of the dialing directory!",
                                 "                    Cannot insert a blank entry",
                                 "                          Press any key..."});
  }
  drawAll();
}

void BookScreen::sortMenu() {
  auto sortHelp = [](const char* what) {
    return "\xB1"
           "ARROWS=move \xB1 ENTER=Sort by " +
           std::string(what) + " \xB1 ESC=don't sort \xB1";
  };
  ui::Form f{.left = 15, .top = 6, .right = 37, .title = "Sort Entries"};
  f.add({"Sort by name A-Z", 20, 0, 0, 14, 'r'}, sortHelp("system name --  sort A through Z"));
  f.add({"Sort by name Z-A", 20, 0, 0, 16, 'r'}, sortHelp("system name --  sort Z through A"));
  f.add({"Sort by Total calls", 20, 0, 0, 9, 'r'}, sortHelp("total calls--highest to lowest  "));
  int r = ui::RunForm(f);
  // RunForm's result is the chosen item's index. Esc or anything outside 0..2 leaves the order
  // unchanged.
  if (r >= 0 && r <= 2) {
    help("\xB1 Sorting dialing directory... please wait                                    \xB1");
    sortDirectory(book_, r == 0   ? SortOrder::NameAscending
                         : r == 1 ? SortOrder::NameDescending
                                  : SortOrder::TotalCalls);
  }
  drawAll();
}

void BookScreen::passEntry() {
  auto& port = comm::commPort();
  // Sends a space and a carriage return before the entry's announcement. The text is paced by the
  // configured dial pacing. Nothing is redrawn.
  port.SendByte(' ');
  port.SendCR();
  comm::SendString(announcement(book_.entries[cursor_]), config::cfg.files.dialPacing);
}

void BookScreen::printDirectory() {
  help("\xB1 Print to what device or file?                          \xB1 ESC to abort print \xB1");
  std::string device = "PRN";
  // A non-zero prompt result means cancelled, so nothing is printed.
  if (ui::PromptLine(device, "Print to device", kPromptRow) != 0) return drawAll();
  std::unique_ptr<platform::Printer> printer;
  std::ofstream file;
  std::string upperDevice = device;
  for (char& ch : upperDevice) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The name "PRN" in any case goes to the platform printer. Any other name is opened as a binary
  // file, replacing its contents. Failing to open either one returns quietly to the list.
  if (upperDevice == "PRN") {
    printer = platform::openPrinter();
    if (!printer) return drawAll();
  } else {
    file.open(device, std::ios::binary);
    if (!file) return drawAll();
  }
  help("\xB1 Printing directory list... press any key to stop                            \xB1");
  std::time_t now = platform::clock().wallTime();
  std::tm tm{};
  localtime_r(&now, &tm);
  // The listing gets today's date with a 1-based month and a four-digit year, plus an abort
  // callback. The callback consumes a waiting key and reports true, so any key press can cut the
  // listing short.
  std::string list =
      directoryListing(book_, phoneFileName(), tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, [] {
        if (!ui::PeekKey()) return false;
        ui::ReadKey();
        return true;
      });
  if (printer) {
    printer->write(list);
    printer->close();
  } else {
    file << list;
  }
  drawAll();
}

void BookScreen::loadOther() {
  // The current book is saved before switching, so edits are not lost even if the new name is then
  // cancelled.
  savePhoneBookFile(phoneFileName(), book_);
  help("\xB1 Edit directory name                                            \xB1 ESC to exit \xB1");
  std::string name = phoneFileName();
  if (ui::PromptLine(name, "Dialing Directory Name", kPromptRow) == 0) {
    config::setFieldText(config::cfg.files.phoneFile, name);
    cursor_ = 0;
    book_.loaded = false;
    // loadPhoneBook runs its own retry prompts and returns non-zero only when escaped. In that
    // case the book stays unloaded.
    if (loadPhoneBook() != 0) book_.loaded = false;
  }
  drawAll();
}

void BookScreen::convert() {
  help(
      "\xB1 ARROWS \xB1 INS \xB1 DEL \xB1 Edit new phone book                       \xB1 ESC to "
      "quit \xB1");
  std::string name;
  for (;;) {
    if (ui::PromptLine(name, "Enter new QX phone book", kPromptRow) != 0 || name.empty())
      return drawAll();
    // writeOwnFormatFile returning false sends the user back to the prompt. An empty name or Esc
    // abandons the conversion with nothing changed.
    if (writeOwnFormatFile(name, book_)) break;  // refused when it exists: ask again
  }
  // Unloading saves under the old name first. Only then is the config switched to the new file,
  // which is read back in.
  unloadPhoneBook();
  config::setFieldText(config::cfg.files.phoneFile, name);
  loadPhoneBook();
  drawAll();
}

void BookScreen::undo() {
  // Forces a reload from disk, dropping every in-memory change since the last save (run's exit or
  // loadOther). The cursor is pulled back in case the saved book is shorter.
  book_.loaded = false;
  loadPhoneBook();
  cursor_ = std::min(cursor_, book_.lastEntryIndex);
  drawAll();
}

void BookScreen::editCodes() {
  ui::Form f{.left = 15, .top = 6, .right = 51, .title = "Dialing Codes"};
  // One string item per code, labelled A upward. Each is given the book's own code buffer and
  // kCodeSize, and nothing is copied back afterwards, so edits reach the book only through those
  // buffers.
  for (int i = 0; i < kCodeCount; ++i)
    f.items.push_back({std::string(1, static_cast<char>('A' + i)),
                       2,
                       30,
                       30,
                       1,
                       's',
                       {},
                       ui::MenuValue(book_.dialingCodes[i], kCodeSize)});
  f.sameHelp(
      "\xB1"
      "ARROWS=move \xB1 ENTER=Edit dialing code                        \xB1 ESC=save codes \xB1",
      "\xB1"
      "ARROWS=move \xB1 Edit the dialing code \xB1 use a comma for a 1/2 second delay      \xB1");
  ui::RunForm(f);
}

void BookScreen::comment() {
  PhoneEntry& e = book_.entries[cursor_];
  // With an info file set, it is opened in the editor, if one is registered. Without one, the
  // first press only records a name and flags the entry modified; the editor is not opened.
  if (e.infoFile[0]) {
    if (editorRunner()) editorRunner()(scriptFile(text(e.infoFile)));
  } else {
    std::string name;
    if (ui::PromptLine(name, "You must specify a comment file", kPromptRow) == 0 && !name.empty()) {
      setText(e.infoFile, name);
      e.modified = 1;
    }
  }
  drawAll();
}

// The name of the emulation whose first character is c.
std::string emulationName(char c) {
  // Returns the first emulation whose name starts with c. A letter that matches none falls back to
  // the first name. editEntry stores back only the first letter of the chosen name.
  for (const auto& name : emul::emulationNames)
    if (name[0] == c) return name;
  return emul::emulationNames[0];
}

// The protocol field's text: hotkey, " [", slot name, "]", or " [Undefined]".
std::string protocolText(char hotkey) {
  // Hotkeys match case-insensitively among slots that have a name, but the hotkey is shown as
  // given. editEntry later stores the field's first character as the protocol, so that character
  // must stay the hotkey.
  for (const auto& p : config::cfg.protocols) {
    if (p.name[0] && std::toupper(p.hotkey) == std::toupper(static_cast<unsigned char>(hotkey)))
      return std::string(1, hotkey) + " [" + std::string(config::fieldText(p.name)) + "]";
  }
  return std::string(1, hotkey) + " [Undefined]";
}

}  // namespace

// The run's directory screen state lives only while the screen is open.
int phoneBookScreen(const std::string& markText) {
  // A fresh screen object per call. It returns 1 when a dial connected and 0 otherwise, including
  // when loading failed.
  BookScreen screen(phoneBook());
  return screen.run(markText);
}

int loadPhoneBook() {
  PhoneBook& book = phoneBook();
  const BlankValues blank = configBlankValues();
  // Retries until a load succeeds or a prompt is escaped, which returns -1. A Telix status offers
  // a conversion under a new name (default "TLX2QX"). If it succeeds, the config points at the new
  // file and the loop retries. If it fails, it is reported like a file that cannot be opened.
  for (;;) {
    std::string telix;
    LoadStatus st = loadPhoneBookFile(phoneFileName(), book, blank, &telix);
    if (st == LoadStatus::Loaded) return 0;
    if (st == LoadStatus::Telix) {
      help(
          "\xB1 Enter a new name for the converted Telix phone directory        \xB1 ESC=Abort "
          "\xB1");
      std::string name = "TLX2QX";
      if (ui::PromptLine(name, "Telix phone directories must be converted to QX format",
                         kPromptRow) != 0)
        return -1;
      if (convertTelix(telix, name, blank)) {
        config::setFieldText(config::cfg.files.phoneFile, name);
        continue;
      }
      st = LoadStatus::CannotOpen;
    }
    help(st == LoadStatus::UnknownFormat
             ? "\xB1 Unknown dialing directory format \xB1 Edit directory name or ESC to exit "
               "dialer\xB1"
             : "\xB1 Error loading Dialing Directory! \xB1 Edit directory name or ESC to exit "
               "dialer\xB1");
    // The prompt edits the config's phone file field directly, so the next pass loads whatever
    // name was typed.
    if (ui::PromptLine(config::cfg.files.phoneFile, "Dialing Directory Name", kPromptRow) != 0)
      return -1;
  }
}

void unloadPhoneBook() {
  PhoneBook& book = phoneBook();
  // Does nothing when no book is loaded. Otherwise it saves and clears loaded, so the next
  // loadPhoneBook reads from disk.
  if (!book.loaded) return;
  savePhoneBookFile(phoneFileName(), book);
  book.loaded = false;
}

void editEntry(int index) {
  PhoneBook& book = phoneBook();
  // Indexes outside the entry array are ignored.
  if (index < 0 || index >= kEntryCount) return;
  PhoneEntry& e = book.entries[index];
  // The form edits local copies. After RunForm returns, every field is written back whatever key
  // closed the form, matching the "ESC=save entry" help.
  std::string name = text(e.name), number = text(e.number), script = text(e.script),
              password = text(e.password), info = text(e.infoFile), lastCall = text(e.lastCall);
  char parity[2] = {parityLetter(e.parity), 0};
  char bits[2] = {e.dataBits == 7 ? '7' : '8', 0};
  char stop[2] = {e.stopBits == 2 ? '2' : '1', 0};
  std::string duplex = e.duplex ? "HALF (ECHO ON)" : "FULL (ECHO OFF)";
  // An entry with no protocol is shown, and later saved, as X.
  std::string protocol = protocolText(e.protocol ? e.protocol : 'X');
  std::string emulation = emulationName(e.emulation);
  config::i32 speed = e.speed;
  config::i16 calls = e.totalCalls;

  // Enter on the duplex field flips between the two labels. Only the HALF label is saved as 1.
  auto chooseDuplex = [&](void*) {
    duplex = duplex == "HALF (ECHO ON)" ? "FULL (ECHO OFF)" : "HALF (ECHO ON)";
  };
  auto chooseProtocol = [&](void*) {
    ui::Form f{.left = 20, .top = 3, .right = 41, .title = "Protocol"};
    std::vector<char> keys;
    for (const auto& p : config::cfg.protocols) {
      if (!p.name[0]) continue;
      std::string n(config::fieldText(p.name));
      // The highlighted letter is the hotkey's 1-based position in the slot name, or 0 when the
      // name lacks it. Example: a hotkey at index 0 of its name gives 1.
      auto pos = n.find(static_cast<char>(p.hotkey));
      f.items.push_back(
          {n, 20, 0, 0, pos == std::string::npos ? 0 : static_cast<int>(pos) + 1, 'r'});
      keys.push_back(static_cast<char>(p.hotkey));
      // f.initial is 1-based: keys.size() right after the push is this item's number. RunForm's
      // result, by contrast, indexes keys from 0.
      if (keys.back() == protocol[0]) f.initial = static_cast<int>(keys.size());
    }
    f.sameHelp(
        "\xB1 ESC=Quit \xB1 ARROWS=move \xB1 ENTER=Select default protocol                       "
        "\xB1");
    // The menu is one row taller than its item count, but is cut off above the help row.
    f.bottom = std::min(f.top + static_cast<int>(keys.size()) + 1, helpRow() - 1);
    int r = ui::RunForm(f);
    if (r >= 0 && r < static_cast<int>(keys.size())) protocol = protocolText(keys[r]);
  };
  auto chooseEmulation = [&](void*) {
    ui::Form f{.left = 25, .top = 15, .right = 48, .title = "Emulations"};
    for (int i = 0; i < emul::kEmulationCount; ++i) {
      f.items.push_back({"   " + std::string(emul::emulationNames[i]), 22, 0, 0, 0, 'r'});
      // f.initial is 1-based here as well, while the result r is used as a 0-based index into
      // emulationNames.
      if (emulation == emul::emulationNames[i]) f.initial = i + 1;
    }
    f.sameHelp(
        "\xB1 ESC=last menu \xB1 ARROWS=move \xB1 ENTER=Select emulation                         ");
    int r = ui::RunForm(f);
    if (r >= 0 && r < emul::kEmulationCount) emulation = emul::emulationNames[r];
  };

  // sep is the help for spacer rows. mv builds the help shown while moving and ed the help shown
  // while editing a field.
  const std::string sep =
      "\xB1"
      "ARROWS=move \xB1                                                \xB1 ESC=save entry \xB1";
  auto mv = [](const char* s) {
    return "\xB1"
           "ARROWS=move \xB1 " +
           std::string(s) + "\xB1 ESC=save entry \xB1";
  };
  auto ed = [](const char* s) {
    return "\xB1"
           "ARROWS=move \xB1 " +
           std::string(s) + "\xB1";
  };
  const ui::MenuItem gap{"", 0, 0, 0, 0, 'n'};
  ui::Form f{.left = 50, .top = 3, .right = 80, .title = "         Edit Entry          "};
  f.add({" Name", 10, 17, 30, 2, 's', {}, &name},
        mv("ENTER=Edit the name                            "),
        ed("Edit the name                                                   "));
  f.add({" nUmber", 10, 17, 40, 3, 's', {}, &number},
        mv("ENTER=Edit the number                          "),
        ed("Edit the phone number \xB1 use a comma for a 1/2 second delay      "));
  f.add(gap, sep);
  f.add({" Speed", 10, 6, 6, 2, 'l', {}, &speed},
        mv("ENTER=Edit the speed setting                   "),
        ed("Edit the speed (300,1200,2400,4800 - 115200)                    "));
  f.add({" Parity", 10, 1, 1, 2, 'c', {}, parity},
        mv("ENTER=Edit the parity setting                  "),
        ed("Edit the parity N=None, O=Odd, E=Even                           "));
  f.add({" Bits", 10, 1, 1, 2, 'c', {}, bits},
        mv("ENTER=Edit the data bits setting               "),
        ed("Edit the data bits, either 7 or 8                               "));
  f.add({" sTop", 10, 1, 1, 3, 'c', {}, stop},
        mv("ENTER=Edit the stop bits setting               "),
        ed("Edit the number of stop bits, either 1 or 2                     "));
  f.add({" Duplex", 10, 15, 15, 2, 'f', chooseDuplex, &duplex},
        mv("ENTER=Edit the default dulpex (Half or Full)   "),
        ed("Edit the default duplex (H = Half, F=Full)                      "));
  f.add(gap, sep);
  f.add({" sCript", 10, 12, 30, 3, 's', {}, &script},
        mv("ENTER=Edit the auto-executing script           "),
        ed("Edit the auto-executing script                                  "));
  f.add({" pAssword", 10, 14, 30, 3, 's', {}, &password},
        mv("ENTER=Edit the user password                   "),
        ed("Edit the user password                                          "));
  f.add(gap, sep);
  f.add({" pRotocol", 10, 17, 17, 3, 'f', chooseProtocol, &protocol},
        mv("ENTER=Edit the default protocol                "),
        ed("Edit the default protocol (first letter)                        "));
  f.add({" Emulation", 10, 11, 11, 2, 'f', chooseEmulation, &emulation},
        mv("ENTER=Edit the default emulation               "),
        ed("Edit the default emulation                                      "));
  f.add(gap, sep);
  f.add({" Info file", 10, 17, 60, 2, 's', {}, &info},
        mv("ENTER=Edit the information/comments filename   "),
        ed("Edit information and comments filename                          "));
  f.add({" Last call", 10, 8, 8, 2, 's', {}, &lastCall},
        mv("ENTER=Edit the last date of call               "),
        ed("Edit the the last date of call                                  "));
  f.add({" Ttl calls", 10, 4, 4, 3, 'd', {}, &calls},
        mv("ENTER=Edit the total calls                     "),
        ed("Edit the total calls                                            "));
  ui::RunForm(f);

  setText(e.name, name);
  setText(e.number, number);
  setText(e.script, script);
  setText(e.password, password);
  setText(e.infoFile, info);
  setText(e.lastCall, lastCall);
  e.speed = speed;
  e.totalCalls = calls;
  // N, E and O are stored as 0, 1 and 2. Any other letter leaves the stored parity as it was.
  switch (std::toupper(static_cast<unsigned char>(parity[0]))) {
    case 'N':
      e.parity = 0;
      break;
    case 'E':
      e.parity = 1;
      break;
    case 'O':
      e.parity = 2;
      break;
    default:
      break;
  }
  // Anything other than '7' saves 8 data bits, and anything other than '2' saves 1 stop bit.
  e.dataBits = bits[0] == '7' ? 7 : 8;
  e.stopBits = stop[0] == '2' ? 2 : 1;
  e.duplex = duplex == "HALF (ECHO ON)" ? 1 : 0;
  // An empty emulation or protocol field falls back to V or X.
  e.emulation = emulation.empty() ? 'V' : emulation[0];
  e.protocol = protocol.empty() ? 'X' : protocol[0];
  e.reserved = 0;
  e.modified = 1;
}

void offerNumber(const std::string& name, const std::string& number) {
  PhoneBook& book = phoneBook();
  // Asks only when a book is loaded and the number is not already in it. Everything after the
  // pause is undone in reverse order on every path: screen restored, then session resumed.
  if (!book.loaded || numberKnown(book, number)) return;
  core::PauseSession();
  ui::ScreenRecord saved;
  ui::SaveScreen(saved);
  const auto& c = config::cfg.colours;
  char line1[160];
  std::snprintf(line1, sizeof line1, " Do you want to automatically add, %s at %s,", name.c_str(),
                number.c_str());
  // Frame width is the question's length plus 2, kept between 22 and 76. Example: a 50-character
  // question gives 52, putting the right edge at 55. snprintf cuts the question at 159 characters.
  int width = std::min(76, std::max<int>(static_cast<int>(std::strlen(line1)), 20) + 2);
  if (ui::OpenFrame(2, 8, 3 + width, 11, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg,
                    "Number detected", true)) {
    auto& con = platform::console();
    con.putText(line1);
    con.gotoXY(1, 2);
    con.putText(" to the phone book? ");
    bool yes = yesNo();
    ui::CloseFrame();
    if (yes) {
      // A negative index means the entry was not added, so the editor is skipped.
      int index = addPhoneEntry(book, name, number, configBlankValues());
      if (index >= 0) editEntry(index);
    }
  }
  ui::RestoreScreen(saved);
  core::ResumeSession();
}

void setEditorRunner(std::function<void(const std::string& file)> run) {
  // Replaces any earlier callback. Passing an empty function makes the V and C commands skip the
  // editor.
  editorRunner() = std::move(run);
}
void setLearnStarter(std::function<void(const std::string& script)> start) {
  learnStarter() = std::move(start);
}

void install() {
  // The session is paused while the screen is open. The connect script runs only after it resumes,
  // using whatever script dial() left in the session.
  core::registerCommand("DIALER", 0, [](std::string&) {
    core::PauseSession();
    phoneBookScreen();
    core::ResumeSession();
    core::runConnectScript();
  });
  // Every number announcement from the detector goes to offerNumber, which ignores numbers already
  // in the book.
  addNumberDetectWatcher([](const Announcement& a) { offerNumber(a.name, a.number); });
}

}  // namespace dialer
