// Remote lines into the scroll-back buffer (a small limit, so that the oldest are dropped), then
// the rest of the input as viewer keys and search texts: positions stay inside the buffer and
// every drawn row is 80 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config_record.h"
#include "record/scrollback.h"
#include "record/scrollback_view.h"
#include "ui/keyboard.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// The keys the viewer knows, picked by a byte.
constexpr ui::KeyCode kKeys[] = {ui::kKeyUp,   ui::kKeyDown, ui::kKeyPgUp, ui::kKeyPgDn,
                                 ui::kKeyHome, ui::kKeyEnd,  'B',          'E',
                                 'b',          'e',          'x',          ui::kKeyLeft};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  config::cfg.files.scrollBack = 1;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The input: lines, a NUL, keys.
  std::size_t split = in.find('\0');
  std::string_view lines = in.substr(0, split);
  std::string_view keys =
      split == std::string_view::npos ? std::string_view() : in.substr(split + 1);

  record::ScrollBack sb;
  sb.Enable();
  sb.setLimit(7);
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    sb.AddLine(lines.substr(at, std::min<std::size_t>(end - at, 80)));
    at = end + 1;
  }
  require(sb.lines().size() <= 7);

  const int rows = keys.empty() ? 25 : 3 + static_cast<unsigned char>(keys[0]) % 48;
  record::ScrollBackView view(sb, rows, rows - 1);
  view.place();
  const long n = static_cast<long>(sb.lines().size());
  for (std::size_t i = 1; i < keys.size(); ++i) {
    unsigned char k = static_cast<unsigned char>(keys[i]);
    if (k >= 0xF0) {
      view.search(keys.substr(i + 1, k - 0xF0));
    } else {
      view.key(kKeys[k % (sizeof kKeys / sizeof kKeys[0])]);
    }
    require(view.current() >= (n ? 0 : -1) && view.current() < std::max(n, 0L));
    require(view.first() >= (n ? 0 : -1) && view.first() <= view.current());
    for (const auto& row : view.rows()) require(row.text.size() == 80);
  }
  std::string saved = record::scrollSaveText(sb, view.blockBegin(), view.blockEnd());
  require(saved.rfind("Quixmere Scroll-Back Save\n\n", 0) == 0);
  return 0;
}
