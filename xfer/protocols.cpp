#include "xfer/protocols.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "config/config.h"
#include "core/line_end.h"
#include "core/session.h"
#include "platform/clock.h"
#include "ui/terminal_screen.h"
#include "xfer/definitions.h"
#include "xfer/external.h"

namespace xfer {

namespace {

struct BuiltIn {
  const char* name;
  char hotkey;
  int promptFilename;
  const char* autoReceive;
  const char* command;
};

// The rows every table has, in this order.
constexpr BuiltIn kBuiltIns[] = {
    {"Zmodem-32 batch", 'Z', 0, kZmodemAutoReceive, "@ZMODEM"},
    {"Xmodem", 'X', 1, "", "@XMODEM CSUM"},
    {"Xmodem CRC", 'C', 1, "", "@XMODEM CRC"},
    {"Xmodem-1k", '1', 1, "", "@XMODEM-1K"},
    {"Ymodem batch", 'Y', 0, "", "@YMODEM"},
    {"Ascii", 'A', 1, "", "@ASCII %2"},
    // The streaming Ymodem, for error-free lines, has its own row.
    {"Ymodem-G batch", 'G', 0, "", "@YMODEMG"},
};

}  // namespace

std::string& defaultFileName() {
  static std::string name;
  return name;
}

std::string& transferArgument() {
  static std::string argument;
  return argument;
}

bool addProtocol(config::ProtocolDef (&table)[kProtocolSlots], const config::ProtocolDef& row) {
  const std::string_view name = config::fieldText(row.name);
  for (const auto& p : table)
    if (config::fieldText(p.name) == name) return false;
  for (auto& p : table) {
    if (p.name[0] == '\0') {
      p = row;
      return true;
    }
  }
  table[kProtocolSlots - 1] = row;
  return true;
}

void addBuiltInRows(config::ProtocolDef (&table)[kProtocolSlots]) {
  for (const BuiltIn& b : kBuiltIns) {
    config::ProtocolDef row{};
    config::setFieldText(row.name, b.name);
    row.hotkey = static_cast<std::uint8_t>(b.hotkey);
    row.promptFilename = static_cast<std::int16_t>(b.promptFilename);
    config::setFieldText(row.autoReceive, b.autoReceive);
    config::setFieldText(row.receiveCmd1, b.command);
    config::setFieldText(row.sendCmd1, b.command);
    addProtocol(table, row);
  }
}

void buildProtocolTable(config::ProtocolDef (&table)[kProtocolSlots]) {
  addBuiltInRows(table);
  addExternalRows(table, DefinitionSources::ofThisRun());
}

void buildProtocolTable() {
  buildProtocolTable(config::cfg.protocols);
}

ProtocolKind protocolKind(std::string_view command) {
  // The order matters: "@YMODEMG" before "@YMODEM", which it contains.
  static constexpr std::pair<std::string_view, ProtocolKind> kWords[] = {
      {"@XMODEM CSUM", ProtocolKind::kXmodemChecksum},
      {"@XMODEM CRC", ProtocolKind::kXmodemCrc},
      {"@XMODEM-1K", ProtocolKind::kXmodem1K},
      {"@YMODEMG", ProtocolKind::kYmodemG},
      {"@YMODEM", ProtocolKind::kYmodem},
      {"@ZMODEM", ProtocolKind::kZmodem},
      {"@ASCII", ProtocolKind::kAscii},
      {"@MESSAGE", ProtocolKind::kMessage},
  };
  for (const auto& [word, kind] : kWords)
    if (command.find(word) != std::string_view::npos) return kind;
  return ProtocolKind::kExternal;
}

std::string shellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string expandProtocolCommand(const std::string& command, const std::vector<std::string>& files,
                                  int port, long speed, const std::string& device, bool quote) {
  std::string out;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] != '%' || i + 1 >= command.size() || command[i + 1] < '0' ||
        command[i + 1] > '3') {
      out += command[i];
      continue;
    }
    std::string value;
    if (command[++i] == '2') {
      for (std::size_t k = 0; k < files.size(); ++k)
        out += (k ? " " : "") + (quote ? shellQuote(files[k]) : files[k]);
      continue;
    }
    switch (command[i]) {
      case '0':
        value = std::to_string(port);
        break;
      case '1':
        value = std::to_string(speed);
        platform::sleepMs(1000);
        break;
      default:
        value = device;
        break;
    }
    out += quote ? shellQuote(value) : value;
  }
  return out;
}

void selectProtocolByHotkey(char key) {
  auto& cfg = config::cfg;
  const int want = std::toupper(static_cast<unsigned char>(key));
  for (int i = 0; i < kProtocolSlots; ++i) {
    const auto& p = cfg.protocols[i];
    if (p.name[0] != '\0' && std::toupper(p.hotkey) == want) {
      cfg.files.lastProtocol = static_cast<std::int16_t>(i + 1);
      return;
    }
  }
  cfg.files.lastProtocol = 1;
}

std::string guessFileName(const std::vector<std::string>& rows) {
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    const std::string& text = *row;
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] == ' ') {
        ++i;
        continue;
      }
      std::size_t end = text.find(' ', i);
      if (end == std::string::npos) break;  // a name must be followed by a blank
      std::string_view word(text.data() + i, end - i);
      std::size_t dot = word.find('.');
      if (dot >= 1 && dot <= 8 && word.size() == dot + 4 &&
          word.find('.', dot + 1) == std::string_view::npos)
        return std::string(word);
      i = end;
    }
  }
  return {};
}

std::string guessFileNameFromScreen(const ui::TerminalScreen& screen) {
  std::vector<std::string> rows;
  for (int y = 1; y <= screen.rows(); ++y) {
    std::string row(80, ' ');
    for (int x = 1; x <= 80; ++x) row[x - 1] = static_cast<char>(screen.cellAt(x, y).ch);
    rows.push_back(std::move(row));
  }
  return guessFileName(rows);
}

std::string guessFileNameFromScreen() {
  return guessFileNameFromScreen(ui::terminalScreen());
}

AutoReceiveScanner::AutoReceiveScanner(StartReceive start) : start_(std::move(start)) {}

void AutoReceiveScanner::knowFirsts() {
  if (firstsKnown_) return;
  firstCount_ = 0;
  for (int i = 0; i < kProtocolSlots; ++i) {
    const auto& p = config::cfg.protocols[i];
    if (p.name[0] == '\0' || p.autoReceive[0] == '\0') continue;
    if (std::find(firsts_, firsts_ + firstCount_, p.autoReceive[0]) == firsts_ + firstCount_)
      firsts_[firstCount_++] = p.autoReceive[0];
  }
  firstsKnown_ = true;
}

bool AutoReceiveScanner::holdsFirst(const void* text, std::size_t n) const {
  return n > 0 && std::any_of(firsts_, firsts_ + firstCount_,
                              [&](char c) { return std::memchr(text, c, n) != nullptr; });
}

std::size_t AutoReceiveScanner::quiet(const std::uint8_t* bytes, std::size_t n) {
  knowFirsts();
  std::size_t length = static_cast<std::size_t>(length_);
  bool hot = holdsFirst(line_, length);  // the line so far holds a first character
  std::size_t i = 0;
  while (i < n) {
    // The line ends at a CR or LF, or with its 81st character.
    const std::size_t most = 81 - length;
    const std::size_t span = std::min(n - i, most);
    const std::uint8_t* end = core::findLineEnd(bytes + i, bytes + i + span);
    std::size_t at, text;  // the byte that ends the line; the line's characters in the run
    if (end != bytes + i + span) {
      at = static_cast<std::size_t>(end - bytes);
      text = at - i;
    } else if (span == most) {
      at = i + most - 1;
      text = most;
    } else {
      return n;  // the line goes on past the run
    }
    if (hot || holdsFirst(bytes + i, text)) return at;
    length = 0;
    hot = false;
    i = at + 1;
  }
  return n;
}

void AutoReceiveScanner::run(const std::uint8_t* bytes, std::size_t n) {
  // Every line that ends in them ends quietly: what follows the last CR or LF is kept, less the
  // lines of 81 characters it ends on the way.
  if (const std::size_t ended = core::throughLastLineEnd(bytes, n)) {
    length_ = 0;
    bytes += ended;
    n -= ended;
  }
  const std::size_t total = static_cast<std::size_t>(length_) + n;
  if (total < 81) {
    std::memcpy(line_ + length_, bytes, n);
    length_ = static_cast<int>(total);
    return;
  }
  const std::size_t keep = total % 81;
  std::memcpy(line_, bytes + n - keep, keep);
  length_ = static_cast<int>(keep);
}

void AutoReceiveScanner::endLine() {
  const std::string_view text(line_, static_cast<std::size_t>(length_));
  length_ = 0;
  if (text.empty()) return;
  // Most lines hold no first character of any auto-receive text: those are passed over after
  // a search for each such character (usually one).
  knowFirsts();
  if (!holdsFirst(text.data(), text.size())) return;
  for (int i = 0; i < kProtocolSlots; ++i) {
    const auto& p = config::cfg.protocols[i];
    const std::string_view wanted = config::fieldText(p.autoReceive);
    if (p.name[0] == '\0' || wanted.empty() || text.find(wanted) == std::string_view::npos)
      continue;
    // The terminal stops while the download runs: display, status and keyboard.
    core::displayGate().reset();
    core::statusGate().reset();
    core::keyboardGate().reset();
    // What the receive loop still holds of this read is the protocol's to read (and what it
    // took before this line's end is shown, for the name guessed from the screen).
    core::returnRestOfReceivedChunk();
    defaultFileName() = guessFileNameFromScreen();
    platform::sleepMs(100);
    if (start_) start_(i);
    core::displayGate().post();
    core::statusGate().post();
    core::keyboardGate().post();
    return;
  }
}

}  // namespace xfer
