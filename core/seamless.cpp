/*
 * Snapshots the terminal screen, cursor, emulation modes, port settings, translation tables and
 * directories into a SeamlessState, which SaveSeamlessState encodes and writes in one atomic
 * write. RestoreSeamlessState decodes a saved file over a snapshot of the current state and
 * applies it in order: the line mode before the cells, the emulation before its saved modes, the
 * port settings validated before the port reopens, the rest validated afterwards. Restoring turns
 * on seamless mode, which SignalLauncher needs before it posts one byte on the launcher's
 * descriptor.
 */
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "comm/port.h"
#include "config/config.h"
#include "core/seamless.h"
#include "core/session.h"
#include "emul/driver.h"
#include "platform/files.h"
#include "ui/terminal_screen.h"

namespace core {

SeamlessState captureSeamlessState() {
  const auto& cfg = config::cfg;
  auto& ts = ui::terminalScreen();
  SeamlessState s;
  s.launcherEvent = launcherEvent;
  s.columns = 80;
  s.rows = cfg.screen.extendedRows ? 49 : 24;
  s.cells = ts.saveCells();
  // Rows the terminal screen does not have are blank.
  std::size_t want = static_cast<std::size_t>(s.columns) * s.rows * 2;
  // Each cell is a character byte then an attribute byte, so 80 x 24 gives 3840 bytes and 80 x 49
  // gives 7840; a short snapshot is padded with spaces in attribute 7, and a longer one is cut to
  // that size.
  while (s.cells.size() < want) {
    s.cells.push_back(' ');
    s.cells.push_back(7);
  }
  s.cells.resize(want);
  s.cursorX = ts.WhereX();
  s.cursorY = ts.WhereY();
  s.attribute = ts.Attribute();
  s.emulation = cfg.files.emulation;
  s.vt102 = emul::vt102Settings;
  s.modes = emul::vt102Modes;
  s.port = s.port2 = cfg.port.port;
  s.speed = cfg.port.speed;
  s.lockedPort = cfg.port.lockedPort;
  s.dataBits = cfg.port.dataBits;
  s.parity = cfg.port.parity;
  s.stopBits = cfg.port.stopBits;
  s.rtsCts = cfg.port.rtsCts;
  s.xonXoff = cfg.files.xonXoff;
  config::setFieldText(s.pipeName, config::fieldText(cfg.port.pipeName));
  s.echo = cfg.files.echo;
  s.lineFeeds = cfg.files.lineFeeds;
  s.bsIsDel = cfg.files.bsIsDel;
  s.ignoreCarrier = cfg.files.ignoreCarrier;
  s.inputTable = keys::inputTable;
  s.outputTable = keys::outputTable;
  config::setFieldText(s.uploadDir, config::fieldText(cfg.files.uploadDir));
  config::setFieldText(s.downloadDir, config::fieldText(cfg.files.downloadDir));
  config::setFieldText(s.scriptPath, config::fieldText(cfg.files.scriptPath));
  return s;
}

int SaveSeamlessState(const std::string& file) {
  std::vector<std::uint8_t> bytes = encodeSeamless(captureSeamlessState(), false);
  auto r = platform::writeFileAtomic(
      platform::resolvePath(file),
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // 1 when the write succeeded, else 0.
  return r.ok() ? 1 : 0;
}

int RestoreSeamlessState(const std::string& file) {
  auto content = platform::readFile(platform::resolvePath(file));
  // An unreadable file returns 0 before the screen or any setting changes.
  if (!content) return 0;
  auto& cfg = config::cfg;
  auto& ts = ui::terminalScreen();
  // s starts as the current state, and the file's bytes are then decoded over it.
  SeamlessState s = captureSeamlessState();
  decodeSeamless(reinterpret_cast<const std::uint8_t*>(content->data()), content->size(), true, s);
  launcherEvent = s.launcherEvent;
  // The line mode switches first, so the screen has the saved height before the cells load; keep
  // caps them at the screen's size, so 7840 saved bytes on a 3840-byte screen load only 3840.
  RunCommand(s.rows > 24 ? "EGA43" : "CGA25");
  std::size_t keep = std::min(s.cells.size(), ts.saveCells().size());
  ts.loadCells(s.cells.data(), keep);
  ts.GotoXY(s.cursorX, s.cursorY);
  ts.SetAttribute(s.attribute);
  cfg.files.emulation = static_cast<std::int16_t>(s.emulation);
  emul::selectEmulation(cfg.files.emulation);
  // The emulation's start sets its own defaults; the saved settings and modes come after it.
  emul::vt102Settings = s.vt102;
  emul::vt102Modes = s.modes;
  cfg.port.port = s.port2;
  cfg.port.speed = s.speed;
  cfg.port.lockedPort = s.lockedPort;
  cfg.port.dataBits = s.dataBits;
  cfg.port.parity = s.parity;
  cfg.port.stopBits = s.stopBits;
  cfg.port.rtsCts = s.rtsCts;
  cfg.files.xonXoff = s.xonXoff;
  config::setFieldText(cfg.port.pipeName, config::fieldText(s.pipeName));
  // A damaged or hostile state file brings no setting outside its range (an emulation that
  // does not exist, a port 0, a name with control characters): those take their defaults,
  // here before the port opens and once more for the settings that follow.
  if (config::validateConfig(cfg) > 0) {
    // Validation may have replaced the emulation, so it is selected again and its defaults are
    // again overwritten by the saved settings and modes.
    emul::selectEmulation(cfg.files.emulation);
    emul::vt102Settings = s.vt102;
    emul::vt102Modes = s.modes;
  }
  auto& port = comm::commPort();
  port.Open(cfg.port.port, cfg.port.speed, cfg.port.parity, cfg.port.dataBits, cfg.port.stopBits);
  port.SetXonXoff(cfg.files.xonXoff);
  // These settings are applied after the port opens and are checked by the second validation
  // below.
  cfg.files.echo = s.echo;
  cfg.files.lineFeeds = s.lineFeeds;
  cfg.files.bsIsDel = s.bsIsDel;
  cfg.files.ignoreCarrier = s.ignoreCarrier;
  keys::inputTable = s.inputTable;
  keys::outputTable = s.outputTable;
  config::setFieldText(cfg.files.uploadDir, config::fieldText(s.uploadDir));
  config::setFieldText(cfg.files.downloadDir, config::fieldText(s.downloadDir));
  config::setFieldText(cfg.files.scriptPath, config::fieldText(s.scriptPath));
  config::validateConfig(cfg);
  config::seamlessMode = 1;
  return 1;
}

int SignalLauncher() {
  if (!config::seamlessMode) return 0;
  // The launcher left a descriptor open for us: one byte posts its event.
  int fd = static_cast<int>(launcherEvent);
  // Descriptors 0 to 2 are the standard streams and are never written or closed; the write's
  // result is ignored.
  if (fd > 2) {
    const char posted = 1;
    ssize_t n = write(fd, &posted, 1);
    (void)n;
    close(fd);
  }
  return 1;
}

}  // namespace core
