// The scroll-back buffer: every finished line of terminal text, oldest first, as the line
// recorder hands it over. Each line also goes on to capture and printer, without its trailing
// spaces.
#pragma once

#include <functional>
#include <list>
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
  // Where text for the capture file and the printer goes. Until capture exists nothing is
  // installed and the text is dropped.
  using CaptureHook = std::function<void(std::string_view)>;

  // Empties the list (numbering restarts) and sets the enabled flag.
  void Enable();
  // Clears the enabled flag; the lines stay.
  void Disable();
  // Drops every line, then Enable.
  void Clear();
  // Hands the line (trailing spaces removed) to capture and printer, then keeps it as given
  // when the scrollBack setting is on.
  void AddLine(std::string_view text);

  // Text for capture and printer (lines, and the newlines the line recorder adds).
  void CaptureWrite(std::string_view text);
  void setCaptureHook(CaptureHook hook) { capture_ = std::move(hook); }

  bool enabled() const { return enabled_; }
  // The lines, oldest first.
  const std::list<ScrollLine>& lines() const { return lines_; }
  long lastNumber() const { return lastNumber_; }

 private:
  std::list<ScrollLine> lines_;
  long lastNumber_ = 0;
  bool enabled_ = false;
  CaptureHook capture_;
};

// The one scroll-back buffer of the program.
ScrollBack& scrollBack();

}  // namespace record
