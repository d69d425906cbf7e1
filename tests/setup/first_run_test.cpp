// QX.MDM read byte-exactly from files built here at the record layout's offsets, the modem list
// and "Install new modem...", and first-run setup on the in-memory console: what it asks, what it
// writes, and how it ends when QX.MDM or the folder fails it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keys/key_table.h"
#include "menus_fixture.h"
#include "setup/modem_db.h"

namespace menustest {
namespace {

using config::cfg;
using config::fieldText;
using setup::ModemRecord;

std::string image(const std::vector<RawRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += r.bytes();
  return bytes;
}

TEST(ModemDatabase, RecordsAreReadExactly) {
  RawRecord plain = modem("Alpha 2400", 2400, 0, "ATZ^M", "AT&W^M", "Line one\nLine two");
  // Lengths that leave the NUL out: each text still ends after its stored bytes.
  RawRecord noNul = modem("ABC", 38400, 1, "AT&F", "", "");
  for (int i = 0; i < 4; ++i) noNul.setLength(i, static_cast<std::int32_t>(noNul.texts[i].size()));
  // A NUL inside the stored bytes ends the text there; a length of 0 is an empty text.
  RawRecord inner = modem(std::string("AB\0CD\0", 6), 57600, 1, "ATE0^M", "", "");
  inner.setLength(0, 6);
  inner.setLength(3, 0);
  RawRecord last = modem("Last", 115200, 0, "ATZ^M");
  const std::string bytes = image({plain, noNul, inner, last});

  const auto all = setup::parseModemDatabase(bytes);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].speed, 2400);
  EXPECT_EQ(all[0].lockedPort, 0);
  EXPECT_EQ(all[0].name, "Alpha 2400");
  EXPECT_EQ(all[0].init, "ATZ^M");
  EXPECT_EQ(all[0].permanent, "AT&W^M");
  EXPECT_EQ(all[0].info, "Line one\nLine two");
  EXPECT_EQ(all[1].speed, 38400);
  EXPECT_EQ(all[1].lockedPort, 1);
  EXPECT_EQ(all[1].name, "ABC");
  EXPECT_EQ(all[1].init, "AT&F");
  EXPECT_EQ(all[1].permanent, "");
  EXPECT_EQ(all[2].name, "AB");
  EXPECT_EQ(all[2].init, "ATE0^M");
  EXPECT_EQ(all[2].info, "");
  EXPECT_EQ(all[3].name, "Last");
  EXPECT_EQ(all[3].speed, 115200);

  // readModemRecord reads from the start up to record n.
  auto third = setup::readModemRecord(bytes, 3);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->init, "ATE0^M");
  EXPECT_FALSE(setup::readModemRecord(bytes, 5));
  EXPECT_FALSE(setup::readModemRecord(bytes, 0));
  // The encoder writes the same bytes the layout describes.
  EXPECT_EQ(setup::encodeModemRecord(all[0]), plain.bytes().replace(6, 34, 34, '\0'));
}

TEST(ModemDatabase, CutOrAbsurdFilesStopAtTheLastWholeRecord) {
  const RawRecord a = modem("First", 2400, 0, "ATZ^M"), b = modem("Second", 9600, 0, "AT&F^M");
  const std::string good = image({a, b});
  const std::size_t firstSize = a.bytes().size();
  // Cut anywhere: the whole records before the cut, nothing more.
  for (std::size_t cut = 0; cut <= good.size(); ++cut) {
    const auto got = setup::parseModemDatabase(std::string_view(good).substr(0, cut));
    const std::size_t want = cut == good.size() ? 2 : cut >= firstSize ? 1 : 0;
    ASSERT_EQ(got.size(), want) << "cut at " << cut;
  }
  struct Bad {
    const char* what;
    int field;
    std::int32_t length;
  } bads[] = {
      {"negative name length", 0, -1},
      {"huge init length", 1, 0x7FFFFFFF},
      {"lengths past the end", 3, 1000},
      {"the most negative length", 2, INT32_MIN},
  };
  for (const Bad& bad : bads) {
    RawRecord broken = modem("Broken", 2400, 0, "ATZ^M");
    broken.setLength(bad.field, bad.length);
    const auto got = setup::parseModemDatabase(image({a, broken, b}));
    ASSERT_EQ(got.size(), 1u) << bad.what;
    EXPECT_EQ(got[0].name, "First") << bad.what;
  }
}

TEST(ModemDatabase, AtMost398ModemsAreListed) {
  std::vector<RawRecord> many;
  for (int i = 1; i <= 400; ++i) many.push_back(modem("Modem " + std::to_string(i), 2400, 0, "AT"));
  const auto names = setup::modemNames(image(many));
  ASSERT_EQ(names.size(), 398u);
  EXPECT_EQ(names.back(), "Modem 398");
}

TEST(ModemDatabase, TheSuppliedFileIsWholeAndReadsBackByteForByte) {
  std::FILE* f = std::fopen(QX_TEST_SOURCE_DIR "/../data/QX.MDM", "rb");
  ASSERT_NE(f, nullptr);
  std::string bytes;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  const auto all = setup::parseModemDatabase(bytes);
  ASSERT_GE(all.size(), 6u);
  std::string again;
  for (const auto& r : all) {
    again += setup::encodeModemRecord(r);
    EXPECT_LE(r.name.size(), 40u) << r.name;
    EXPECT_GT(r.speed, 0) << r.name;
    EXPECT_FALSE(r.init.empty()) << r.name;
  }
  EXPECT_EQ(again, bytes) << "every record whole, every length counting its NUL";
  EXPECT_EQ(all.front().name, "Generic Hayes compatible modem");
  EXPECT_EQ(all.back().name, "Network modem (built in)");
  EXPECT_EQ(all.back().init, "ATZ^M");
  bool usb = false;
  for (const auto& r : all) usb = usb || r.name.find("ttyACM") != std::string::npos;
  EXPECT_TRUE(usb);
}

// --- The modem list and "Install new modem..." --------------------------------------------

TEST_F(MenusTest, ModemListShowsOtherFirstThenTheRecords) {
  writeModems({modem("Alpha", 2400, 0, "ATZ^M"), modem("Beta", 9600, 0, "AT&F^M")});
  press({Down, Down, Enter});
  EXPECT_EQ(setup::chooseModem(1, 10, 17), 2);
  EXPECT_TRUE(recorder->shown(" Other modem not listed"));
  EXPECT_TRUE(recorder->shown(
      helpLine("\xB1 ESC=exit \xB1 ARROWS=move \xB1 Press ENTER to select a modem")));
  EXPECT_EQ(con->rowText(11).substr(0, 15), "   Modem : Beta");
  for (int y = 12; y <= 18; ++y) EXPECT_EQ(con->rowText(y), std::string(80, ' ')) << y;

  // Esc takes the first modem; without QX.MDM there is no list at all.
  press({Esc});
  EXPECT_EQ(setup::chooseModem(1, 10, 17), 1);
  std::remove(modemFile().c_str());
  EXPECT_EQ(setup::chooseModem(1, 10, 17), -1);
}

TEST_F(MenusTest, InstallingAModemSetsItsStringsAndShowsItsInformation) {
  writeModems({modem("Alpha", 2400, 0, "ATZ^M"),
               modem("Beta 33600", 57600, 1, "AT&F&C1&D2^M", "AT&F&W^M", "Read the manual.")});
  press({Down, Down, Enter, 'x', 'y'});
  setup::installModem();
  EXPECT_TRUE(recorder->shown(" Installing modem..."));
  EXPECT_TRUE(recorder->shown("IMPORTANT INSTALLATION INFORMATION FOR YOUR MODEM:"));
  EXPECT_TRUE(recorder->shown("Read the manual."));
  EXPECT_EQ(cfg.port.speed, 57600);
  EXPECT_EQ(cfg.port.lockedPort, 1);
  EXPECT_EQ(fieldText(cfg.modem.modemInit), "AT&F&C1&D2^M");
  EXPECT_EQ(fieldText(cfg.modem.hangupCmd), "");
  EXPECT_EQ(fieldText(cfg.modem.dialPrefix), "ATDT");
  EXPECT_EQ(fieldText(cfg.modem.failMsg[1]), "NO DIAL TONE");
  EXPECT_EQ(cfg.port.rtsCts, 1);
  EXPECT_STREQ(core::permanentInit, "AT&F&W^M");
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_EQ(ui::FrameDepth(), 0);

  // A record without information shows none.
  recorder->screens.clear();
  press({Down, Enter, 'x'});
  setup::installModem();
  EXPECT_FALSE(recorder->shown("IMPORTANT INSTALLATION INFORMATION"));
  EXPECT_EQ(fieldText(cfg.modem.modemInit), "ATZ^M");
  EXPECT_STREQ(core::permanentInit, "");

  // Esc installs nothing.
  cfg.port.speed = 1200;
  press({Esc, 'x'});
  setup::installModem();
  EXPECT_TRUE(recorder->shown(" No modem installed"));
  EXPECT_EQ(cfg.port.speed, 1200);
}

// A QX.MDM with no modem in it (empty, or not a modem database at all) would leave only "Other
// modem not listed": it is named before the list, and the built-in modems are offered instead.
TEST_F(MenusTest, ADatabaseWithoutModemsIsNamedAndTheBuiltInListOffered) {
  std::string random(3000, '\0');
  std::uint32_t seed = 777;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  const struct {
    const char* what;
    std::string bytes;
    const char* fault;
  } cases[] = {
      {"empty", "", "is empty"},
      {"random", random, "has a damaged record (number 1)"},
      // Lengths that fit but a speed no modem has.
      {"absurd speed", modem("Nonsense", -5, 0, "ATZ^M").bytes(), "(number 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(modemFile(), c.bytes);
    recorder->screens.clear();
    cfg.port.speed = 1200;
    // The notice (a key), the second built-in modem, the closing key.
    press({'k', Down, Down, Enter, 'x'});
    setup::installModem();
    EXPECT_EQ(con->keysQueued(), 0u);
    EXPECT_TRUE(recorder->shown("THE MODEM DATABASE IS DAMAGED:"));
    EXPECT_TRUE(recorder->shown(c.fault));
    EXPECT_TRUE(recorder->shown("built-in modem list is offered"));
    EXPECT_TRUE(recorder->shown(" Generic Hayes compatible modem"));
    EXPECT_EQ(cfg.port.speed, 38400);
    EXPECT_EQ(cfg.port.lockedPort, 1);
    EXPECT_EQ(fieldText(cfg.modem.modemInit), "AT&F&C1&D2^M");
    EXPECT_EQ(readFile(modemFile()), c.bytes) << "left as it was";
  }
  // Sound records before a damaged one are offered; the damage is named for start-up.
  writeFile(modemFile(), modem("Alpha", 2400, 0, "ATZ^M").bytes() + random);
  recorder->screens.clear();
  press({Down, Enter, 'x'});
  setup::installModem();
  EXPECT_FALSE(recorder->shown("Generic Hayes"));
  EXPECT_EQ(fieldText(cfg.modem.modemInit), "ATZ^M");
  EXPECT_NE(setup::modemDatabaseNotice().find("has a damaged record (number 2): the modems before "
                                              "it are offered"),
            std::string::npos)
      << setup::modemDatabaseNotice();
  // A sound file says nothing.
  writeModems({modem("Alpha", 2400, 0, "ATZ^M")});
  recorder->screens.clear();
  press({Esc, 'x'});
  setup::installModem();
  EXPECT_FALSE(recorder->shown("DAMAGED"));
  EXPECT_EQ(setup::modemDatabaseNotice(), "");
  // Without QX.MDM the item does nothing.
  std::remove(modemFile().c_str());
  press({Enter});
  setup::installModem();
  EXPECT_EQ(con->keysQueued(), 1u);
}

TEST(ModemDatabase, TheBuiltInListIsTheSuppliedFile) {
  EXPECT_EQ(setup::modemDatabaseFault(setup::builtInModemDatabase()), "");
  EXPECT_GE(setup::parseModemDatabase(setup::builtInModemDatabase()).size(), 6u);
}

// --- First-run setup -----------------------------------------------------------------------

// The modems of the first-run tests: a locked 38400 bps modem, one with information, and a
// record whose lengths are absurd (never listed).
std::vector<RawRecord> firstRunModems() {
  RawRecord absurd = modem("Absurd", 2400, 0, "ATZ^M");
  absurd.setLength(1, 0x7FFFFFF0);
  return {modem("Fast one", 38400, 0, "AT&F&C1&D2^M", "AT&W^M"),
          modem("Told one", 9600, 0, "ATZ^M", "", "Set switch 3 down."), absurd};
}

TEST_F(MenusTest, FirstRunAsksAndWritesTheConfiguration) {
  writeModems(firstRunModems());
  config::cfg = config::ConfigRecord{};
  // COM1; the 38400 modem; 2400 bps; Moronic Monochrome; the first key set; Load Quixmere.
  press({Left, Enter, Down, Enter, Left, Left, Left, Left, Enter, Right, Enter, Enter, Enter});
  EXPECT_EQ(setup::firstRunSetup(), 0);
  EXPECT_TRUE(exitCodes.empty());
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_TRUE(recorder->shown(" Welcome to 3.0"));
  EXPECT_TRUE(recorder->shown(helpLine("ARROWS=move \xB1 ENTER=select communications port #2")));
  EXPECT_TRUE(recorder->shown(helpLine("ARROWS=move \xB1 ENTER=Set modem speed to 38,400 bps")));
  EXPECT_FALSE(recorder->shown("Absurd"));
  EXPECT_FALSE(recorder->shown("IMPORTANT INFORMATION"));
  EXPECT_TRUE(recorder->shown("  The default configuration has been created"));

  // What was chosen, and the defaults for the rest, in memory and in the file.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "QX.CFG" : "memory");
    if (pass) {
      config::cfg = config::ConfigRecord{};
      ASSERT_EQ(config::loadConfig(), 0);
    }
    EXPECT_EQ(cfg.port.port, 1);
    EXPECT_EQ(cfg.port.speed, 2400);
    EXPECT_EQ(cfg.port.lockedPort, 1) << "a 38400 modem stays locked";
    EXPECT_EQ(fieldText(cfg.modem.modemInit), "AT&F&C1&D2^M");
    EXPECT_EQ(fieldText(cfg.modem.hangupCmd), "^~^~+++^~^~^~ATH0^M");
    EXPECT_EQ(cfg.colours.menuBarFg, 0);
    EXPECT_EQ(cfg.colours.menuBarBg, 7);
    EXPECT_EQ(cfg.port.rtsCts, 1);
    EXPECT_EQ(cfg.port.dataBits, 8);
    EXPECT_EQ(cfg.files.dialPacing, 40);
    EXPECT_EQ(cfg.screen.screenRows, 25);
    EXPECT_EQ(cfg.screenInfo.screenHeight, 25);
    EXPECT_EQ(fieldText(cfg.modem.configMagic), "QX31");
    bool zmodem = false;
    for (const auto& p : cfg.protocols) zmodem = zmodem || fieldText(p.receiveCmd1) == "@ZMODEM";
    EXPECT_TRUE(zmodem) << "the protocol table is built";
  }
  EXPECT_EQ(std::filesystem::file_size(dir() + "/QX.CFG"), config::kConfigFileSize);
  EXPECT_TRUE(std::filesystem::exists(dir() + "/QX.MAC"));
  EXPECT_TRUE(std::filesystem::exists(dir() + "/QX.XLT"));
  EXPECT_GT(keys::macroTable.size(), 0u);
  EXPECT_STREQ(core::permanentInit, "AT&W^M");
}

TEST_F(MenusTest, FirstRunShowsTheModemsInformationAndCanOpenTheMenus) {
  writeModems(firstRunModems());
  // Named Pipe; the modem with information (a key); its speed; Neat-o Neon; the key set; Edit
  // Configuration, then "Save configuration" from the menus.
  press({End, Enter, Down, Down, Enter, 'k', Enter, End, Enter, Enter, Right, Enter, Esc, Enter});
  EXPECT_EQ(setup::firstRunSetup(), 1);
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_TRUE(recorder->shown("IMPORTANT INFORMATION FOR YOUR MODEM:"));
  EXPECT_TRUE(recorder->shown("Set switch 3 down."));
  EXPECT_TRUE(recorder->shown(helpLine("ARROWS=move \xB1 ENTER=Set modem speed to 9600 bps")));
  EXPECT_TRUE(recorder->shown("Modem  Terminal  Keys"));
  EXPECT_EQ(cfg.port.port, 9);
  EXPECT_EQ(fieldText(cfg.port.pipeName), "");
  EXPECT_EQ(cfg.port.speed, 9600);
  EXPECT_EQ(cfg.port.lockedPort, 0);
  EXPECT_EQ(cfg.colours.statusBg, 0);
}

TEST_F(MenusTest, FirstRunNamesARandomDatabaseAndOffersTheBuiltInModems) {
  std::string random(1800, '\x5a');
  for (std::size_t i = 0; i < random.size(); i += 7) random[i] = static_cast<char>(i);
  writeFile(modemFile(), random);
  config::cfg = config::ConfigRecord{};
  // COM2; the notice (a key); the second built-in modem; its speed; the first scheme; the
  // first key set; Load Quixmere.
  press({Enter, 'k', Down, Down, Enter, Enter, Enter, Enter, Enter});
  EXPECT_EQ(setup::firstRunSetup(), 0);
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_TRUE(recorder->shown("THE MODEM DATABASE IS DAMAGED:"));
  EXPECT_TRUE(recorder->shown("Generic 14,400 bps modem"));
  EXPECT_EQ(cfg.port.speed, 38400);
  EXPECT_EQ(fieldText(cfg.modem.modemInit), "AT&F&C1&D2^M");
}

TEST_F(MenusTest, FirstRunWithoutTheDatabaseEndsTheRun) {
  std::remove(modemFile().c_str());
  press({Enter});
  EXPECT_EQ(setup::firstRunSetup(), -1);
  EXPECT_EQ(exitCodes, std::vector<int>{1});
  EXPECT_TRUE(recorder->shown("Unable to find QX.MDM, exiting..."));
  EXPECT_FALSE(std::filesystem::exists(dir() + "/QX.CFG"));
}

TEST_F(MenusTest, FirstRunInAFolderThatCannotBeWrittenEndsTheRun) {
  writeModems(firstRunModems());
  // Nothing can be created in /proc, not even by root.
  std::filesystem::current_path("/proc");
  press({Enter, Enter, Enter, Enter});
  EXPECT_EQ(setup::firstRunSetup(), -1);
  EXPECT_EQ(exitCodes, std::vector<int>{1});
  EXPECT_TRUE(recorder->shown("Sorry: error while opening config file"));
  EXPECT_FALSE(config::configFileExists());
}

}  // namespace
}  // namespace menustest
