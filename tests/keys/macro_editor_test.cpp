/*
 * Tests the macro editors: the printable macro list text, printing it to a file or to the printer
 * command, the per-key editor, the list editor and the Macros settings menu. The fixture runs in
 * UTC with the base fixture's clock, points the macro file at "qx.mac" and starts the table with
 * three records: one with text, one empty and one holding a command. Each test queues every key
 * before the call and checks that none remain, so a screen that stops early or asks for more input
 * shows up as a failure. Timezone and the QX_PRINTER variable are restored on teardown.
 */
#include "keys/macro_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "keys/macro_file.h"
#include "keys_fixture.h"
#include "support/screen_pin.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

namespace {

// Key codes for the two records named Alt-E and Alt-Q below.
constexpr keys::KeyCode kAltE = 0x1200, kAltQ = 0x1000;

class MacroEditorTest : public keystest::KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    // With insert mode off, typed characters overwrite, which the edit tests depend on ('J'
    // replaces the 'h' of "hello^M").
    ui::insertMode = false;
    // UTC and the fixture's clock: 14 November 2023.
    const char* tz = std::getenv("TZ");
    // The old TZ is kept so TearDown can restore it or unset it if it was absent.
    hadTz = tz != nullptr;
    if (tz) oldTz = tz;
    setenv("TZ", "UTC", 1);
    // tzset makes the C time functions take up the new TZ; without it local dates could come from
    // the old zone.
    tzset();
    config::setFieldText(config::cfg.files.macroFile, "qx.mac");
    keys::macroTable.add(keys::makeKeyRecord("Alt-E", "hello^M", kAltE));
    keys::macroTable.add(keys::makeKeyRecord("Alt-Q", "", kAltQ));
    keys::macroTable.add(keys::makeKeyRecord("Alt-D", "{DIALER}", 0x2000));
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    // Only one test sets it, but unsetting here keeps it from leaking into later tests.
    unsetenv("QX_PRINTER");
    KeysTest::TearDown();
  }
  static std::vector<ui::KeyCode> typed(const std::string& s) {
    std::vector<ui::KeyCode> out;
    // Casting through unsigned char keeps bytes of 0x80 and above from becoming negative key
    // codes.
    for (char c : s) out.push_back(static_cast<ui::KeyCode>(static_cast<unsigned char>(c)));
    return out;
  }
  // The keys that replace the "PRN" of the print prompt with name and accept it.
  static std::vector<ui::KeyCode> printTo(const std::string& name) {
    // Three backspaces erase exactly the three letters of the default "PRN".
    std::vector<ui::KeyCode> keys(3, ui::kKeyBackspace);
    for (auto k : typed(name)) keys.push_back(k);
    keys.push_back(ui::kKeyEnter);
    return keys;
  }
  bool hadTz = false;
  std::string oldTz;
};

// The rule line framing the list: 78 dashes and a newline.
const std::string kDashes = std::string(78, '-') + "\n";

}  // namespace

TEST_F(MacroEditorTest, ListTextCountsRecordsAndDefinedOnes) {
  keys::MacroTable table;
  // 60 records, of which the first 25 have text, so the footer must count 60 and 25.
  for (int i = 0; i < 60; ++i)
    table.add(keys::makeKeyRecord("K" + std::to_string(i), i < 25 ? "x" : "", 0x100 + i));
  std::string text = keys::macroListText(table, "qx.mac", 11, 14, 2023);
  // The file name is shown upper-cased and the date is month/day/year from the values passed in.
  const std::string head = "Quixmere Macro List QX.MAC\nCompiled 11/14/2023\n" + kDashes;
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The counts are right-aligned in three columns and the text ends with byte 0x0B, not a newline.
  const std::string tail = "\n" + kDashes + " 60 macros total,  25 of which are defined\x0b";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  keys::MacroTable two;
  two.add(keys::makeKeyRecord("Alt-E", "hello^M", kAltE));
  two.add(keys::makeKeyRecord("Alt-Q", "", kAltQ));
  // No zero padding in the date (1/2/2024); each line is the name padded to 15, '=', then the text
  // padded to 60: "hello^M" is 7 characters plus 53 spaces.
  EXPECT_EQ(keys::macroListText(two, "my.mac", 1, 2, 2024),
            "Quixmere Macro List MY.MAC\nCompiled 1/2/2024\n" + kDashes +
                "Alt-E          =hello^M" + std::string(53, ' ') +
                "\nAlt-Q          =" + std::string(60, ' ') + "\n" + kDashes +
                "  2 macros total,   1 of which are defined\x0b");
}

TEST_F(MacroEditorTest, PrintAsksUntilTheFileOpensAndWritesTheList) {
  // The first answer names a directory that does not exist, so the file cannot open and the prompt
  // must ask again.
  std::vector<ui::KeyCode> keys = printTo("no/such/dir/x");
  // 13 backspaces erase exactly the 13 characters of "no/such/dir/x".
  for (int i = 0; i < 13; ++i) keys.push_back(ui::kKeyBackspace);
  for (auto k : typed("list.txt")) keys.push_back(k);
  keys.push_back(ui::kKeyEnter);
  con->pushKeys(keys);
  ASSERT_EQ(keys::printMacroList(), 0);
  EXPECT_EQ(con->keysQueued(), 0u);
  // The list uses the table, the configured name and the fixture's date of 11/14/2023.
  EXPECT_EQ(readText("list.txt"), keys::macroListText(keys::macroTable, "qx.mac", 11, 14, 2023));
  con->pushKeys({ui::kKeyEsc});
  // Esc at the prompt cancels with -1.
  EXPECT_EQ(keys::printMacroList(), -1);
}

TEST_F(MacroEditorTest, PrintToPrnGoesToThePrinter) {
  // Accepting "PRN" unchanged pipes the list to the command in QX_PRINTER; tee copies it into
  // printed.txt.
  setenv("QX_PRINTER", "tee printed.txt", 1);
  con->pushKeys({ui::kKeyEnter});
  ASSERT_EQ(keys::printMacroList(), 0);
  EXPECT_EQ(readText("printed.txt"), keys::macroListText(keys::macroTable, "qx.mac", 11, 14, 2023));
}

TEST_F(MacroEditorTest, EditorChangesTheTextOfThePressedKeyAndSavesTable) {
  // Alt-E, overwrite the first letter, Enter; a key without a record does nothing; Esc.
  std::vector<ui::KeyCode> keys = {kAltE, 'J', ui::kKeyEnter, 0x2C00, ui::kKeyEsc};
  con->pushKeys(keys);
  ASSERT_EQ(keys::macroEditor(), 0);
  EXPECT_EQ(con->keysQueued(), 0u);
  // Reloading from disk shows the editor saved the table on leaving, not just changed it in
  // memory.
  ASSERT_EQ(keys::loadMacroTable(), 0);
  EXPECT_EQ(keys::keyTextOf(*keys::macroTable.findCode(kAltE)), "Jello^M");
  // The help file name keeps the macro file's base "qx" and gets ".MHF"; only Alt-D's text holds a
  // command, so it has one line.
  EXPECT_EQ(readText("qx.MHF"), "DIALER=Alt-D\n");
  EXPECT_TRUE(fileErrors.empty());
}

TEST_F(MacroEditorTest, ListEditorEditsARecordsText) {
  // Down to Alt-E (after the print item), Enter, overwrite with "bye" and clear the rest.
  std::vector<ui::KeyCode> keys = {ui::kKeyDown, ui::kKeyEnter};
  for (auto k : typed("bye")) keys.push_back(k);
  // "bye" overwrites "hel" of "hello^M", leaving "byelo^M"; four Dels remove "lo^M".
  for (int i = 0; i < 4; ++i) keys.push_back(ui::kKeyDel);
  keys.insert(keys.end(), {ui::kKeyEnter, ui::kKeyEsc});
  con->pushKeys(keys);
  keys::macroListEditor();
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_EQ(keys::keyTextOf(*keys::macroTable.findCode(kAltE)), "bye");
}

TEST_F(MacroEditorTest, SettingsMenuEditsPacingAndOpensTableEditors) {
  // Starting at 0 makes the 50 below show that the edit, not a default, set it.
  config::cfg.files.macroPacing = 0;
  // Pacing: Down, Enter, "50", Enter. Output table: Down x3, Enter, then Esc in the editor.
  std::vector<ui::KeyCode> keys = {ui::kKeyDown, ui::kKeyEnter};
  for (auto k : typed("50")) keys.push_back(k);
  keys.insert(keys.end(), {ui::kKeyEnter, ui::kKeyDown, ui::kKeyDown, ui::kKeyDown, ui::kKeyEnter,
                           ui::kKeyEsc, ui::kKeyEsc});
  con->pushKeys(keys);
  keys::macroSettingsMenu();
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_EQ(config::cfg.files.macroPacing, 50);
  // No QX.XLT existed, so a 1024-byte file means the output table editor ran and saved both
  // tables.
  EXPECT_EQ(readText("QX.XLT").size(), 1024u);  // the editor wrote its table back
}

// --- The screens, pinned --------------------------------------------------------------------

// The Macros menu with the pacing edited, and the macro list with a macro opened for editing.
TEST_F(MacroEditorTest, SettingsMenuAndMacroListScreens) {
  qxtest::ScreenPin pin;
  std::vector<ui::KeyCode> keys = {ui::kKeyDown, ui::kKeyEnter};
  for (auto k : typed("7")) keys.push_back(k);
  // The pacing becomes 7; two Downs then move the menu cursor before Esc leaves, so the pinned
  // screens show that state.
  keys.insert(keys.end(), {ui::kKeyEnter, ui::kKeyDown, ui::kKeyDown, ui::kKeyEsc});
  pin.press(keys);
  keys::macroSettingsMenu();
  // Two Downs past the print item reach the second record, Alt-Q; 'x' is typed into it and Enter
  // accepts it.
  keys = {ui::kKeyDown, ui::kKeyDown, ui::kKeyEnter, 'x', ui::kKeyEnter, ui::kKeyUp, ui::kKeyEsc};
  pin.press(keys);
  keys::macroListEditor();
  EXPECT_TRUE(pin.matches("keys/screens/macro_settings"));
}
