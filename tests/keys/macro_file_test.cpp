/*
 * Tests the macro file: its format of 103-byte records back to back, loading with its limits and
 * checks, the built-in fallback, key list parsing, the key set text table and the help file beside
 * the macro file. KeysTest runs each test in a fresh directory with default settings, so the macro
 * file is QX.MAC there unless a test sets another name. File failures go to the fixture's hooks,
 * so a failed save shows in fileErrors rather than ending the run. The plain TEST cases need no
 * fixture because they parse text or read tables in memory.
 */
#include <gtest/gtest.h>

#include <set>

#include "keys/keylist.h"
#include "keys/keysets.h"
#include "keys_fixture.h"

using keys::KeyListEntry;
using keys::macroTable;
using keys::makeKeyRecord;
using keystest::KeysTest;
using keystest::recordBytes;

namespace {

// Reads the KEYLIST kept in the source tree; a missing file yields an empty string, which the
// shipped-list test then rejects.
std::string shippedKeyList() {
  std::ifstream in(std::string(QX_TEST_SOURCE_DIR) + "/../data/KEYLIST", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(KeysTest, SavedMacroFileIsTheRecordsBackToBackAndLoadsBack) {
  macroTable.add(makeKeyRecord("Alt-D", "{DIALER}", 0x2000));
  macroTable.add(makeKeyRecord("Up", "\x1B[A", 0x4800));
  // An 80-character text fills the 81-byte text field, leaving one NUL.
  macroTable.add(makeKeyRecord("F12", std::string(80, 'x'), 0x8600));
  ASSERT_EQ(keys::saveMacroTable(), 0);

  const std::string expected = recordBytes("Alt-D", "{DIALER}", 0x2000) +
                               recordBytes("Up", "\x1B[A", 0x4800) +
                               recordBytes("F12", std::string(80, 'x'), 0x8600);
  EXPECT_EQ(readText("QX.MAC"), expected);

  macroTable.clear();
  ASSERT_EQ(keys::loadMacroTable(), 0);
  ASSERT_EQ(macroTable.size(), 3u);
  EXPECT_EQ(macroTable.encode(), expected);
  // findCode returns a pointer into the table itself, so it is compared by address.
  EXPECT_EQ(macroTable.findCode(0x8600), &macroTable[2]);
  // Names are matched without regard to case here, unlike keyCodeOf below.
  EXPECT_EQ(macroTable.findName("alt-d"), &macroTable[0]);
  EXPECT_EQ(macroTable.findCode(0x1234), nullptr);
  EXPECT_TRUE(fileErrors.empty());
}

TEST_F(KeysTest, LoadFindsTheFileWithoutRegardToCaseUpTo150Records) {
  std::string bytes;
  // Exactly 150 records, the limit, so loading must take them all.
  for (int i = 0; i < 150; ++i) bytes += recordBytes("K" + std::to_string(i), "", 0x100 + i);
  // A lower-case name, while the configured name is QX.MAC, so only a lookup that ignores case
  // finds it.
  writeText("qx.mac", bytes);

  ASSERT_EQ(keys::loadMacroTable(), 0);
  EXPECT_FALSE(keys::usingBuiltInKeys());
  EXPECT_TRUE(keys::loadNotices().empty());
  EXPECT_EQ(macroTable.size(), keys::kMaxKeyRecords);
  EXPECT_EQ(keys::keyNameText(macroTable[149]), "K149");
  EXPECT_FALSE(exists("QX.MAC"));  // the existing file was used, none created
}

TEST_F(KeysTest, MacroFileNotReadableWholeIsKeptAndTheBuiltInKeysServe) {
  std::string full;
  // 151 well-formed records, one past the limit, so only the count is wrong.
  for (int i = 0; i < 151; ++i) full += recordBytes("K" + std::to_string(i), "", 0x100 + i);
  std::string garbage(3 * 103, '\0');
  // A fixed seed gives the same 309 bytes on every run, so a failing case repeats.
  std::uint32_t seed = 99;
  for (char& c : garbage) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  const std::string good = recordBytes("Alt-D", "{DIALER}", 0x2000);
  struct Case {
    const char* name;
    std::string bytes;
    const char* fault;
  } cases[] = {
      {"empty", "", "is empty"},
      {"cut", good + good.substr(0, 50), "is 153 bytes long, not a whole number of key records"},
      {"too many", full, "holds more than 150 key records"},
      {"garbage", garbage, "has a damaged key record (number 1)"},
      {"text without its NUL", good + std::string(101, 'A') + std::string("\x00\x20", 2),
       "has a damaged key record (number 2)"},
      {"name with a control character", good + recordBytes("Alt\x1b", "{EXIT}", 0x2D00),
       "has a damaged key record (number 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText("QX.MAC", c.bytes);
    macroTable.clear();
    // A bad file is not a load error: the return is still 0 and the built-in keys are loaded
    // instead.
    ASSERT_EQ(keys::loadMacroTable(), 0);
    EXPECT_TRUE(keys::usingBuiltInKeys());
    ASSERT_EQ(keys::loadNotices().size(), 1u);
    EXPECT_NE(keys::loadNotices()[0].find(std::string("QX.MAC ") + c.fault +
                                          ": it is left as it is and the built-in keys are used"),
              std::string::npos)
        << keys::loadNotices()[0];
    // The user can always leave, and reach the other commands.
    const keys::KeyRecord* exitKey = macroTable.findCode(0x2D00);
    ASSERT_NE(exitKey, nullptr);
    EXPECT_EQ(keys::keyTextOf(*exitKey), "{EXIT}");
    EXPECT_EQ(keys::keyNameText(*exitKey), "Alt-X");
    // Saving at the end of the run leaves the user's file as it was.
    EXPECT_EQ(keys::saveMacroTable(), 0);
    EXPECT_EQ(keys::writeHelpFile(), 0);
    EXPECT_TRUE(readText("QX.MAC") == c.bytes);
    EXPECT_FALSE(exists("QX.MHF"));
  }
  EXPECT_TRUE(fileErrors.empty());
}

TEST_F(KeysTest, BuiltInKeysNeedNoKeyList) {
  // Wherever the data files are, an empty KEYLIST here is found first.
  writeText("KEYLIST", "\n\n");
  keys::MacroTable t = keys::builtInMacroTable();
  EXPECT_EQ(t.size(), keys::builtInKeyList().size());
  ASSERT_NE(t.findName("Alt-X"), nullptr);
  EXPECT_EQ(keys::keyTextOf(*t.findName("Alt-X")), "{EXIT}");
  EXPECT_EQ(keys::keyTextOf(*t.findName("Ctrl-Home")), "{HELPSCREEN}");
  EXPECT_EQ(keys::builtInKeyList(),
            keys::parseKeyList(readText(std::string(QX_TEST_SOURCE_DIR) + "/../data/KEYLIST")));
}

TEST_F(KeysTest, SaveIntoAMissingDirectoryIsAMacroFileError) {
  std::snprintf(config::cfg.files.macroFile, sizeof config::cfg.files.macroFile, "none/QX.MAC");
  macroTable.add(makeKeyRecord("Alt-D", "{DIALER}", 0x2000));
  // The directory in the path does not exist, so the save fails with -1 and the hook is told
  // "macro".
  EXPECT_EQ(keys::saveMacroTable(), -1);
  EXPECT_EQ(fileErrors, std::vector<std::string>{"macro"});
}

TEST(KeyList, ParsesNamesAndHexCodesAndSkipsMalformedLines) {
  struct Case {
    const char* line;
    bool taken;
    KeyListEntry entry;
  } cases[] = {
      {"Alt-X 2D00", true, {"Alt-X", 0x2D00}},
      {"F12 8600", true, {"F12", 0x8600}},
      {"ctrl-home 7700", true, {"ctrl-home", 0x7700}},
      {"Esc 11b", true, {"Esc", 0x011B}},
      {"  Tab\t0x0f09  trailing words", true, {"Tab", 0x0F09}},
      {"Alt-X 2D00\r", true, {"Alt-X", 0x2D00}},
      {"NineteenCharacters9 1", true, {"NineteenCharacters9", 1}},
      {"TwentyCharactersLong 1", false, {}},
      {"", false, {}},
      {"   ", false, {}},
      {"Lonely", false, {}},
      {"Alt-Y zz00", false, {}},
      {"Alt-Y 12345", false, {}},
      {"Alt-Y -1", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = keys::parseKeyList(c.line);
    if (c.taken) {
      ASSERT_EQ(parsed.size(), 1u);
      EXPECT_EQ(parsed[0], c.entry);
    } else {
      EXPECT_TRUE(parsed.empty());
    }
  }
  // Malformed lines in between leave the others in order.
  auto list = keys::parseKeyList("F1 3b00\nbroken\nF2 3c00\n\nF3 3d00");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2], (KeyListEntry{"F3", 0x3D00}));
}

TEST_F(KeysTest, KeyNamesAndCodesComeFromTheFirstMatchingKeyListLine) {
  // Two lines share code 0x8600; the name lookup must return the first.
  writeText("KEYLIST", "Alt-D 2000\nF12 8600\nOther-F12 8600\n");
  EXPECT_EQ(keys::keyNameOf(0x8600), "F12");
  EXPECT_EQ(keys::keyNameOf(0x2000), "Alt-D");
  // A code with no line gives an empty name.
  EXPECT_EQ(keys::keyNameOf(0x4800), "");
  // A later line's name still maps to its code; only the reverse lookup takes the first line.
  EXPECT_EQ(keys::keyCodeOf("Other-F12"), 0x8600);
  EXPECT_EQ(keys::keyCodeOf("alt-d"), 0);  // names are matched exactly
}

TEST(KeyList, ShippedListNamesEveryKeysetKeyOnceWithinTheTable) {
  auto list = keys::parseKeyList(shippedKeyList());
  ASSERT_FALSE(list.empty());
  // The shipped list must fit the 150-record limit of the macro file.
  EXPECT_LE(list.size(), keys::kMaxKeyRecords);
  std::set<keys::KeyCode> codes;
  std::set<std::string> names;
  for (const auto& e : list) {
    EXPECT_TRUE(codes.insert(e.code).second) << "code listed twice: " << std::hex << e.code;
    EXPECT_TRUE(names.insert(e.name).second) << "name listed twice: " << e.name;
  }
  // Every code from 1 to 0xFFFF is tried in every key set, so any key with key set text but no
  // KEYLIST line would be left out of a created macro file.
  for (unsigned code = 1; code <= 0xFFFF; ++code)
    for (int k = 0; k < keys::kKeysetCount; ++k)
      if (!keys::keysetText(static_cast<keys::KeyCode>(code), k).empty()) {
        EXPECT_TRUE(codes.count(static_cast<keys::KeyCode>(code)))
            << "keyset key missing: " << std::hex << code;
      }
  // Names as the keys arrive from the keyboard.
  std::map<std::string, keys::KeyCode> byName;
  for (const auto& e : list) byName[e.name] = e.code;
  EXPECT_EQ(byName["Alt-Q"], 0x1000);
  EXPECT_EQ(byName["Alt-M"], 0x3200);
  EXPECT_EQ(byName["Alt-0"], 0x8100);
  EXPECT_EQ(byName["Ctrl-C"], 0x2E03);
  EXPECT_EQ(byName["Ctrl-PgUp"], 0x8400);
  EXPECT_EQ(byName["Shift-F1"], 0x5400);
  EXPECT_EQ(byName["Ctrl-F10"], 0x6700);
  EXPECT_EQ(byName["Alt-F12"], 0x8C00);
}

TEST(Keysets, TextsOfTheKeysetTable) {
  EXPECT_EQ(keys::keysetText(0x4800, keys::kKeysetQuixmere), "\x1B[A");
  EXPECT_EQ(keys::keysetText(0x5300, keys::kKeysetBoyan), "\x7F");
  EXPECT_EQ(keys::keysetText(0x2100, keys::kKeysetTelix), "{FILE MANAGER}");
  // A key the key set defines no text for gives an empty string.
  EXPECT_EQ(keys::keysetText(0x1000, keys::kKeysetQuixmere), "");
  EXPECT_EQ(keys::keysetText(0x3600, keys::kKeysetBoyan), "{HELPSCREEN}");
  // Key set numbers outside the table give an empty string instead of failing.
  EXPECT_EQ(keys::keysetText(0x2000, 5), "");
  EXPECT_EQ(keys::keysetText(0x2000, -1), "");
}

TEST_F(KeysTest, HelpFileListsEachCommandKeyInTableOrder) {
  macroTable.add(makeKeyRecord("Alt-D", "{DIALER}", 0x2000));
  macroTable.add(makeKeyRecord("Up", "\x1B[A", 0x4800));
  // A command later in the text is still found.
  macroTable.add(makeKeyRecord("Alt-Q", "ATZ^M{DIALER}", 0x1000));
  // Only the first brace pair is taken, so {EXIT} gets no line.
  macroTable.add(makeKeyRecord("Alt-R", "{DOS:DIR /P} then {EXIT}", 0x1300));
  // An opening brace without a closing one gives no line; the empty text gives none either.
  macroTable.add(makeKeyRecord("Alt-W", "only { opens", 0x1100));
  macroTable.add(makeKeyRecord("Alt-E", "", 0x1200));
  // Empty braces give a line with an empty command.
  macroTable.add(makeKeyRecord("Alt-T", "{}", 0x1400));
  std::snprintf(config::cfg.files.macroFile, sizeof config::cfg.files.macroFile, "My.Mac");
  ASSERT_EQ(keys::writeHelpFile(), 0);
  // Lines are in table order, and a command on two keys gets two lines.
  EXPECT_EQ(readText("My.MHF"),
            "DIALER=Alt-D\n"
            "DIALER=Alt-Q\n"
            "DOS:DIR /P=Alt-R\n"
            "=Alt-T\n");

  EXPECT_EQ(keys::helpKeyLabel("DIALER"), "Alt-D");
  EXPECT_EQ(keys::helpKeyLabel("DOS:DIR /P"), "Alt-R");
  // A command with no line in the help file gives "<Undefined!>".
  EXPECT_EQ(keys::helpKeyLabel("EXIT"), "<Undefined!>");
  // Rewriting the file with a lower-case command changes the answer, so helpKeyLabel reads the
  // file on disk and matches commands without regard to case.
  writeText("My.MHF", "helpscreen=Ctrl-Home\n");
  EXPECT_EQ(keys::helpKeyLabel("HELPSCREEN"), "Ctrl-Home");
  std::filesystem::remove("My.MHF");
  EXPECT_EQ(keys::helpKeyLabel("HELPSCREEN"), "<Undefined!>");
}

TEST_F(KeysTest, HelpFileSitsBesideTheMacroFile) {
  struct Case {
    const char* macroFile;
    const char* helpFile;
  } cases[] = {
      {"QX.MAC", "QX.MHF"},
      {"keys", "keys.MHF"},
      {"sub.d/QX", "sub.d/QX.MHF"},
      {"sub.d/my.keys.mac", "sub.d/my.keys.MHF"},
  };
  for (const Case& c : cases) {
    std::snprintf(config::cfg.files.macroFile, sizeof config::cfg.files.macroFile, "%s",
                  c.macroFile);
    EXPECT_EQ(keys::helpFilePath(), c.helpFile) << c.macroFile;
  }
  writeText("qx.mhf", "");  // an existing help file is found without regard to case
  std::snprintf(config::cfg.files.macroFile, sizeof config::cfg.files.macroFile, "QX.MAC");
  EXPECT_EQ(keys::helpFilePath(), "qx.mhf");
}
