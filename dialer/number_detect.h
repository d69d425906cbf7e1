// Phone numbers announced by the remote side: a received line ":::>NAME <#>NUMBER" offers to
// add NAME with NUMBER to the dialing directory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace dialer {

// A name and number found in an announcement line.
struct Announcement {
  std::string name;
  std::string number;
};

// Collects the received line in an 80-character ring and looks at it at each CR or LF.
class NumberDetector {
 public:
  // Takes one received character; gives the announcement a finished line carried.
  // Takes characters none of which is CR or LF.
  void stepPlain(const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
      const std::size_t k = std::min(n, static_cast<std::size_t>(80 - pos_));
      std::memcpy(ring_ + pos_, bytes, k);
      pos_ = (pos_ + static_cast<int>(k)) % 80;
      bytes += k;
      n -= k;
    }
  }
  // How many of the n bytes (CR and LF among them) can come without a line's end that might
  // carry an announcement; looking changes nothing.
  std::size_t quiet(const std::uint8_t* bytes, std::size_t n) const;
  // Takes n bytes that quiet said can come; the same as step() of each.
  void run(const std::uint8_t* bytes, std::size_t n);
  std::optional<Announcement> step(std::uint8_t c) {
    if (c == 13 || c == 10) return endLine();
    ring_[pos_] = static_cast<char>(c);
    pos_ = pos_ == 79 ? 0 : pos_ + 1;
    return std::nullopt;
  }

 private:
  std::optional<Announcement> endLine();

  char ring_[81] = {};
  int pos_ = 0;
};

// Adds the detector to the session's received-byte watchers; offer gets every announcement.
void addNumberDetectWatcher(std::function<void(const Announcement&)> offer);

}  // namespace dialer
