// The scroll-back buffer: every finished line of terminal text, oldest first, as the line
// recorder hands it over. Each line also goes on to capture and printer (record/capture.h),
// without its trailing spaces. The buffer keeps the most recent lines up to a limit and drops
// the oldest beyond it, so a long or hostile session cannot take the machine's memory.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace record {

// One recorded line: its text as recorded (trailing spaces kept) and its number since the
// buffer was last emptied (1, 2, 3, ...).
struct ScrollLine {
  std::string text;
  long number = 0;
};

class ScrollBack {
 public:
  static constexpr std::size_t kDefaultLimit = 100000;

  // Empties the list (numbering restarts) and sets the enabled flag.
  void Enable();
  // Clears the enabled flag; the lines stay.
  void Disable();
  // Drops every line, then Enable.
  void Clear();
  // Hands the line (trailing spaces removed) to capture and printer, then keeps it as given
  // when the scrollBack setting is on, dropping the oldest line when the limit is reached.
  void AddLine(std::string_view text);

  // The most lines kept (at least 1); lowering it drops the oldest lines at once.
  void setLimit(std::size_t lines);
  std::size_t limit() const { return limit_; }

  bool enabled() const { return enabled_; }
  // The lines, oldest first.
  const std::deque<ScrollLine>& lines() const { return lines_; }
  long lastNumber() const { return lastNumber_; }

 private:
  std::deque<ScrollLine> lines_;
  std::size_t limit_ = kDefaultLimit;
  long lastNumber_ = 0;
  bool enabled_ = false;
};

// The one scroll-back buffer of the program.
ScrollBack& scrollBack();

}  // namespace record
