/*
 * Holds the five keysets as one table keyed by key code, with one text column per keyset, and
 * copies a chosen column into a macro table. keysetText finds a code's row and picks the keyset's
 * column. applyKeyset runs it over every record of the table, so switching keysets replaces all
 * texts at once. The table's columns, the Keyset enum and kKeysetNames share the numbering 0 to 4.
 */
#include "keys/keysets.h"

namespace keys {

namespace {

// One key of the keyset table and its text in each keyset ("" where a keyset leaves it free).
struct KeysetRow {
  // The key code a record must carry to get this row's texts: scan code in the high byte,
  // character code in the low byte.
  KeyCode code;
  // Indexed by keyset number. A text in braces names a command; any other text is typed to the
  // remote side as it stands.
  std::array<std::string_view, kKeysetCount> text;
};

// ESC [ x for the cursor keys, DEL for the Del key.
constexpr KeysetRow kKeysetTable[] = {
    //        Quixmere, Procomm+, Qmodem, Telix, Boyan
    {0x0300, {"", "", "", "{PRINTER}", ""}},
    {0x0F00, {"", "", "{LINEFEEDS}", "{LINEFEEDS}", "{LINEFEEDS}"}},
    {0x1000, {"", "", "{LEARN SCRIPT}", "{DIALER}", "{DIALER}"}},
    {0x1100, {"", "{XLATETABLES}", "{DOS:DIR /P}", "{XLATETABLES}", "{VIEW FILE}"}},
    {0x1200, {"{CONFIGEMU}", "{ECHO}", "{ECHO}", "{ECHO}", "{ECHO}"}},
    {0x1300, {"{DOS:DIR /P}", "{CAPTURE}", "{DOS}", "{RECEIVE FILES}", "{RUN SCRIPT}"}},
    {0x1400, {"{XLATETABLES}", "", "{DUMP SCREEN}", "{CONFIGEMU}", "{XLATETABLES}"}},
    {0x1500, {"{KEYCONFIG}", "", "{FILE MANAGER}", "{LEARN SCRIPT}", ""}},
    {0x1600, {"{DUMP SCREEN}", "{CONFIGEMU}", "{SCROLL-BAK}", "{LOG}", "{LOG}"}},
    {0x1700, {"{RUN SCRIPT}", "{FILE MANAGER}", "", "{DUMP SCREEN}", ""}},
    {0x1800, {"{CHANGE DIR}", "", "{CHANGE DIR}", "{CONFIG}", "{SEND ANSI}"}},
    {0x1900, {"{PORTCONFIG}", "{PORTCONFIG}", "{PORTCONFIG}", "{PORTCONFIG}", "{PORTCONFIG}"}},
    {0x1E00, {"{SEND ANSI}", "{VIEW FILE}", "{XLATETABLES}", "{VIEW FILE}", "{CONFIGEMU}"}},
    {0x1F00, {"{DOS}", "{CONFIG}", "", "{SEND FILES}", "{DUMP SCREEN}"}},
    {0x2000, {"{DIALER}", "{DIALER}", "{DIALER}", "{DIALER}", "{DIALER}"}},
    {0x2100,
     {"{FILE MANAGER}", "{DOS:DIR /P}", "{RUN SCRIPT}", "{FILE MANAGER}", "{FILE MANAGER}"}},
    {0x2200, {"{CHANGE DRIVE}", "{DUMP SCREEN}", "{CONFIGEMU}", "{RUN SCRIPT}", "{LINES}"}},
    {0x2300, {"{HANG-UP}", "{HANG-UP}", "{HANG-UP}", "{HANG-UP}", "{HANG-UP}"}},
    {0x2400, {"", "", "{MACROCONFIG}", "{DOS}", "{DOS}"}},
    {0x2500, {"{CAPTURE}", "", "", "{MACROCONFIG}", "{KEYCONFIG}"}},
    {0x2600, {"{LEARN SCRIPT}", "{PRINTER}", "{CHANGE DRIVE}", "{CAPTURE}", "{CAPTURE}"}},
    {0x2C00, {"", "{HELPSCREEN}", "{BSISDEL}", "{HELPSCREEN}", "{CLRSCR}"}},
    {0x2D00, {"{EXIT}", "{EXIT}", "{EXIT}", "{EXIT}", "{EXIT}"}},
    {0x2E00, {"{CLRSCR}", "{CLRSCR}", "{CLRSCR}", "{CLRSCR}", "{CONFIG}"}},
    {0x2F00, {"{VIEW FILE}", "{VIEW FILE}", "{VIEW FILE}", "", "{VIEW FILE}"}},
    {0x3000, {"{SEND BREAK}", "{SEND BREAK}", "", "{SCROLL-BACK}", ""}},
    {0x3100, {"{CONFIG}", "{SEND ANSI}", "{CONFIG}", "{SEND ANSI}", "{CHANGE DIR}"}},
    {0x3200, {"{MACROCONFIG}", "{MACROCONFIG}", "", "", "{MACROCONFIG}"}},
    {0x3600, {"", "", "", "", "{HELPSCREEN}"}},
    {0x3B00, {"", "", "{HELPSCREEN}", "", ""}},
    {0x4700, {"\x1B[H", "\x1B[H", "\x1B[H", "\x1B[H", "\x1B[H"}},
    {0x4800, {"\x1B[A", "\x1B[A", "\x1B[A", "\x1B[A", "\x1B[A"}},
    {0x4900, {"{SEND FILES}", "{SEND FILES}", "{SEND FILES}", "{SEND FILES}", "{SEND FILES}"}},
    {0x4B00, {"\x1B[D", "\x1B[D", "\x1B[D", "\x1B[D", "\x1B[D"}},
    {0x4D00, {"\x1B[C", "\x1B[C", "\x1B[C", "\x1B[C", "\x1B[C"}},
    {0x4F00, {"\x1B[K", "\x1B[K", "\x1B[K", "\x1B[K", "\x1B[K"}},
    {0x5000, {"\x1B[B", "\x1B[B", "\x1B[B", "\x1B[B", "\x1B[B"}},
    {0x5100,
     {"{RECEIVE FILES}", "{RECEIVE FILES}", "{RECEIVE FILES}", "{RECEIVE FILES}",
      "{RECEIVE FILES}"}},
    {0x5300, {"\x7F", "\x7F", "\x7F", "\x7F", "\x7F"}},
    {0x6800, {"", "{LOG}", "", "", ""}},
    {0x6A00, {"", "{LINEFEEDS}", "", "", ""}},
    {0x6B00, {"", "{DOS}", "", "", ""}},
    {0x6C00, {"", "{RUN SCRIPT}", "", "", ""}},
    {0x6D00, {"", "{SCROLL-BACK}", "", "", ""}},
    {0x6E00, {"", "{CHANGE DIR}", "", "", ""}},
    {0x6F00, {"", "{KEYCONFIG}", "", "", ""}},
    {0x7000, {"", "{CHANGE DRIVE}", "", "", ""}},
    {0x7100, {"", "{LEARN SCRIPT}", "", "", ""}},
    {0x7200, {"", "", "", "", "{PRINTER}"}},
    {0x7500, {"", "", "{SEND BREAK}", "{SEND BREAK}", "{SEND BREAK}"}},
    {0x7700, {"{HELPSCREEN}", "", "{CAPTURE}", "", "{HELPSCREEN}"}},
    {0x7800, {"{LOG}", "{SCROLL-BAK}", "{XFLOW}", "{DOS:DIR /P}", ""}},
    {0x7900, {"{PRINTER}", "{XFLOW}", "{CGA25}", "{KEYCONFIG}", "{SCROLL-BAK}"}},
    {0x7A00, {"{ECHO}", "{DOORWAY}", "", "{CHANGE DRIVE}", "{XFLOW}"}},
    {0x7B00, {"{SCROLL-BAK}", "{STATUS}", "{LINES}", "{CHANGE DIR}", "{DOORWAY}"}},
    {0x7C00, {"{XFLOW}", "{CGA25}", "", "{SCROLL-BAK}", "{STATUS}"}},
    {0x7D00, {"{DOORWAY}", "{LINES}", "{KEYCONFIG}", "{XFLOW}", "{CGA25}"}},
    {0x7E00, {"{STATUS}", "", "{SEND ANSI}", "{STATUS}", "{CHANGE DRIVE}"}},
    {0x7F00, {"{LINEFEEDS}", "", "", "{CGA25}", "{LEARN SCRIPT}"}},
    {0x8000, {"{LINES}", "", "{PRINTER}", "{LINES}", "{BSISDEL}"}},
    {0x8100, {"{BSISDEL}", "{BSISDEL}", "{LOG}", "{BSISDEL}", "{DOS:DIR /P}"}},
    {0x8200, {"", "", "{STATUS}", "", ""}},
    {0x8300, {"", "", "{DOORWAY}", "{DOORWAY}", ""}},
    {0x8600, {"{WINDOWED}", "{WINDOWED}", "{WINDOWED}", "{WINDOWED}", "{WINDOWED}"}},
    {0x9800, {"{SCROLL-BACK}", "", "{SCROLL-BACK}", "", "{SCROLL-BACK}"}},
};

}  // namespace

// Listed in the same order as the table's columns, so kKeysetNames[k] names the keyset that
// keysetText(code, k) reads.
const std::array<std::string_view, kKeysetCount> kKeysetNames = {"Quixmere", "Procomm+", "Qmodem",
                                                                 "Telix", "Boyan"};

std::string_view keysetText(KeyCode code, int keyset) {
  // Checked before the row search so that a bad number never indexes past the five columns.
  if (keyset < 0 || keyset >= kKeysetCount) return "";
  // A linear search in which the first row with the code wins. For 0x2D00 (Alt-X in the built-in
  // key list) every column gives "{EXIT}"; for 0x3600 only keyset 4 has a text.
  for (const KeysetRow& row : kKeysetTable)
    if (row.code == code) return row.text[keyset];
  // Codes with no row, such as F2 (0x3C00), get no text in any keyset.
  return "";
}

// Works on whatever table is passed in; each record keeps its name and code.
void applyKeyset(MacroTable& table, int keyset) {
  // Every record is rewritten, so a key the keyset leaves free loses its old text, user macros
  // included. The table's texts are short enough that setKeyText's 80-character cut never touches
  // them.
  for (KeyRecord& r : table) setKeyText(r, keysetText(r.keyCode, keyset));
}

}  // namespace keys
