// Writes a QX.CFG for the end-to-end tests through the program's own codec: the first-run
// defaults with the settings named on the command line changed.
//   qx_mkcfg DIR/QX.CFG key=value ...
// keys: port, pipeName, speed, emulation, echo, lineFeeds, terminalRows, extendedRows, screenRows
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "qx_mkcfg: %s\n", why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: qx_mkcfg DIR/QX.CFG key=value ...");
  std::filesystem::path out(argv[1]);
  auto& cfg = config::cfg;
  config::setDefaults(cfg);
  // The tests' common line: 38400 bps, ANSI.
  cfg.port.speed = 38400;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t eq = arg.find('=');
    if (eq == std::string::npos) return fail("not key=value: " + arg);
    std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
    auto number = [&] { return static_cast<std::int16_t>(std::atoi(value.c_str())); };
    if (key == "port")
      cfg.port.port = number();
    else if (key == "pipeName")
      config::setFieldText(cfg.port.pipeName, value);
    else if (key == "speed")
      cfg.port.speed = std::atoi(value.c_str());
    else if (key == "emulation")
      cfg.files.emulation = number();
    else if (key == "echo")
      cfg.files.echo = number();
    else if (key == "lineFeeds")
      cfg.files.lineFeeds = number();
    else if (key == "terminalRows")
      cfg.screen.terminalRows = number();
    else if (key == "extendedRows")
      cfg.screen.extendedRows = number();
    else if (key == "screenRows")
      cfg.screen.screenRows = number();
    else
      return fail("unknown setting " + key);
  }
  // The codec writes QX.CFG in the current directory.
  if (out.has_parent_path() && chdir(out.parent_path().c_str()) != 0)
    return fail("cannot enter " + out.parent_path().string());
  if (config::writeConfigFile() != config::SaveStatus::kOk) return fail("cannot write QX.CFG");
  return 0;
}
