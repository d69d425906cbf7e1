// The configuration menus in the session: CONFIG, CONFIGEMU and PORTCONFIG.
#pragma once

#include <string>

namespace setup {

// Registers CONFIG, CONFIGEMU and PORTCONFIG (replacing the session's defaults).
void install();

// The commands' work (exposed for tests).
void configCommand();
void configEmuCommand(std::string& name);
void portConfigCommand();

}  // namespace setup
