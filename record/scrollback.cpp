#include "record/scrollback.h"

#include "config/config_record.h"
#include "record/capture.h"

namespace record {

void ScrollBack::Enable() {
  lines_.clear();
  lastNumber_ = 0;
  enabled_ = true;
}

void ScrollBack::Disable() {
  enabled_ = false;
}

void ScrollBack::Clear() {
  lines_.clear();
  lines_.shrink_to_fit();
  Enable();
}

namespace {
constexpr std::size_t kPrefetchAhead = 8;
}  // namespace

void ScrollBack::AddLine(std::string_view text) {
  std::string_view trimmed = text.substr(0, text.find_last_not_of(' ') + 1);
  CaptureWrite(trimmed);
  if (!config::cfg.files.scrollBack) return;
  if (lines_.size() >= limit_) {
    // The oldest line's storage is reused for the newest, so a full buffer allocates nothing.
    // The lines to be reused next were written long ago and have left the cache: ask for the
    // text of one a few lines ahead now, so it is there when its turn comes.
    if (lines_.size() > kPrefetchAhead) __builtin_prefetch(lines_[kPrefetchAhead].text.data(), 1);
    std::string reuse = std::move(lines_.front().text);
    lines_.pop_front();
    reuse.assign(text);
    lines_.push_back(ScrollLine{std::move(reuse), ++lastNumber_});
    return;
  }
  lines_.push_back(ScrollLine{std::string(text), ++lastNumber_});
}

void ScrollBack::setLimit(std::size_t lines) {
  limit_ = lines ? lines : 1;
  while (lines_.size() > limit_) lines_.pop_front();
}

ScrollBack& scrollBack() {
  static ScrollBack buffer;
  return buffer;
}

}  // namespace record
