// The protocol table (20 ProtocolDef rows in the configuration record), its built-in rows, the
// dispatch of a row's command word to an engine, the file name guessed from the screen and the
// watch for a protocol's auto-receive string in the received bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"

namespace ui {
class TerminalScreen;
}

namespace xfer {

inline constexpr int kProtocolSlots = 20;

// The file name the prompts propose, refreshed from the screen when the receive menu opens or
// a download starts by itself.
std::string& defaultFileName();
// Set by the script functions: when not empty it replaces the prompts.
std::string& transferArgument();

// The Zmodem row's auto-receive string: ZDLE and "B00", the start of every hex ZRQINIT header.
inline constexpr char kZmodemAutoReceive[] =
    "\x18"
    "B00";

// Adds the built-in rows that are missing (matched by name) to table, each into the first
// free slot, or into the last slot when none is free.
void addBuiltInRows(config::ProtocolDef (&table)[kProtocolSlots]);
// The built-in rows, then the rows of the protocol programs found on disk and of the definition
// files that came with the installation or that the user accepted (xfer/definitions.h).
void buildProtocolTable(config::ProtocolDef (&table)[kProtocolSlots]);
// The same on the configuration's table.
void buildProtocolTable();
// Puts row into table the way buildProtocolTable does; false when a row of that name exists.
bool addProtocol(config::ProtocolDef (&table)[kProtocolSlots], const config::ProtocolDef& row);

// The engine a command field names: the first of the internal words the field contains.
enum class ProtocolKind {
  kXmodemChecksum,
  kXmodemCrc,
  kXmodem1K,
  kYmodemG,
  kYmodem,
  kZmodem,
  kAscii,
  kMessage,
  kExternal,
};
ProtocolKind protocolKind(std::string_view command);

// A command line with its placeholders replaced: %0 the port number, %1 the speed (each one
// also pauses a second), %2 the files (separated by blanks), %3 the device the program is to use
// as its line. Other '%' sequences stay. With quote (external programs) every value inserted,
// each file name on its own, is quoted for the shell, so that no text from a file name or the
// remote side can become a command.
std::string expandProtocolCommand(const std::string& command, const std::vector<std::string>& files,
                                  int port, long speed, const std::string& device, bool quote);
// text between single quotes for the shell, a quote in it as '\''.
std::string shellQuote(const std::string& text);

// Sets lastProtocol to the first row whose hotkey matches key (without regard to case),
// 1-based; 1 when none does.
void selectProtocolByHotkey(char key);

// The first word on the screen rows (given top to bottom, read bottom up) that looks like a
// short file name: 1 to 8 characters, '.', three characters, then a blank. Empty when none.
std::string guessFileName(const std::vector<std::string>& rows);
// The same on the terminal screen.
std::string guessFileNameFromScreen(const ui::TerminalScreen& screen);
std::string guessFileNameFromScreen();

// The watch for auto-receive strings: collects received lines and, when one holds a row's
// auto-receive string, starts a download with that row.
class AutoReceiveScanner {
 public:
  // Runs the download for a row (0-based); without one a matching line starts nothing.
  using StartReceive = std::function<int(int entry)>;

  explicit AutoReceiveScanner(StartReceive start = {});
  // Takes one received byte; gives it back unchanged.
  std::uint8_t scan(std::uint8_t c) {
    if (c != '\r' && c != '\n') line_[length_++] = static_cast<char>(c);
    if (c == '\r' || c == '\n' || length_ >= 81) endLine();
    return c;
  }
  // How many characters other than CR and LF the line takes before one of them ends it.
  std::size_t room() const { return static_cast<std::size_t>(80 - length_); }
  // Takes at most room() characters, none of them CR or LF.
  void scanPlain(const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(line_ + length_, bytes, n);
    length_ += static_cast<int>(n);
  }
  // How many of the n bytes (CR and LF among them) the scanner takes without a line's end that
  // could start a download: it stops at the end (a CR, an LF or the 81st character) of a line
  // that holds a first character of an auto-receive text.
  std::size_t quiet(const std::uint8_t* bytes, std::size_t n);
  // Takes n bytes that quiet said it takes; the same as scan() of each.
  void run(const std::uint8_t* bytes, std::size_t n);
  // The line collected so far.
  std::string_view line() const { return std::string_view(line_, length_); }
  // The settings may have changed: the auto-receive texts are looked at again at the next
  // line's end (until then the scanner keeps what it found in them).
  void settingsChanged() { firstsKnown_ = false; }

 private:
  void endLine();
  void knowFirsts();
  bool holdsFirst(const void* text, std::size_t n) const;

  StartReceive start_;
  char line_[82] = {};
  int length_ = 0;
  // The distinct first characters of the auto-receive texts.
  char firsts_[kProtocolSlots] = {};
  int firstCount_ = 0;
  bool firstsKnown_ = false;
};

}  // namespace xfer
