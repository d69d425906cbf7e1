// The scroll-back viewer's state: which line is current, which is shown first, the block marks,
// and what each key does to them. It knows nothing of the console, so a test can press keys and
// read the rows it would draw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "record/scrollback.h"

namespace record {

// What a key asks the viewer to do beyond moving.
enum class ViewAction {
  None,   // moved, marked or ignored: draw and read the next key
  Leave,  // Esc
  Find,   // F: ask for a search text, then search as for Again
  Again,  // A: search again for the last text
  Save,   // S: save (the block when it is valid, else the whole buffer)
  Clear,  // C: ask to clear, then leave
  Quote,  // Q: quote the block, then leave
};

// One drawn row: 80 characters and their attribute.
struct ViewRow {
  std::string text;
  std::uint8_t attr = 7;
};

class ScrollBackView {
 public:
  static constexpr std::uint8_t kNormal = 0x07;
  static constexpr std::uint8_t kReverse = 0x70;
  static constexpr char kMarker = 0x10;

  // terminalRows: the terminal's rows (window arithmetic); shownRows: the rows drawn.
  ScrollBackView(const ScrollBack& buffer, int terminalRows, int shownRows);

  // Moves or marks for the key and places the window; gives what else the key asks for.
  ViewAction key(platform::KeyCode key);
  // Searches the lines older than the current one for text (without regard to case); the
  // current line becomes the newest of them that holds it, or the oldest line when none does.
  void search(std::string_view text);
  // Applies the window rules after a move (the first line shown follows the current line).
  void place();

  // Whether both marks are set and the begin is not newer than the end.
  bool blockValid() const;
  // The rows to draw, top first (shownRows of them).
  std::vector<ViewRow> rows() const;

  // Positions as indices into the buffer's lines, 0 the oldest; -1 while empty or unset.
  long current() const { return current_; }
  long first() const { return first_; }
  long blockBegin() const { return begin_; }
  long blockEnd() const { return end_; }

 private:
  long newest() const { return static_cast<long>(buffer_.lines().size()) - 1; }
  bool showsLines() const { return buffer_.enabled() && !buffer_.lines().empty(); }

  const ScrollBack& buffer_;
  int terminalRows_;
  int shownRows_;
  long current_ = -1;
  long first_ = -1;
  long begin_ = -1;
  long end_ = -1;
};

// The save file's text: the header, an empty line, then lines [from, to] without trailing
// spaces, each ending in "\n".
std::string scrollSaveText(const ScrollBack& buffer, long from, long to);

// What quoting needs of the world: send a text with the caret rules and a pacing, and tell
// whether a key was pressed (taking it out).
struct QuoteLink {
  std::function<void(std::string_view text, int pacing)> sendString;
  std::function<bool()> keyPressed;
};

// Sends lines [from, to], each as quote, the line without trailing spaces, and a carriage
// return; stops before a line when a key was pressed. Gives the lines sent.
int quoteLines(const ScrollBack& buffer, long from, long to, std::string_view quote, int pacing,
               const QuoteLink& link);

// The SCROLL-BACK viewer on the console, for the session's paused state. link sends quotes.
void ScrollBackViewer(ScrollBack& buffer, const QuoteLink& link);

}  // namespace record
