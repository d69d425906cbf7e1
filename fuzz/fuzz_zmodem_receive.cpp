// A hostile Zmodem sender against the receiver: headers, file information (names with any
// bytes, sizes of any length, dates, modes) and data as the input spells them. The receiver
// ends, writes only inside its directory, and never sends without bound.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "xfer/zmodem.h"
#include "xfer_fuzz.h"

namespace {

// The download directory, made once and emptied after each input; its parent must stay
// empty (nothing may be written outside it).
struct Place {
  std::string parent, dir;
  Place() {
    char tmpl[] = "/tmp/qxfuzz-rz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    parent = tmpl;
    dir = parent + "/dl";
    if (mkdir(dir.c_str(), 0700) != 0) std::abort();
  }
  // Removes what the receiver wrote; the number of entries the parent held besides dl.
  int sweep() {
    int strays = 0;
    for (const std::string& d : {dir, parent}) {
      DIR* h = opendir(d.c_str());
      if (!h) std::abort();
      while (dirent* e = readdir(h)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || (d == parent && n == "dl")) continue;
        if (d == parent) ++strays;
        std::string p = d + "/" + n;
        if (unlink(p.c_str()) != 0) rmdir(p.c_str());
      }
      closedir(h);
    }
    return strays;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Place place;
  static platform::FakeClock clock(1700000000, platform::Millis(0));
  platform::setClock(&clock);
  // The first byte chooses raw input or frames built from the rest.
  std::string script = size > 0 && (data[0] & 1)
                           ? qxfuzz::buildScript(data + 1, size - 1)
                           : std::string(reinterpret_cast<const char*>(data), size);
  qxfuzz::ScriptedLink link(script);
  xfer::TransferUi ui;
  xfer::ZmodemOptions options;
  options.pauseMs = 0;
  options.renameDup = size > 1 && (data[1] & 1);
  options.renameFat = size > 1 && (data[1] & 2);
  options.resumeDownloads = size > 1 ? data[1] >> 2 & 1 : 0;
  xfer::zmodemReceive(link, ui, place.dir, options);
  if (place.sweep() != 0) std::abort();  // a file landed outside the download directory
  // Answers stay in proportion to what came, plus the retries of a quiet line.
  if (link.sent > 64 * script.size() + 64 * 1024) std::abort();
  return 0;
}
