/*
 * Keeps the viewer's positions as indices into the buffer's deque and moves them per key, leaving
 * drawing to the caller, which reads rows() after each key. Every move ends in place(), which
 * keeps the current line inside the shown window. The save text and quoting read the same lines by
 * an index range, clamped to the buffer.
 */
#include "record/scrollback_view.h"

#include <algorithm>
#include <cctype>

#include "ui/keyboard.h"

namespace record {

namespace {

// text upper-cased (plain ASCII letters; the buffer holds code page 437 bytes).
std::string upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 127 in the range toupper accepts.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

ScrollBackView::ScrollBackView(const ScrollBack& buffer, int terminalRows, int shownRows)
    : buffer_(buffer),
      terminalRows_(std::max(terminalRows, 3)),
      shownRows_(std::max(shownRows, 1)) {
  if (!buffer_.lines().empty()) {
    // Starts about one window before the newest line: with 100 lines and 25 terminal rows, current
    // and first are 99 - 23 = 76.
    current_ = std::max(0L, newest() - (terminalRows_ - 2));
    first_ = current_;
  }
}

ViewAction ScrollBackView::key(platform::KeyCode key) {
  const long page = terminalRows_ - 1;
  const bool have = current_ >= 0;
  switch (key) {
    case ui::kKeyEsc:
      return ViewAction::Leave;
    case ui::kKeyUp:
      if (have && current_ > 0) --current_;
      break;
    case ui::kKeyDown:
      if (have && current_ < newest()) ++current_;
      break;
    case ui::kKeyPgUp:
      if (have) current_ = first_ = std::max(0L, first_ - page);
      break;
    case ui::kKeyPgDn:
      if (have) current_ = first_ = std::min(newest(), first_ + page);
      break;
    case ui::kKeyHome:
      if (have) current_ = first_ = 0;
      break;
    case ui::kKeyEnd:
      if (have) current_ = first_ = newest();
      break;
    default:
      // Only the key code's low byte picks a letter command, in either case.
      switch (std::toupper(key & 0xFF)) {
        case 'F':
          return ViewAction::Find;
        case 'A':
          return ViewAction::Again;
        case 'B':
          // A mark takes the current line even when the buffer is empty and it is -1, which
          // blockValid then refuses.
          begin_ = current_;
          break;
        case 'E':
          end_ = current_;
          break;
        case 'S':
          return ViewAction::Save;
        case 'C':
          return ViewAction::Clear;
        case 'Q':
          return ViewAction::Quote;
        default:
          break;
      }
  }
  place();
  return ViewAction::None;
}

void ScrollBackView::search(std::string_view text) {
  if (current_ < 0) return;
  const std::string want = upper(text);
  const auto& lines = buffer_.lines();
  long found = 0;
  // Starts one line above the current, so repeating the search steps on to older matches; with no
  // match the current line becomes 0.
  for (long i = current_ - 1; i >= 0; --i) {
    if (upper(lines[static_cast<std::size_t>(i)].text).find(want) != std::string::npos) {
      found = i;
      break;
    }
  }
  current_ = found;
  place();
}

void ScrollBackView::place() {
  if (current_ < 0) return;
  // After End sets first to the newest line, this pulls the window back: with newest 99 and 25
  // rows, first becomes 75, and the step below makes it 76 since 99 - 75 exceeds 23.
  if (first_ == newest()) first_ = std::max(0L, first_ - (terminalRows_ - 1));
  if (current_ < first_) first_ = current_;
  // Moves only one line forward, which covers a single Down.
  if (current_ - first_ > terminalRows_ - 2) ++first_;
}

bool ScrollBackView::blockValid() const {
  return begin_ >= 0 && end_ >= 0 && begin_ <= end_;
}

std::vector<ViewRow> ScrollBackView::rows() const {
  std::vector<ViewRow> out(static_cast<std::size_t>(shownRows_),
                           ViewRow{std::string(80, ' '), kNormal});
  if (!showsLines() || current_ < 0) {
    out[0].text.replace(0, 23, "Nothing in scroll-back.");
    return out;
  }
  const auto& lines = buffer_.lines();
  for (int r = 0; r < shownRows_; ++r) {
    long i = first_ + r;
    if (i > newest()) break;
    ViewRow& row = out[static_cast<std::size_t>(r)];
    const std::string& text = lines[static_cast<std::size_t>(i)].text;
    // Lines longer than 80 characters are cut; shorter ones leave the row's padding spaces.
    row.text.replace(0, std::min<std::size_t>(text.size(), 80), text, 0, 80);
    const bool inBlock = blockValid() && i >= begin_ && i <= end_;
    if (i == current_ || inBlock) row.attr = kReverse;
    // The marker overwrites the current line's first character.
    if (i == current_) row.text[0] = kMarker;
  }
  return out;
}

std::string scrollSaveText(const ScrollBack& buffer, long from, long to) {
  std::string out = "Quixmere Scroll-Back Save\n\n";
  const auto& lines = buffer.lines();
  from = std::max(0L, from);
  // An empty buffer makes to -1, so the loop adds nothing after the header.
  to = std::min(static_cast<long>(lines.size()) - 1, to);
  for (long i = from; i <= to; ++i) {
    out += trimmed(lines[static_cast<std::size_t>(i)].text);
    out += '\n';
  }
  return out;
}

int quoteLines(const ScrollBack& buffer, long from, long to, std::string_view quote, int pacing,
               const QuoteLink& link) {
  const auto& lines = buffer.lines();
  from = std::max(0L, from);
  to = std::min(static_cast<long>(lines.size()) - 1, to);
  int sent = 0;
  for (long i = from; i <= to; ++i) {
    // The key is checked before each line, so a press never cuts a line short; with no keyPressed
    // set, every line in the range is sent.
    if (link.keyPressed && link.keyPressed()) break;
    link.sendString(quote, pacing);
    link.sendString(trimmed(lines[static_cast<std::size_t>(i)].text), pacing);
    link.sendString("\r", 0);
    ++sent;
  }
  return sent;
}

}  // namespace record
