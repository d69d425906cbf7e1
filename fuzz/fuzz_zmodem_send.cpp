// The Zmodem sender against a hostile receiver: ZRINIT with any capabilities, ZRPOS to any
// position (back, past the end), ZSKIP and ZNAK storms, ZACK, ZFIN, garbage. The sender ends and
// what it sends stays in proportion to the receiver's requests.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "xfer/zmodem.h"
#include "xfer_fuzz.h"

namespace {

constexpr std::size_t kFileSize = 6000;

std::string makeFile() {
  char tmpl[] = "/tmp/qxfuzz-sz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  std::string path = std::string(tmpl) + "/upload.bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  for (std::size_t i = 0; i < kFileSize; ++i) std::fputc(static_cast<int>(i * 7 % 256), f);
  std::fclose(f);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = makeFile();
  static platform::FakeClock clock(1700000000, platform::Millis(0));
  platform::setClock(&clock);
  std::string script = size > 0 && (data[0] & 1)
                           ? qxfuzz::buildScript(data + 1, size - 1)
                           : std::string(reinterpret_cast<const char*>(data), size);
  qxfuzz::ScriptedLink link(script);
  xfer::TransferUi ui;
  xfer::ZmodemOptions options;
  options.pauseMs = 0;
  options.resumeUploads = size > 1 && (data[1] & 1);
  options.escapeControls = size > 1 && (data[1] & 2);
  xfer::zmodemSendFile(link, ui, path, true, options);
  // Each request of the receiver may cost the file once more (escaped, framed), not more.
  if (link.sent > (script.size() / 8 + 2) * (3 * kFileSize + 4096) + 64 * 1024) std::abort();
  return 0;
}
