// Any bytes as QX.CFG: the loaded settings are always in range (validation leaves nothing to
// reset), no text lacks its NUL, and saving then loading again gives the same record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool inPlace = [] {
    char tmpl[] = "/tmp/qxfuzz-cfg-XXXXXX";
    return mkdtemp(tmpl) && chdir(tmpl) == 0;
  }();
  if (!inPlace) std::abort();
  std::FILE* f = std::fopen("QX.CFG", "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::memset(&config::cfg, 0x5A, sizeof config::cfg);  // memory's values must not show through
  if (config::loadConfig() != 0) std::abort();
  config::ConfigRecord copy = config::cfg;
  if (config::validateConfig(copy) != 0) std::abort();
  if (config::cfg.files.doorway != 0 && config::cfg.files.doorway != 1) std::abort();
  if (config::cfg.port.port < 1 || config::cfg.port.port > 9) std::abort();
  if (config::cfg.port.speed <= 0) std::abort();
  for (const char* name : {config::cfg.files.logFile, config::cfg.files.downloadDir,
                           config::cfg.files.captureFile, config::cfg.port.pipeName})
    for (const char* c = name; *c; ++c)
      if (static_cast<unsigned char>(*c) < 0x20) std::abort();

  const config::ConfigRecord loaded = config::cfg;
  if (config::saveConfig() != 0) std::abort();
  std::memset(&config::cfg, 0xA5, sizeof config::cfg);
  if (config::loadConfig() != 0) std::abort();
  if (std::memcmp(&loaded, &config::cfg, sizeof loaded) != 0) std::abort();
  return 0;
}
