/*
 * Implements the three configuration commands and registers them with the command table.
 * configCommand takes a copy of the port, flow-control and status-line settings, runs either
 * first-run setup or the menu bar, reloads the configuration, and then compares the copy with the
 * reloaded values so that only real changes reopen the port or touch the status line. It also
 * reads and clears the lineModeRequested flag that the Terminal menu sets. configEmuCommand and
 * portConfigCommand each run one menu and apply its effect straight away.
 */
#include "setup/install.h"

#include "comm/port.h"
#include "config/config.h"
#include "core/commands.h"
#include "emul/driver.h"
#include "keys/xlate_file.h"
#include "setup/first_run.h"
#include "setup/menus.h"
#include "ui/terminal_screen.h"

namespace setup {

void configCommand() {
  auto& cfg = config::cfg;
  const auto& p = cfg.port;
  // The values are copied because the menus write into this same record through pointers. p is a
  // reference, so after loadConfig it shows the new values.
  const int port = p.port, parity = p.parity, dataBits = p.dataBits, stopBits = p.stopBits;
  const int speed = p.speed, rtsCts = p.rtsCts, xonXoff = cfg.files.xonXoff;
  const int statusLine = cfg.screen.statusLine;
  if (!config::configFileExists())
    firstRunSetup();
  else
    configMenus();
  // The comparisons below see the record as read back after the menus, not whatever the menus left
  // in memory.
  config::loadConfig();
  if (lineModeRequested) {
    core::RunCommand("LINES");
    // Clearing the flag stops a later CONFIG run from switching line mode again.
    lineModeRequested = false;
  }
  // The port is reopened if any of these seven settings differs from the copy; otherwise it is
  // left as it is.
  if (port != p.port || speed != p.speed || parity != p.parity || dataBits != p.dataBits ||
      stopBits != p.stopBits || xonXoff != cfg.files.xonXoff || rtsCts != p.rtsCts)
    core::reopenPort();
  keys::loadXlateTables();
  emul::selectEmulation(cfg.files.emulation);
  // When the setting changed, the old value is written back into the record before the STATUS
  // command runs, and then the terminal screen is cleared.
  if (statusLine != cfg.screen.statusLine) {
    cfg.screen.statusLine = static_cast<std::int16_t>(statusLine);
    core::RunCommand("STATUS");
    ui::terminalScreen().Clear();
  }
}

void configEmuCommand(std::string& name) {
  auto& cfg = config::cfg;
  emulationMenu();
  emul::selectEmulation(cfg.files.emulation);
  core::rebuildTerminalScreen();
  emul::selectEmulation(cfg.files.emulation);
  // With XON/XOFF on and emulation 2 configured, the caller's name argument is replaced by
  // "XFLOW".
  if (cfg.files.xonXoff == 1 && cfg.files.emulation == 2) name = "XFLOW";
}

void portConfigCommand() {
  portSettingsMenu();
  core::reopenPort();
}

void install() {
  // Only CONFIGEMU's handler uses the string argument; the other two ignore it.
  core::registerCommand("CONFIG", 0, [](std::string&) { configCommand(); });
  core::registerCommand("CONFIGEMU", 0, [](std::string& name) { configEmuCommand(name); });
  core::registerCommand("PORTCONFIG", 0, [](std::string&) { portConfigCommand(); });
}

}  // namespace setup
