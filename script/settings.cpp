// GetQX and SetQX: the keyword table over the configuration, the terminal screen, the host's
// own settings and the dialing directory entry the Dialer keywords address.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "comm/port.h"
#include "config/config.h"
#include "core/commands.h"
#include "core/status_line.h"
#include "dialer/install.h"
#include "dialer/phone_book.h"
#include "emul/driver.h"
#include "keys/macro_file.h"
#include "keys/xlate.h"
#include "keys/xlate_file.h"
#include "platform/dir_scan.h"
#include "platform/files.h"
#include "record/capture.h"
#include "record/recording_commands.h"
#include "record/scrollback.h"
#include "record/usage_log.h"
#include "script/host.h"
#include "ui/terminal_screen.h"
#include "xfer/batch_list.h"

namespace script {

namespace {

namespace fs = std::filesystem;
using Third = std::optional<std::string>;

// Upper-cases byte by byte, passing each char through unsigned char so that bytes above 127 never
// reach toupper as negative values. Keyword lookup and flag parsing use it to ignore case.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Parsing is base 10 and stops at the first non-digit, so "12abc" gives 12 and text with no
// leading number gives 0. strtol clamps values beyond long's range.
long number(const std::string& s) {
  return std::strtol(s.c_str(), nullptr, 10);
}

// Only ON, TRUE or 1 (in any case) count as true. Anything else, including "YES", "2" or an empty
// value, switches the setting off.
bool flag(const std::string& s) {
  std::string u = upper(s);
  return u == "ON" || u == "TRUE" || u == "1";
}

// A number as GetQX gives it: decimal, and -1 (a setting not set) as "".
std::string numberText(long v) {
  return v == -1 ? std::string() : std::to_string(v);
}

// An empty name is false without touching the file system. The error_code overload turns a failed
// lookup into false instead of an exception, and a directory counts as not existing.
bool fileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && fs::is_regular_file(platform::resolvePath(name), ec);
}

// The directory the user works in (CHANGE DIR's, where transfers and the shell start); a
// relative value is taken from it.
std::string workDirectory() {
  return xfer::navigatorPath();
}

// The result is normalised lexically, without touching the disk. With the work directory
// "/home/u", "../x" becomes "/home/x". An absolute value is kept but normalised the same way.
std::string absoluteFrom(const std::string& value) {
  fs::path p(value);
  if (p.is_relative()) p = fs::path(workDirectory()) / p;
  return p.lexically_normal().string();
}

// CURRENTDIR: a directory that exists becomes the one the user works in.
void changeDirectory(const std::string& value) {
  std::error_code ec;
  // An empty value is ignored; otherwise absoluteFrom would turn it into the work directory
  // itself.
  if (value.empty()) return;
  std::string dir = absoluteFrom(value);
  // lexically_normal keeps a trailing slash ("sub/" gives "/w/sub/"), so it is dropped before
  // storing. The size check leaves the root "/" intact.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // A path that is not an existing directory is ignored silently, and the error_code keeps a
  // failed check from throwing.
  if (fs::is_directory(dir, ec)) xfer::setNavigatorPath(dir);
}

// CURRENTDISK: the "drive" is a mounted file system; naming one moves there.
void changeDrive(const std::string& value) {
  // The normalised absolute path must equal a drive entry exactly. With no match, the work
  // directory stays as it is.
  const std::string dir = absoluteFrom(value);
  for (const auto& d : platform::driveList())
    if (d == dir) xfer::setNavigatorPath(d);
}

dialer::PhoneEntry& entry() {
  auto& book = dialer::phoneBook();
  // The stored index is clamped into 0..kEntryCount-1 and written back, so every Dialer keyword
  // works on an existing entry. For example, -3 becomes 0.
  int i = std::clamp(book.currentDialerEntry, 0, dialer::kEntryCount - 1);
  book.currentDialerEntry = i;
  return book.entries[static_cast<std::size_t>(i)];
}

// A Dialer keyword changed its entry: the directory writes it back.
void touched(dialer::PhoneEntry& e) {
  e.modified = 1;
}

template <std::size_t N>
void setText(char (&field)[N], const std::string& value, std::size_t width) {
  // The value is cut to the keyword's width and never beyond N-1, which leaves the array's last
  // byte free. A 45-character DIALERNAME keeps its first 30.
  config::setFieldText(field, std::string_view(value).substr(0, std::min(width, N - 1)));
}

template <std::size_t N>
std::string text(const char (&field)[N]) {
  return std::string(config::fieldText(field));
}

// name is upper case, as find compares it. get renders the current value as text. set receives the
// value and an optional third argument, which only CAPTURE and LOG read.
struct Keyword {
  const char* name;
  std::function<std::string()> get;
  std::function<void(const std::string& value, const Third& third)> set;
};

// A 16-bit configuration number set as a number or a flag.
template <typename T>
Keyword numberField(const char* name, T& field, bool isFlag,
                    std::function<void()> after = nullptr) {
  // The field is captured by reference, so get and set always act on the live configuration. When
  // isFlag is set, flag() decides between 1 and 0; otherwise the strtol result is narrowed to T by
  // the cast. after runs on every set, even when the value did not change.
  return {name, [&field] { return numberText(field); },
          [&field, isFlag, after](const std::string& v, const Third&) {
            field = static_cast<T>(isFlag ? (flag(v) ? 1 : 0) : number(v));
            if (after) after();
          }};
}

template <std::size_t N>
Keyword textField(const char* name, char (&field)[N], std::function<void()> after = nullptr) {
  // The value is stored without a width limit of its own. The after hook, such as reopen for
  // PIPENAME, runs after every set.
  return {name, [&field] { return text(field); },
          [&field, after](const std::string& v, const Third&) {
            config::setFieldText(field, v);
            if (after) after();
          }};
}

const std::vector<Keyword>& keywords() {
  // The table is built once, on the first lookup. Its lambdas read config and host state at call
  // time, so they always see current values, never the values at construction.
  static const std::vector<Keyword> table = [] {
    auto& cfg = config::cfg;
    auto& files = cfg.files;
    auto& portCfg = cfg.port;
    // Used by the port keywords: each change reopens the port. Setting SPEED, PARITY and DATABITS
    // one after another therefore reopens it three times.
    auto reopen = [] { core::reopenPort(); };
    std::vector<Keyword> k;
    k.push_back(
        {"TIMEOUT", [] { return std::to_string(host().timeout.load()); },
         [](const std::string& v, const Third&) { host().timeout = static_cast<int>(number(v)); }});
    k.push_back({"ECHOBACK", [] { return std::string(host().echoBack ? "1" : "0"); },
                 [](const std::string& v, const Third&) { host().echoBack = flag(v); }});
    // The getter gives the attribute's low four bits.
    k.push_back({"FGCOLOR", [] { return std::to_string(ui::terminalScreen().Attribute() & 15); },
                 [](const std::string& v, const Third&) {
                   ui::terminalScreen().SetForeground(static_cast<int>(number(v)));
                 }});
    // The high four bits are masked but not shifted, so attribute 31 reads back as 16.
    k.push_back({"BGCOLOR", [] { return std::to_string(ui::terminalScreen().Attribute() & 240); },
                 [](const std::string& v, const Third&) {
                   ui::terminalScreen().SetBackground(static_cast<int>(number(v)));
                 }});
    // Only X moves; the cursor's current row is kept.
    k.push_back({"CURSORX", [] { return std::to_string(ui::terminalScreen().WhereX()); },
                 [](const std::string& v, const Third&) {
                   auto& ts = ui::terminalScreen();
                   ts.GotoXY(static_cast<int>(number(v)), ts.WhereY());
                 }});
    k.push_back({"CURSORY", [] { return std::to_string(ui::terminalScreen().WhereY()); },
                 [](const std::string& v, const Third&) {
                   auto& ts = ui::terminalScreen();
                   ts.GotoXY(ts.WhereX(), static_cast<int>(number(v)));
                 }});
    k.push_back(numberField("EMULATION", files.emulation, false,
                            [] { emul::selectEmulation(config::cfg.files.emulation); }));
    k.push_back(numberField("ECHO", files.echo, false));
    k.push_back(numberField("LINEFEEDS", files.lineFeeds, false));
    k.push_back(numberField("BSISDEL", files.bsIsDel, false, [] {
      // Byte 8 of the output table is mapped to 127 when BSISDEL is on and back to 8 when it is
      // off. The table is then saved, so the change lasts beyond the run.
      keys::outputTable[8] = config::cfg.files.bsIsDel ? 127 : 8;
      keys::saveXlateTable(keys::outputTable, keys::kOutputTable);
    }));
    k.push_back(numberField("XONXOFF", files.xonXoff, true,
                            [] { comm::commPort().SetXonXoff(config::cfg.files.xonXoff); }));
    // Turning capture on gives an empty capture file name the default CAPTURE.FIL first. A third
    // argument names the file for this call without being stored in the configuration. Turning it
    // off only acts when capture is running.
    k.push_back({"CAPTURE", [] { return std::string(record::capture().captureOn() ? "1" : "0"); },
                 [](const std::string& v, const Third& third) {
                   auto& f = config::cfg.files;
                   if (flag(v)) {
                     if (config::fieldText(f.captureFile).empty())
                       config::setFieldText(f.captureFile, "CAPTURE.FIL");
                     std::string name = third ? *third : text(f.captureFile);
                     record::ToggleCapture(name);
                   } else if (record::capture().captureOn()) {
                     record::CaptureOff();
                   }
                 }});
    k.push_back(textField("CAPTUREFILE", files.captureFile));
    k.push_back({"ONLINE",
                 [] {
                   auto& p = comm::commPort();
                   // Reads "1" only when the port is open and bit 0x80 of the modem status is set.
                   // The setter ignores its value, so this keyword is read-only.
                   return std::string(p.OpenPort() != 0 && (p.ModemStatus() & 0x80) ? "1" : "0");
                 },
                 [](const std::string&, const Third&) {}});
    k.push_back({"CURRENTDIR", [] { return workDirectory(); },
                 [](const std::string& v, const Third&) { changeDirectory(v); }});
    k.push_back({"CURRENTDISK",
                 [] { return platform::driveOf(workDirectory(), platform::driveList()); },
                 [](const std::string& v, const Third&) { changeDrive(v); }});
    k.push_back(textField("LOGFILE", files.logFile));
    // Reading gives the configured usage-log number, and -1 gives "". Turning the log on stores a
    // third argument as the log file name and starts logging only when no log is open. Turning it
    // off always stops the log.
    k.push_back({"LOG", [] { return numberText(config::cfg.files.usageLog); },
                 [](const std::string& v, const Third& third) {
                   auto& f = config::cfg.files;
                   if (flag(v)) {
                     if (third) config::setFieldText(f.logFile, *third);
                     f.usageLog = 1;
                     if (!record::usageLogOpen()) record::StartUsageLog(false);
                   } else {
                     f.usageLog = 0;
                     record::StopUsageLog(0);
                   }
                 }});
    k.push_back(numberField("RTSCTS", portCfg.rtsCts, true, reopen));
    // A changed status-line flag rebuilds the terminal screen, then invalidates the status line so
    // that it is drawn again.
    k.push_back(numberField("STATUSLINE", cfg.screen.statusLine, true, [] {
      core::rebuildTerminalScreen();
      core::statusLine().invalidate();
    }));
    k.push_back(numberField("DOORWAY", files.doorway, true));
    k.push_back(
        {"PRINTER", [] { return std::string(record::capture().printerOn() ? "1" : "0"); },
         [](const std::string& v, const Third&) { record::TogglePrinter(flag(v) ? 1 : 0); }});
    k.push_back({"PHONEFILE", [] { return text(config::cfg.files.phoneFile); },
                 [](const std::string& v, const Third&) {
                   // A file that does not exist leaves the current phone book and name untouched.
                   // Otherwise the old book is unloaded while its name is still set, and the new
                   // one is loaded under the new name.
                   if (!fileExists(v)) return;
                   dialer::unloadPhoneBook();
                   config::setFieldText(config::cfg.files.phoneFile, v);
                   dialer::loadPhoneBook();
                 }});
    k.push_back({"MACROFILE", [] { return text(config::cfg.files.macroFile); },
                 [](const std::string& v, const Third&) {
                   // As with PHONEFILE, a missing file changes nothing. The macro table is
                   // reloaded from the new name.
                   if (!fileExists(v)) return;
                   config::setFieldText(config::cfg.files.macroFile, v);
                   keys::loadMacroTable();
                 }});
    k.push_back({"XLATEFILE", [] { return text(config::cfg.files.xlateFile); },
                 [](const std::string& v, const Third&) {
                   // A missing file changes nothing; both translation tables are reloaded from the
                   // new name.
                   if (!fileExists(v)) return;
                   config::setFieldText(config::cfg.files.xlateFile, v);
                   keys::loadXlateTables();
                 }});
    k.push_back(numberField("PORT", portCfg.port, false, reopen));
    k.push_back(numberField("SPEED", portCfg.speed, false, reopen));
    k.push_back(numberField("PARITY", portCfg.parity, false, reopen));
    k.push_back(numberField("DATABITS", portCfg.dataBits, false, reopen));
    k.push_back(numberField("STOPBITS", portCfg.stopBits, false, reopen));
    k.push_back(numberField("LOCKEDPORT", portCfg.lockedPort, true));
    k.push_back(textField("PIPENAME", portCfg.pipeName, reopen));
    k.push_back(numberField("IGNORECARRIER", files.ignoreCarrier, true));
    k.push_back(numberField("CONNECTPOPUP", files.connectPopup, true));
    k.push_back(numberField("MUSIC", files.music, true));
    k.push_back(numberField("DIALERONSTARTUP", files.dialerOnStartup, true));
    k.push_back({"SCROLLBACK", [] { return numberText(config::cfg.files.scrollBack); },
                 [](const std::string& v, const Third&) {
                   auto& sb = config::cfg.files.scrollBack;
                   int on = flag(v) ? 1 : 0;
                   // The setting becomes 1 or 0 through flag(). An unchanged state returns early,
                   // so Enable or Disable runs only on a real change.
                   if (on == sb) return;
                   sb = static_cast<config::i16>(on);
                   if (on)
                     record::scrollBack().Enable();
                   else
                     record::scrollBack().Disable();
                 }});
    k.push_back(numberField("CONNECTTIMEOUT", files.connectTimeout, false));
    k.push_back(numberField("REDIALWAIT", files.redialWait, false));
    k.push_back(
        {"PACING", [] { return std::to_string(host().pacing.load()); },
         [](const std::string& v, const Third&) { host().pacing = static_cast<int>(number(v)); }});
    k.push_back(textField("EDITOR", files.editor));
    k.push_back(textField("ULDIR", files.uploadDir));
    k.push_back(textField("DLDIR", files.downloadDir));
    k.push_back(textField("DUMPFILE", files.dumpFile));
    k.push_back({"LOCALONLY", [] { return std::string(host().localOnly ? "1" : "0"); },
                 [](const std::string& v, const Third&) { host().localOnly = flag(v); }});

    // The Dialer keywords.
    k.push_back({"DIALERNUMBER",
                 [] { return std::to_string(dialer::phoneBook().currentDialerEntry + 1); },
                 [](const std::string& v, const Third&) {
                   // The number is 1-based: "1" selects entry 0. Zero, text or negatives clamp to
                   // the first entry, and values that are too large clamp to the last.
                   dialer::phoneBook().currentDialerEntry =
                       std::clamp<int>(static_cast<int>(number(v)) - 1, 0, dialer::kEntryCount - 1);
                 }});
    // The member pointer picks the text field. entry() is called on every use, so the keyword
    // follows the current DIALERNUMBER. Every set marks the entry modified, even one that repeats
    // the old value.
    auto entryText = [](const char* name, auto member, std::size_t width) {
      return Keyword{name, [member] { return text(entry().*member); },
                     [member, width](const std::string& v, const Third&) {
                       auto& e = entry();
                       setText(e.*member, v, width);
                       touched(e);
                     }};
    };
    k.push_back(entryText("DIALERNAME", &dialer::PhoneEntry::name, 30));
    k.push_back(entryText("DIALERPHONENUMBER", &dialer::PhoneEntry::number, 40));
    k.push_back(entryText("DIALERINFOFILE", &dialer::PhoneEntry::infoFile, 60));
    k.push_back({"DIALERSPEED", [] { return numberText(entry().speed); },
                 [](const std::string& v, const Third&) {
                   auto& e = entry();
                   e.speed = static_cast<config::i32>(number(v));
                   touched(e);
                 }});
    k.push_back({"DIALERPARITY",
                 [] {
                   // The getter reads 1 as Even and 2 as Odd; any other value reads as None.
                   switch (entry().parity) {
                     case 1:
                       return std::string("Even");
                     case 2:
                       return std::string("Odd");
                     default:
                       return std::string("None");
                   }
                 },
                 [](const std::string& v, const Third&) {
                   auto& e = entry();
                   // Only the first letter counts, in any case, so "even" or "E" both give 1. An
                   // unknown letter or empty value returns before touching, leaving the entry
                   // unmarked.
                   char c = static_cast<char>(std::toupper(v.empty() ? 0 : v[0]));
                   if (c == 'N')
                     e.parity = 0;
                   else if (c == 'E')
                     e.parity = 1;
                   else if (c == 'O')
                     e.parity = 2;
                   else
                     return;
                   touched(e);
                 }});
    k.push_back(entryText("DIALERSCRIPTFILE", &dialer::PhoneEntry::script, 30));
    k.push_back({"DIALERBITS", [] { return std::to_string(entry().dataBits); },
                 [](const std::string& v, const Third&) {
                   auto& e = entry();
                   // The cast to uint8_t keeps the value modulo 256, so 264 stores 8.
                   e.dataBits = static_cast<std::uint8_t>(number(v));
                   touched(e);
                 }});
    k.push_back({"DIALERSTOP", [] { return std::to_string(entry().stopBits); },
                 [](const std::string& v, const Third&) {
                   auto& e = entry();
                   e.stopBits = static_cast<std::uint8_t>(number(v));
                   touched(e);
                 }});
    // Any nonzero duplex reads as Half.
    k.push_back({"DIALERDUPLEX", [] { return std::string(entry().duplex ? "Half" : "Full"); },
                 [](const std::string& v, const Third&) {
                   auto& e = entry();
                   // As with parity, only F or H (in any case) change the entry and mark it;
                   // anything else leaves it alone.
                   char c = static_cast<char>(std::toupper(v.empty() ? 0 : v[0]));
                   if (c == 'F')
                     e.duplex = 0;
                   else if (c == 'H')
                     e.duplex = 1;
                   else
                     return;
                   touched(e);
                 }});
    k.push_back(entryText("DIALERPASSWORD", &dialer::PhoneEntry::password, 30));
    // This one-character field reads as "" when it holds 0. A set stores the value's first
    // character in upper case, and an empty value stores 0, which clears it.
    auto entryKey = [](const char* name, char dialer::PhoneEntry::*member) {
      return Keyword{name,
                     [member] {
                       char c = entry().*member;
                       return c ? std::string(1, c) : std::string();
                     },
                     [member](const std::string& v, const Third&) {
                       auto& e = entry();
                       e.*member = static_cast<char>(
                           std::toupper(v.empty() ? 0 : static_cast<unsigned char>(v[0])));
                       touched(e);
                     }};
    };
    k.push_back(entryKey("DIALERPROTOCOL", &dialer::PhoneEntry::protocol));
    k.push_back(entryKey("DIALEREMULATION", &dialer::PhoneEntry::emulation));
    k.push_back(entryText("DIALERLASTCALL", &dialer::PhoneEntry::lastCall, 8));
    k.push_back({"DIALERTOTALCALLS", [] { return numberText(entry().totalCalls); },
                 [](const std::string& v, const Third&) {
                   auto& e = entry();
                   e.totalCalls = static_cast<config::i16>(number(v));
                   touched(e);
                 }});
    // Returns the 1-based number of the first entry whose name and number are both empty. The last
    // entry is never tested; its number is the answer when no earlier entry is free. Setting the
    // keyword does nothing.
    k.push_back({"DIALERFREEENTRY",
                 [] {
                   const auto& book = dialer::phoneBook();
                   for (int i = 0; i < dialer::kEntryCount - 1; ++i) {
                     const auto& e = book.entries[static_cast<std::size_t>(i)];
                     if (e.name[0] == '\0' && e.number[0] == '\0') return std::to_string(i + 1);
                   }
                   return std::to_string(dialer::kEntryCount);
                 },
                 [](const std::string&, const Third&) {}});
    return k;
  }();
  return table;
}

// A linear search that ignores case. The first matching name wins.
const Keyword* find(std::string_view keyword) {
  const std::string u = upper(keyword);
  for (const auto& k : keywords())
    if (u == k.name) return &k;
  return nullptr;
}

}  // namespace

std::string getSetting(std::string_view keyword) {
  const Keyword* k = find(keyword);
  // An unknown keyword reads as an empty string, the same as an unset number.
  return k ? k->get() : std::string();
}

void setSetting(std::string_view keyword, const std::string& value, const Third& third) {
  // An unknown keyword is ignored without any report.
  if (const Keyword* k = find(keyword)) k->set(value, third);
}

}  // namespace script
