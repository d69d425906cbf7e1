/*
 * Runs keys::commandMenu against a recording console with queued key presses, then checks the
 * command string it returns, the frames it drew, the macro table and the help file QX.MHF it
 * rewrites. The menu takes each command's key label from QX.MHF, not from the table (removing the
 * file leaves every label Undefined), so standardTable, which writes that file, must run before
 * run(). Recorded frames pile up across runs in one test, which is why lastMenu takes the final
 * frame and the new-key cases clear them between runs.
 */
#include "keys/command_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "keys/keysets.h"
#include "keys_fixture.h"
#include "record/capture.h"
#include "ui/keyboard.h"
#include "ui/toolkit.h"

using keys::macroTable;
using keystest::attrAt;
using keystest::KeysTest;
using keystest::rowOf;

namespace {

const std::string kMenuHelp =
    "\xB1 Commands \xB1 <N>ewkey \xB1 <K>eyset \xB1 <Arrows> move \xB1 <ENTER> select \xB1 "
    "<ESC> exit \xB1";
const std::string kNewKeyHelp =
    "\xB1 Press new key combination for this function                     \xB1 <ESC> exit \xB1";

// These codes match the KEYLIST lines written in SetUp, so each code is shown under the same name
// the table record uses.
constexpr keys::KeyCode kAltD = 0x2000, kAltQ = 0x1000, kAltX = 0x2D00, kAltE = 0x1200;

class CommandMenuTest : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    writeText("KEYLIST", "Alt-D 2000\nAlt-Q 1000\nAlt-X 2D00\nAlt-E 1200\nCtrl-Home 7700\n");
    auto& f = config::cfg.files;
    // Fixed switch values give known ON/OFF text in the switch rows: only echo and the status line
    // are on here, plus Printer from the capture below.
    f.usageLog = 0, f.echo = 1, f.scrollBack = 0, f.xonXoff = 0, f.doorway = 0;
    f.lineFeeds = 0, f.bsIsDel = 0;
    config::cfg.screen.statusLine = 1;
    config::cfg.screen.extendedRows = 0;
    // Printer capture on (to a string): the Printer switch shows ON.
    record::capture().startPrinter(std::make_unique<record::StringOutput>(&printed));
  }
  // The capture writes into the member string printed, so it is stopped before the fixture is torn
  // down.
  void TearDown() override {
    record::capture().stopPrinter();
    KeysTest::TearDown();
  }

  // The table of the tests: DIALER on Alt-D, EXIT on Alt-X, a macro on Alt-E, Alt-Q free.
  void standardTable() {
    // Alt-Q gets an empty text, which is what makes it a free key for the new-key tests, and Alt-E
    // holds a macro rather than a braced command.
    macroTable.add(keys::makeKeyRecord("Alt-D", "{DIALER}", kAltD));
    macroTable.add(keys::makeKeyRecord("Alt-Q", "", kAltQ));
    macroTable.add(keys::makeKeyRecord("Alt-X", "{EXIT}", kAltX));
    macroTable.add(keys::makeKeyRecord("Alt-E", "hello^M", kAltE));
    macroTable.add(keys::makeKeyRecord("Ctrl-Home", "{HELPSCREEN}", 0x7700));
    // ASSERT_EQ inside a helper only returns from the helper, so the calling test still runs on
    // after a failed write.
    ASSERT_EQ(keys::writeHelpFile(), 0);
  }

  std::string run(std::vector<keys::KeyCode> keysToPress) {
    con->pushKeys(keysToPress);
    std::string result = keys::commandMenu();
    // The menu must consume every queued key, so a key left over after it exits fails the run.
    EXPECT_EQ(con->keysQueued(), 0u);
    return result;
  }

  // The static empty frame gives a valid reference when nothing was drawn.
  const platform::ConsoleFrame& lastMenu() {
    static const platform::ConsoleFrame none;
    return recorder->frames.empty() ? none : recorder->frames.back();
  }

  // The new-key prompt replaces the help row only for a while, so every recorded frame is
  // searched, not just the last one.
  bool anyFrameShows(int row, const std::string& text) {
    for (const auto& f : recorder->frames)
      if (rowOf(f, row) == text) return true;
    return false;
  }

  // Only codes added by standardTable are passed here.
  std::string text(keys::KeyCode code) { return keys::keyTextOf(*macroTable.findCode(code)); }

  std::string printed;  // what printer capture got
};

}  // namespace

TEST_F(CommandMenuTest, ShowsCommandsWithTheirKeysAndSwitchesAndGivesTheChosenCommand) {
  standardTable();
  // A distinct letter on each row makes the final check prove that the menu put back exactly what
  // it covered.
  for (int y = 1; y <= 25; ++y) con->writeAt(1, y, std::string(80, 'a' + y), 0x17);
  const platform::ConsoleFrame before = con->snapshot();

  // The selection moves from index 0 (Phone book) right to 8, then down to 9, Port setup, on row 6
  // of the middle column.
  EXPECT_EQ(run({ui::kKeyRight, ui::kKeyDown, ui::kKeyEnter}), "PORTCONFIG");

  const auto& m = lastMenu();
  ASSERT_FALSE(recorder->frames.empty());
  EXPECT_EQ(rowOf(m, 2), std::string(34, ' ') + "Command Menu" + std::string(34, ' '));
  EXPECT_EQ(rowOf(m, 5),
            " Alt-D     Phone book      "
            " Undefined Configuration   "
            " Undefined Send files     ");
  EXPECT_EQ(rowOf(m, 12),
            " Alt-X     Exit            "
            " Undefined Learn script    "
            " Undefined View file      ");
  EXPECT_EQ(rowOf(m, 10).substr(54), " Undefined                ");  // the empty entry
  // The switch rows start at 16, with the right switch column beginning at column 41.
  EXPECT_EQ(rowOf(m, 16),
            "    Undefined  Log            OFF      "
            "  "
            "    Undefined  Doorway        OFF      ");
  EXPECT_EQ(rowOf(m, 17).substr(0, 39), "    Undefined  Printer        ON       ");
  EXPECT_EQ(rowOf(m, 18).substr(0, 39), "    Undefined  Echo           ON       ");
  EXPECT_EQ(rowOf(m, 17).substr(41), "    Undefined  Status Line    ON       ");
  EXPECT_EQ(rowOf(m, 20).substr(41), "    Undefined  Backspace=DEL  OFF      ");
  EXPECT_EQ(rowOf(m, 25), kMenuHelp);

  const auto& c = config::cfg.colours;
  const std::uint8_t bar = ui::MakeAttr(c.menuBarFg, c.menuBarBg);
  // Columns 28 and 53 both carry the bar colour, so the highlight spans the whole entry.
  EXPECT_EQ(attrAt(m, 28, 6), bar);  // Port setup, selected
  EXPECT_EQ(attrAt(m, 53, 6), bar);
  EXPECT_EQ(attrAt(m, 2, 5), ui::MakeAttr(c.menuHiFg, c.menuBg));  // a key label
  EXPECT_EQ(attrAt(m, 13, 5), ui::MakeAttr(c.menuFg, c.menuBg));   // a name
  EXPECT_EQ(attrAt(m, 28, 5), ui::MakeAttr(c.menuHiFg, c.menuBg));

  // What the menu covered is back.
  EXPECT_EQ(con->snapshot().cells, before.cells);
}

TEST_F(CommandMenuTest, ArrowsFollowTheColumnsAndJumpBetweenCommandsAndSwitches) {
  struct Case {
    int from;
    keys::KeyCode key;
    int to;
  } cases[] = {
      {0, ui::kKeyUp, 0},      {8, ui::kKeyUp, 7},      {24, ui::kKeyUp, 7},
      {29, ui::kKeyUp, 23},    {25, ui::kKeyUp, 24},    {7, ui::kKeyDown, 24},
      {23, ui::kKeyDown, 29},  {15, ui::kKeyDown, 16},  {28, ui::kKeyDown, 29},
      {33, ui::kKeyDown, 33},  {3, ui::kKeyLeft, 3},    {11, ui::kKeyLeft, 3},
      {10, ui::kKeyRight, 18}, {19, ui::kKeyRight, 19}, {26, ui::kKeyRight, 31},
      {31, ui::kKeyRight, 31}, {31, ui::kKeyLeft, 26},  {24, ui::kKeyLeft, 24},
      {5, ui::kKeyEnter, 5},
  };
  // commandMenuMove maps an index and a key to a new index without drawing. Commands 0-7, 8-15 and
  // 16-23 fill three columns of rows 5-12, and switches 24-28 and 29-33 form two more columns. At
  // the bottom of a column Down goes on to the next column's top (15 to 16, 28 to 29), 7 drops
  // into the switches at 24, and 23 goes to 29.
  for (const Case& c : cases)
    EXPECT_EQ(keys::commandMenuMove(c.from, c.key), c.to) << c.from << " key " << std::hex << c.key;

  // Driven through the menu: down the first column into the switches and back up.
  standardTable();
  std::vector<keys::KeyCode> path(8, ui::kKeyDown);  // 0 -> 7 -> 24
  path.push_back(ui::kKeyRight);                     // 29
  path.push_back(ui::kKeyUp);                        // 23
  path.push_back(ui::kKeyEnter);
  EXPECT_EQ(run(path), "VIEW FILE");
}

TEST_F(CommandMenuTest, EscAndOtherKeysLeaveWithoutACommand) {
  standardTable();
  EXPECT_EQ(run({ui::kKeyDown, ui::kKeyEsc}), "");
  EXPECT_EQ(run({ui::kKeyDown, 0x1E61 /* a */}), "");
  // Keypad Enter selects like Enter; index 0 is Phone book, whose command is DIALER.
  EXPECT_EQ(run({ui::kKeyPadEnter}), "DIALER");
}

TEST_F(CommandMenuTest, NewKeyMovesACommandOnlyToAFreeKey) {
  struct Case {
    const char* what;
    keys::KeyCode pressed;
    bool moves;
  } cases[] = {
      {"a free key", kAltQ, true},
      {"a key with a command", kAltX, false},
      {"a key with a macro", kAltE, false},
      {"a key without a record", 0x4400, false},
      {"Esc, read as a key", ui::kKeyEsc, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh table and frame list, so a move made in one case cannot leak
    // into the next.
    macroTable.clear();
    recorder->frames.clear();
    standardTable();
    const std::string helpBefore = readText("QX.MHF");

    // 'n' on Phone book (Alt-D) opens the prompt, the pressed key answers it, and Esc then leaves
    // the menu; in the Esc case the first Esc is taken as the answer.
    EXPECT_EQ(run({'n', c.pressed, ui::kKeyEsc}), "");
    EXPECT_TRUE(anyFrameShows(25, kNewKeyHelp));
    EXPECT_EQ(rowOf(lastMenu(), 25), kMenuHelp);
    if (c.moves) {
      EXPECT_EQ(text(kAltD), "");
      EXPECT_EQ(text(kAltQ), "{DIALER}");
      // The help file lists only braced commands, so the Alt-E macro never appears in it.
      EXPECT_EQ(readText("QX.MHF"), "DIALER=Alt-Q\nEXIT=Alt-X\nHELPSCREEN=Ctrl-Home\n");
      EXPECT_EQ(rowOf(lastMenu(), 5).substr(0, 27), " Alt-Q     Phone book      ");
    } else {
      EXPECT_EQ(text(kAltD), "{DIALER}");
      EXPECT_EQ(text(kAltQ), "");
      EXPECT_EQ(text(kAltE), "hello^M");
      // When nothing moves, the help file must stay byte for byte as it was.
      EXPECT_EQ(readText("QX.MHF"), helpBefore);
      EXPECT_EQ(rowOf(lastMenu(), 5).substr(0, 27), " Alt-D     Phone book      ");
    }
  }
}

TEST_F(CommandMenuTest, NewKeyOnAnEntryWithoutAKeyChangesNothing) {
  standardTable();
  // Down reaches index 1, which has no key, so pressing N there assigns nothing.
  EXPECT_EQ(run({ui::kKeyDown, 'N', kAltQ, ui::kKeyEsc}), "");  // Clear screen: Undefined
  EXPECT_EQ(text(kAltQ), "");
  EXPECT_EQ(text(kAltD), "{DIALER}");
}

TEST_F(CommandMenuTest, KeysetReplacesEveryTextAndRebuildsTheMenu) {
  standardTable();
  setKeyText(*macroTable.findCode(kAltQ), "my macro");

  // 'k' opens the keyset prompt and 't' picks the Telix set, which every record's text must then
  // equal.
  EXPECT_EQ(run({'k', 't', ui::kKeyEsc}), "");
  for (const auto& r : macroTable)
    EXPECT_EQ(keys::keyTextOf(r), keys::keysetText(r.keyCode, keys::kKeysetTelix))
        << keys::keyNameText(r);
  EXPECT_EQ(readText("QX.MHF"), "DIALER=Alt-D\nDIALER=Alt-Q\nEXIT=Alt-X\nECHO=Alt-E\n");
  // A later help-file line for the same command wins.
  EXPECT_EQ(rowOf(lastMenu(), 5).substr(0, 27), " Alt-Q     Phone book      ");
  // Echo now has a key: row 18, right switch column is Linefeeds, left is Echo.
  EXPECT_EQ(rowOf(lastMenu(), 18).substr(0, 39), "    Alt-E      Echo           ON       ");
  // The rebuilt menu keeps its title centred at offset 34.
  EXPECT_EQ(rowOf(lastMenu(), 2).find("Command Menu"), 34u);
  bool prompted = false;
  for (const auto& f : recorder->frames)
    if (rowOf(f, 25).rfind("\xB1 Select keyset :", 0) == 0) {
      prompted = true;
      EXPECT_EQ(rowOf(f, 25).substr(66), "\xB1 <ESC> exit \xB1");
    }
  EXPECT_TRUE(prompted);
}

TEST_F(CommandMenuTest, OwnKeysetErasesAUserMacroOnAKeyItLeavesFree) {
  standardTable();
  setKeyText(*macroTable.findCode(kAltQ), "my macro");
  // Upper-case letters work like lower-case ones; the set chosen by 'X' has no text on Alt-Q, so
  // the user macro there is erased.
  EXPECT_EQ(run({'K', 'X', ui::kKeyEsc}), "");
  EXPECT_EQ(text(kAltQ), "");
  EXPECT_EQ(text(kAltE), "{CONFIGEMU}");
  EXPECT_EQ(text(0x7700), "{HELPSCREEN}");
}

TEST_F(CommandMenuTest, KeysetPromptIgnoresOtherKeys) {
  standardTable();
  // 'z' leaves the table untouched, and Enter then picks Phone book.
  EXPECT_EQ(run({'k', 'z', ui::kKeyEnter}), "DIALER");  // still in the menu after 'z'
  EXPECT_EQ(text(kAltE), "hello^M");
  EXPECT_EQ(text(kAltD), "{DIALER}");
}

TEST_F(CommandMenuTest, MissingHelpFileLeavesEveryKeyUndefined) {
  standardTable();
  // The file is removed after standardTable wrote it; a missing help file must show Undefined
  // labels without reporting a file error.
  std::filesystem::remove("QX.MHF");
  EXPECT_EQ(run({ui::kKeyEsc}), "");
  EXPECT_EQ(rowOf(lastMenu(), 5).substr(0, 27), " Undefined Phone book      ");
  EXPECT_TRUE(fileErrors.empty());
}
