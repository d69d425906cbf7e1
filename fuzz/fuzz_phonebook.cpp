// Directory files from anywhere: every layout reads any bytes of its size without reading
// outside them, and writing the read entries back keeps the file's size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialer/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the format; the rest is repeated to that format's size, so that
  // short inputs still reach every record.
  static const std::size_t sizes[] = {20920,       15050, 23600, 14000, 6150,
                                      64 + 86 * 3, 23800, 23050, 43920};
  const int format = data[0] % 9 + 1;
  std::string image(sizes[format - 1], '\0');
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(data[1 + i % (size - 1)]);
  std::string pre(reinterpret_cast<const char*>(data + 1), std::min<std::size_t>(size - 1, 400));
  dialer::PhoneBook book;
  if (!dialer::readBook(format, image, pre, book, dialer::BlankValues{})) std::abort();
  for (const auto& e : book.entries) {
    // Every text field of an entry ends within its area.
    if (!std::memchr(e.name, 0, sizeof e.name) || !std::memchr(e.number, 0, sizeof e.number) ||
        !std::memchr(e.script, 0, sizeof e.script) ||
        !std::memchr(e.password, 0, sizeof e.password) ||
        !std::memchr(e.lastCall, 0, sizeof e.lastCall) ||
        !std::memchr(e.infoFile, 0, sizeof e.infoFile))
      std::abort();
  }
  for (auto& e : book.entries) e.modified = 1;
  std::string out = image, qmodemPre;
  const bool written = dialer::writeBook(format, out, book, &qmodemPre);
  if (written != (format != dialer::kTelix) || out.size() != image.size()) std::abort();
  return 0;
}
