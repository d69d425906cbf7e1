#include "dialer/number_detect.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "core/line_end.h"
#include "core/session.h"

namespace dialer {

namespace {

bool holdsMarker(const std::uint8_t* text, std::size_t n) {
  return std::string_view(reinterpret_cast<const char*>(text), n).find(":::>") !=
         std::string_view::npos;
}

}  // namespace

// A line's end looks at the start of the ring, which holds the line's characters from the last
// multiple of 80 on: an announcement needs ":::>" among them. The first line of the bytes may
// have begun before them, in the ring (any ':' there counts).
std::size_t NumberDetector::quiet(const std::uint8_t* bytes, std::size_t n) const {
  std::size_t i = 0;
  bool first = true;
  while (i < n) {
    const std::uint8_t* end = core::findLineEnd(bytes + i, bytes + n);
    if (end == bytes + n) return n;
    const auto at = static_cast<std::size_t>(end - bytes);
    const bool begun = first && pos_ > 0;
    if (begun ? std::memchr(ring_, ':', static_cast<std::size_t>(pos_)) != nullptr ||
                    std::memchr(bytes + i, ':', at - i) != nullptr
              : holdsMarker(bytes + i, at - i))
      return at;
    first = false;
    i = at + 1;
  }
  return n;
}

void NumberDetector::run(const std::uint8_t* bytes, std::size_t n) {
  // Every line that ends in them ends quietly and empties the ring; the rest is the next line's.
  if (const std::size_t ended = core::throughLastLineEnd(bytes, n)) {
    pos_ = 0;
    bytes += ended;
    n -= ended;
  }
  stepPlain(bytes, n);
}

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
  w.quiet = [detector](const std::uint8_t* bytes, std::size_t n) {
    return detector->quiet(bytes, n);
  };
  w.run = [detector](const std::uint8_t* bytes, std::size_t n) { detector->run(bytes, n); };
  core::addReceiveWatcher(core::ReceiveWatch::NumberDetect, std::move(w));
}

}  // namespace dialer
