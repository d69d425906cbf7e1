/*
 * Tests the start-up step that, when no macro file exists, shows a key set pick list, builds one
 * macro record per KEYLIST line using the chosen key set's texts, writes the macro and help files
 * and loads the table from the new file. The fixture copies the shipped KEYLIST into the temporary
 * directory and keeps its text for building expected bytes. Each test queues its keys on the
 * console before calling keys::createMacroFile. It then checks the file bytes, the loaded table,
 * the help file, the screen or the recorded exit code.
 */
#include <gtest/gtest.h>

#include "keys/keylist.h"
#include "keys/keysets.h"
#include "keys_fixture.h"
#include "support/screen_pin.h"
#include "ui/keyboard.h"

using keys::macroTable;
using keystest::KeysTest;

namespace {

class CreateMacroFileTest : public KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    // createMacroFile reads KEYLIST from the current directory, which the base fixture has set to
    // a fresh temporary one, so the shipped list is copied in; an unreadable source gives an empty
    // string.
    std::ifstream in(std::string(QX_TEST_SOURCE_DIR) + "/../data/KEYLIST", std::ios::binary);
    keyList = std::string(std::istreambuf_iterator<char>(in), {});
    writeText("KEYLIST", keyList);
  }

  // Picks keyset k in the pick list (after an Esc, which must not end it) and creates the file.
  void createWithKeyset(int k) {
    // Keys are consumed in queue order, so the Esc is seen first; k Downs then move from the first
    // entry to entry k, with k = 0 choosing the first key set.
    con->pushKey(ui::kKeyEsc);
    for (int i = 0; i < k; ++i) con->pushKey(ui::kKeyDown);
    con->pushKey(ui::kKeyEnter);
    keys::createMacroFile();
    // A key left over would mean the pick list ended early or the Esc ended it.
    EXPECT_EQ(con->keysQueued(), 0u);
  }

  std::string keyList;
};

}  // namespace

// Each pass starts with no QX.MAC, because an existing file is left alone, and with an empty
// table, so what is compared comes only from this run.
TEST_F(CreateMacroFileTest, EachKeysetGivesOneRecordPerKeyListLine) {
  const auto list = keys::parseKeyList(keyList);
  for (int k = 0; k < keys::kKeysetCount; ++k) {
    SCOPED_TRACE(keys::kKeysetNames[k]);
    std::filesystem::remove("QX.MAC");
    macroTable.clear();
    createWithKeyset(k);
    ASSERT_TRUE(exists("QX.MAC"));

    std::string expected;
    // One 103-byte record per parsed line in list order (20 name, 81 text, 2 code bytes); a key
    // the key set has no text for still gets a record with empty text.
    for (const auto& e : list)
      expected += keystest::recordBytes(e.name, std::string(keys::keysetText(e.code, k)), e.code);
    EXPECT_EQ(readText("QX.MAC"), expected);
    EXPECT_EQ(macroTable.encode(), expected);  // and the table was loaded from it
  }
}

TEST_F(CreateMacroFileTest, EmptyKeyListTakesTheBuiltInKeyList) {
  // Neither line parses: "no keys here" has no hex code and blank lines are skipped, so the list
  // is empty and the built-in list takes its place.
  writeText("KEYLIST", "no keys here\n\n");
  createWithKeyset(keys::kKeysetQuixmere);
  // The built-in list must still hold the code shown in the shipped KEYLIST tests as Alt-X, bound
  // to {EXIT}.
  ASSERT_NE(macroTable.findCode(0x2D00), nullptr);
  EXPECT_EQ(keys::keyTextOf(*macroTable.findCode(0x2D00)), "{EXIT}");
  EXPECT_EQ(macroTable.size(), keys::builtInKeyList().size());
  EXPECT_EQ(keys::loadNotices(),
            std::vector<std::string>{"KEYLIST holds no key: the built-in key list is used"});
}

TEST_F(CreateMacroFileTest, OwnKeysetPutsTheCommandMenuOnCtrlHome) {
  createWithKeyset(keys::kKeysetQuixmere);
  // 0x7700 is named Ctrl-Home by the key list; its record must exist before it is dereferenced
  // below.
  const keys::KeyRecord* r = macroTable.findCode(0x7700);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(keys::keyNameText(*r), "Ctrl-Home");
  EXPECT_EQ(keys::keyTextOf(*r), "{HELPSCREEN}");
  // helpKeyLabel reads the help file written beside the macro file, so this also checks that file
  // was written.
  EXPECT_EQ(keys::helpKeyLabel("HELPSCREEN"), "Ctrl-Home");
  // The question and the pick list were shown on the console.
  std::string screen;
  // Console rows are 1-based; rows() is 25 because the fixture sets screenRows.
  for (int y = 1; y <= con->rows(); ++y) screen += con->rowText(y) + "\n";
  EXPECT_NE(screen.find("  Choose the key set you wish to emulate:"), std::string::npos);
  EXPECT_NE(screen.find(" Quixmere"), std::string::npos);
  EXPECT_NE(screen.find(" Boyan"), std::string::npos);
}

TEST_F(CreateMacroFileTest, TelixKeysetAndItsHelpFile) {
  createWithKeyset(keys::kKeysetTelix);
  // findName is dereferenced directly, so these names must be in the shipped KEYLIST.
  EXPECT_EQ(keys::keyTextOf(*macroTable.findName("Alt-R")), "{RECEIVE FILES}");
  EXPECT_EQ(keys::keyTextOf(*macroTable.findName("Ctrl-2")), "{PRINTER}");
  const std::string help = readText("QX.MHF");
  EXPECT_NE(help.find("RECEIVE FILES=Alt-R\n"), std::string::npos);
  EXPECT_NE(help.find("PRINTER=Ctrl-2\n"), std::string::npos);
  EXPECT_EQ(help.find("\x1B"), std::string::npos);  // cursor-key texts carry no command
}

TEST_F(CreateMacroFileTest, PickListShowsOneHelpLinePerEntry) {
  // Two Downs from the first entry land on the third, whose help line names the Qmodem key set.
  con->pushKeys({ui::kKeyDown, ui::kKeyDown, ui::kKeyEnter});
  keys::createMacroFile();
  std::string expected = "ARROWS=move \xB1 ENTER=Use Qmodem key set";
  // The help text is padded with spaces to 79 columns, and column 80 holds the same separator byte
  // used inside the line.
  expected.resize(79, ' ');
  EXPECT_EQ(con->rowText(25), expected + "\xB1");
}

// The key set pick list as drawn, Esc refused, a choice made.
TEST_F(CreateMacroFileTest, PickListScreens) {
  qxtest::ScreenPin pin;
  // Down, a refused Esc, Down and Enter choose the third key set, so the pinned screens include
  // the list after an Esc.
  pin.press({ui::kKeyDown, ui::kKeyEsc, ui::kKeyDown, ui::kKeyEnter});
  keys::createMacroFile();
  EXPECT_TRUE(pin.matches("keys/screens/keyset_pick_list"));
}

TEST_F(CreateMacroFileTest, AnExistingMacroFileIsLeftAlone) {
  // No keys are queued: an existing file must be kept without showing the pick list, and no help
  // file is written.
  writeText("QX.MAC", "x");
  keys::createMacroFile();
  EXPECT_EQ(readText("QX.MAC"), "x");
  EXPECT_FALSE(exists("QX.MHF"));
}

TEST_F(CreateMacroFileTest, AMacroFileThatCannotBeCreatedEndsTheRunWithCode1) {
  // The configured path lies in a directory that does not exist, so opening it for writing fails.
  std::snprintf(config::cfg.files.macroFile, sizeof config::cfg.files.macroFile, "none/QX.MAC");
  keys::createMacroFile();
  // The fixture's exit hook records the code instead of ending the test process.
  EXPECT_EQ(exitCodes, std::vector<int>{1});
  EXPECT_NE(con->rowText(1).find("Sorry: Could not open none/QX.MAC macro file for writing."),
            std::string::npos)
      << con->rowText(1);
}

TEST_F(CreateMacroFileTest, KeyListBeyond150LinesIsCut) {
  std::string big;
  // Each line is a name and a number that the key list reads as hex, so all 200 lines parse.
  for (int i = 0; i < 200; ++i)
    big += "K" + std::to_string(i) + " " + std::to_string(1000 + i) + "\n";
  writeText("KEYLIST", big);
  // Enter picks the first key set.
  con->pushKey(ui::kKeyEnter);
  keys::createMacroFile();
  // Only the first 150 lines become records: 150 × 103 = 15450 bytes.
  EXPECT_EQ(readText("QX.MAC").size(), 150u * 103u);
}
