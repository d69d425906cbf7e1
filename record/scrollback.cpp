#include "record/scrollback.h"

#include "config/config_record.h"

namespace record {

void ScrollBack::Enable() {
  lines_.clear();
  lastNumber_ = 0;
  enabled_ = true;
}

void ScrollBack::Disable() { enabled_ = false; }

void ScrollBack::Clear() {
  lines_.clear();
  Enable();
}

void ScrollBack::AddLine(std::string_view text) {
  std::string_view trimmed = text.substr(0, text.find_last_not_of(' ') + 1);
  CaptureWrite(trimmed);
  if (!config::cfg.files.scrollBack) return;
  lines_.push_back(ScrollLine{std::string(text), ++lastNumber_});
}

void ScrollBack::CaptureWrite(std::string_view text) {
  if (capture_) capture_(text);
}

ScrollBack& scrollBack() {
  static ScrollBack buffer;
  return buffer;
}

}  // namespace record
