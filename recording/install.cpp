#include "recording/install.h"

#include <cerrno>
#include <cstdlib>

#include "comm/modem_strings.h"
#include "config/config_record.h"
#include "core/commands.h"
#include "keys/macro_editor.h"
#include "keys/xlate_file.h"
#include "record/recording_commands.h"
#include "record/screen_dump.h"
#include "record/scrollback.h"
#include "record/scrollback_view.h"
#include "ui/toolkit.h"

namespace recording {

namespace {

// SEND ANSI: the colour picker on the colours chosen last (white on black at first, kept for
// the run), then the sequence for them to the remote side.
void sendAnsiCommand() {
  static std::int16_t fg = 7, bg = 0;
  const auto& c = config::cfg.colours;
  ui::ColourPicker(&fg, &bg, 34, 5, c.menuFg, c.menuBg, c.menuBorderFg, c.menuBorderBg,
                   "Send what ANSI color?");
  comm::SendString(record::ansiColourSequence(fg, bg), 0);
}

// The scroll-back keeps the newest lines up to QX_SCROLLBACK_LINES (100,000 when it is not
// a positive number), so a chatty or hostile remote cannot take the machine's memory.
void setScrollBackLimit() {
  const char* env = std::getenv("QX_SCROLLBACK_LINES");
  if (!env || !*env) return;
  char* end = nullptr;
  errno = 0;
  const unsigned long long lines = std::strtoull(env, &end, 10);
  if (errno == 0 && *end == 0 && lines > 0 && env[0] != '-')
    record::scrollBack().setLimit(static_cast<std::size_t>(lines));
}

}  // namespace

void install() {
  setScrollBackLimit();
  core::registerCommand("SEND ANSI", 0, [](std::string&) { sendAnsiCommand(); });
  core::registerCommand("LOG", 0, [](std::string&) { record::ToggleUsageLog(); });
  core::registerCommand("PRINTER", 0, [](std::string&) { record::TogglePrinter(-1); });
  core::registerCommand("CAPTURE", 0, [](std::string&) { record::ToggleCapture(); });
  core::registerCommand("DUMP SCREEN", 0, [](std::string&) { record::DumpScreen(); });
  core::registerCommand("SCROLL-BACK", 0, [](std::string&) {
    record::QuoteLink link;
    link.sendString = [](std::string_view text, int pacing) { comm::SendString(text, pacing); };
    record::ScrollBackViewer(record::scrollBack(), link);
  });
  // The settings menu, then the tables in use read again from the file it edited.
  auto settings = [](std::string&) {
    keys::macroSettingsMenu();
    keys::loadXlateTables();
  };
  core::registerCommand("KEYCONFIG", 0, settings);
  core::registerCommand("XLATETABLES", 0, settings);
  core::registerCommand("MACROCONFIG", 0, [](std::string&) { keys::macroEditor(); });
}

}  // namespace recording
