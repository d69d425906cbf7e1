#include "dialer/number_detect.h"

#include <cstring>
#include <memory>

#include "core/session.h"

namespace dialer {

std::optional<Announcement> NumberDetector::endLine() {
  ring_[pos_] = 0;
  // Most lines are no announcement: those are told by their first four characters alone.
  if (pos_ < 4 || std::memcmp(ring_, ":::>", 4) != 0) {
    pos_ = 0;
    return std::nullopt;
  }
  std::string line(ring_);
  pos_ = 0;
  if (line.rfind(":::>", 0) != 0) return std::nullopt;
  std::size_t mark = line.rfind("<#>");
  if (mark == std::string::npos || mark < 4) return std::nullopt;
  // The character just before the marker (a blank, as the announcement is written) is not
  // part of the name.
  Announcement a;
  a.name = mark >= 5 ? line.substr(4, mark - 5) : std::string();
  a.number = line.substr(mark + 3);
  return a;
}

void addNumberDetectWatcher(std::function<void(const Announcement&)> offer) {
  auto detector = std::make_shared<NumberDetector>();
  core::ReceiveWatcher w;
  w.each = [detector, offer = std::move(offer)](std::uint8_t c) {
    if (auto a = detector->step(c)) offer(*a);
  };
  // Only a line's end can carry an announcement.
  w.plain = [detector](const std::uint8_t* bytes, std::size_t n) { detector->stepPlain(bytes, n); };
  core::addReceiveWatcher(core::ReceiveWatch::NumberDetect, std::move(w));
}

}  // namespace dialer
