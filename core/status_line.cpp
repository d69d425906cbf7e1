/*
 * Builds the status line's text from the settings and the StatusSources callbacks, and draw writes
 * it on the bottom screen row. A StatusLine keeps lastSecond_, onlineStart_ and wasOnline_ between
 * calls. The online timer, the carrier-drop log entry and the once-per-second limit therefore rely
 * on build being called repeatedly on the same object.
 */
#include "core/status_line.h"

#include <cstdio>

#include "config/config.h"
#include "core/usage_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "ui/toolkit.h"

namespace core {

namespace {

const char* const kEmulationNames[] = {"TTY", "ANSI", "OS2You", "VT-102", "0+ Avatar"};

// An unset callback counts as false.
bool ask(const std::function<bool()>& f) {
  return f && f();
}

std::string padded(const std::function<std::string()>& f) {
  char buf[16];
  // Pads to 12 characters; the 16-byte buffer cuts longer text at 15, and an unset callback gives
  // 12 blanks.
  std::snprintf(buf, sizeof buf, "%-12s", f ? f().c_str() : "");
  return buf;
}

}  // namespace

StatusSources& statusSources() {
  static StatusSources s;
  return s;
}

std::string StatusLine::build(std::time_t now, const StatusSources& src) {
  const auto& cfg = config::cfg;
  if (cfg.screen.screenRows == 0 || cfg.screen.statusLine == 0 || ask(src.connectScriptWaiting))
    return {};
  std::tm tm{};
  localtime_r(&now, &tm);
  // lastSecond_ is recorded only when statusClock is 1, so in that mode a second call within the
  // same second returns empty and nothing is redrawn.
  if (tm.tm_sec == lastSecond_) return {};
  // The XOFF, learning and doorway lines replace the whole normal line, with precedence in that
  // order.
  if (cfg.files.xonXoff && ask(src.xoffHeld))
    return "\xB1 QX \xB1 XOFF received. No keys will work until XON is recieved or you press ESC "
           "\xB1";
  if (ask(src.learning))
    return "\xB1 QX \xB1 Script Learn \xB1 Now recording actions. Press " +
           padded(src.learnKeyName) + " to stop        \xB1";
  if (cfg.files.doorway)
    return "\xB1 QX \xB1 Doorway Mode \xB1 No commands available. Press " +
           padded(src.doorwayKeyName) + " to turn it off \xB1";

  std::string line = "\xB1 QX \xB1 ";
  char buf[64];
  if (cfg.screen.statusPort && ask(src.portOpen)) {
    int port = cfg.port.port;
    if (port == 9)
      line += "PIPE";
    else
      line += "COM" + std::to_string(port);
    // COM2 at 9600 with parity 1, 8 data bits and 1 stop bit gives "COM2  9600 E81 ".
    std::snprintf(buf, sizeof buf, "%6ld", static_cast<long>(cfg.port.speed));
    line += buf;
    line += cfg.port.parity == 1 ? " E" : cfg.port.parity == 2 ? " O" : " N";
    std::snprintf(buf, sizeof buf, "%d%d \xB1", int{cfg.port.dataBits}, int{cfg.port.stopBits});
    line += buf;
  } else {
    line += "PORT NOT READY \xB1";
  }
  if (cfg.screen.statusOnline) {
    if (!ask(src.carrier)) {
      // onlineStart_ is 0 while offline and is set on the first call with carrier; wasOnline_
      // makes the carrier-drop log entry happen once per drop.
      onlineStart_ = 0;
      if (wasOnline_) LogUsage("Offline : Carrier dropped");
      wasOnline_ = false;
      line += " Offline  ";
    } else {
      if (onlineStart_ == 0) onlineStart_ = now;
      long elapsed = static_cast<long>(now - onlineStart_);
      wasOnline_ = true;
      // Hours wrap at 24; 3725 seconds gives " 1:02:05".
      std::snprintf(buf, sizeof buf, " %2ld:%02ld:%02ld ", (elapsed / 3600) % 24,
                    (elapsed / 60) % 60, elapsed % 60);
      line += buf;
    }
  } else {
    line += std::string(9, ' ');
  }
  line += "\xB1 ";
  if (cfg.screen.statusClock) {
    if (cfg.screen.statusClock == 1) lastSecond_ = tm.tm_sec;
    // Midnight shows 12A and noon 12P; 14:05:09 shows " 2:05:09P".
    int h = tm.tm_hour;
    char letter = h >= 12 ? 'P' : 'A';
    if (h > 12) h -= 12;
    if (h == 0) h = 12;
    std::snprintf(buf, sizeof buf, "%2d:%02d:%02d%c \xB1", h, tm.tm_min, tm.tm_sec, letter);
    line += buf;
  } else {
    line += std::string(10, ' ');
  }
  line += ' ';
  line += cfg.files.usageLog ? "L " : "  ";
  line += ask(src.printerOn) ? "P " : "  ";
  line += ask(src.captureOn) ? "C " : "  ";
  line += cfg.files.echo ? "E " : "  ";
  line += cfg.files.xonXoff ? "X " : "  ";
  line += cfg.files.lineFeeds ? "F " : "  ";
  line += ask(src.rtsCtsActive) ? "R " : "  ";
  line += cfg.files.biosVideo ? "B" : " ";
  line += ' ';
  int emu = cfg.files.emulation;
  std::snprintf(buf, sizeof buf, "\xB1 %-13s \xB1",
                (emu >= 0 && emu <= 4) ? kEmulationNames[emu] : "");
  line += buf;
  return line;
}

void StatusLine::draw() {
  std::string line = build(platform::clock().wallTime(), statusSources());
  // An empty result draws nothing, so the row keeps what was last written there.
  if (line.empty()) return;
  const auto& c = config::cfg.colours;
  platform::console().writeAt(1, config::cfg.screen.screenRows, line,
                              ui::MakeAttr(c.statusFg, c.statusBg));
}

StatusLine& statusLine() {
  static StatusLine s;
  return s;
}

void DrawStatusLine() {
  statusLine().draw();
}

}  // namespace core
