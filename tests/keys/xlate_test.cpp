#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "keys/xlate.h"
#include "keys/xlate_editor.h"
#include "keys/xlate_file.h"
#include "keys_fixture.h"
#include "ui/keyboard.h"

namespace {

using keystest::rowOf;

class XlateTest : public keystest::KeysTest {
 protected:
  void SetUp() override {
    KeysTest::SetUp();
    keys::setXlateExitHook([this](int code) { exitCodes.push_back(code); });
    savedIn = keys::inputTable;
    savedOut = keys::outputTable;
  }
  void TearDown() override {
    keys::setXlateExitHook({});
    keys::inputTable = savedIn;
    keys::outputTable = savedOut;
    KeysTest::TearDown();
  }
  // The file's bytes for two tables given as changes to the identity.
  static std::string fileWith(std::vector<std::pair<int, int>> in,
                              std::vector<std::pair<int, int>> out) {
    std::string bytes;
    for (auto* changes : {&in, &out}) {
      for (int i = 0; i < 256; ++i) {
        int v = i;
        for (auto [at, value] : *changes)
          if (at == i) v = value;
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
      }
    }
    return bytes;
  }
  static std::vector<ui::KeyCode> typed(const std::string& s) {
    std::vector<ui::KeyCode> out;
    for (char c : s) out.push_back(static_cast<ui::KeyCode>(static_cast<unsigned char>(c)));
    return out;
  }
  keys::XlateTable savedIn, savedOut;
};

}  // namespace

TEST_F(XlateTest, MissingFileIsCreatedWithTwoIdentityTablesAndLoaded) {
  keys::inputTable[65] = 0;
  ASSERT_EQ(keys::loadXlateTables(), 0);
  EXPECT_EQ(readText("QX.XLT"), fileWith({}, {}));
  EXPECT_EQ(readText("QX.XLT").size(), 1024u);
  EXPECT_EQ(keys::inputTable, keys::identityTable());
  EXPECT_EQ(keys::outputTable, keys::identityTable());
}

TEST_F(XlateTest, LoadReadsEachHalfAndSaveRewritesOnlyItsOwn) {
  config::setFieldText(config::cfg.files.xlateFile, "my.xlt");
  writeText("my.xlt", fileWith({{65, 97}, {200, 300}}, {{13, 0}}));
  ASSERT_EQ(keys::loadXlateTables(), 0);
  EXPECT_EQ(keys::inputTable[65], 97);
  EXPECT_EQ(keys::inputTable[200], 300);  // as the editor takes it; only its low byte is used
  EXPECT_EQ(keys::outputTable[13], 0);
  EXPECT_EQ(keys::outputTable[14], 14);

  // Backspace as DEL: the output half changes, the input half stays as it was on disk.
  keys::XlateTable out = keys::outputTable;
  out[8] = 127;
  ASSERT_EQ(keys::saveXlateTable(out, keys::kOutputTable), 0);
  EXPECT_EQ(readText("my.xlt"), fileWith({{65, 97}, {200, 300}}, {{13, 0}, {8, 127}}));
  EXPECT_TRUE(keys::xlateNotices().empty());
}

// A file that is no translation file (random bytes, another file put in its place, one cut
// short or grown) would garble every received byte and every key: it is left as it is, both
// tables are the identity, and start-up is told why.
TEST_F(XlateTest, DamagedFileIsNamedAndTheIdentityIsUsed) {
  std::string random(1024, '\0');
  std::uint32_t seed = 12345;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  const std::string sound = fileWith({{65, 97}}, {{13, 0}});
  const struct {
    const char* what;
    std::string bytes;
    std::string fault;
  } cases[] = {
      {"random", random, "entries outside 0 to 999"},
      {"empty", "", "is empty"},
      {"short", sound.substr(0, 3), "is 3 bytes long instead of 1024"},
      {"long", sound + sound, "is 2048 bytes long instead of 1024"},
      {"one entry of 1000", fileWith({}, {{255, 1000}}), "holds 1 entry outside 0 to 999"},
      {"a negative entry", fileWith({{0, -1}}, {}), "holds 1 entry outside 0 to 999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeText("QX.XLT", c.bytes);
    keys::inputTable[65] = 0;
    ASSERT_EQ(keys::loadXlateTables(), 0);
    EXPECT_EQ(keys::inputTable, keys::identityTable());
    EXPECT_EQ(keys::outputTable, keys::identityTable());
    ASSERT_EQ(keys::xlateNotices().size(), 1u);
    const std::string& notice = keys::xlateNotices()[0];
    EXPECT_NE(notice.find("QX.XLT"), std::string::npos) << notice;
    EXPECT_NE(notice.find(c.fault), std::string::npos) << notice;
    EXPECT_NE(notice.find("identity tables are used"), std::string::npos) << notice;
    EXPECT_EQ(readText("QX.XLT"), c.bytes) << "left as it was";
  }
  // The highest value the editor takes is a table's value.
  writeText("QX.XLT", fileWith({{65, 999}}, {{13, 0}}));
  ASSERT_EQ(keys::loadXlateTables(), 0);
  EXPECT_EQ(keys::inputTable[65], 999);
  EXPECT_TRUE(keys::xlateNotices().empty());

  // Saving one half over a damaged file writes the identity as the other half.
  writeText("QX.XLT", random);
  keys::XlateTable out = keys::identityTable();
  out[8] = 127;
  ASSERT_EQ(keys::saveXlateTable(out, keys::kOutputTable), 0);
  EXPECT_EQ(readText("QX.XLT"), fileWith({}, {{8, 127}}));
}

TEST_F(XlateTest, UncreatableFileEndsTheRunWithCode1) {
  config::setFieldText(config::cfg.files.xlateFile, "no/such/dir/QX.XLT");
  keys::XlateTable t;
  EXPECT_EQ(keys::loadXlateTable(t, keys::kInputTable), -1);
  EXPECT_EQ(exitCodes, std::vector<int>{1});
}

TEST_F(XlateTest, CellTextsInBothViews) {
  const struct {
    int index, value;
    bool chars;
    std::string text;
  } cases[] = {
      {65, 97, false, " 65\x1a 97"},
      {200, 0xFFFF, false, "200\x1a -1"},
      {65, 97, true,
       "  A\x1a"
       "a  "},
      {7, 7, true,
       "BEL\x1a"
       "BEL"},
      {7, 65, true,
       "BEL\x1a"
       "A  "},
      {66, 7, true,
       "  B\x1a"
       "BEL"},
      {0, 0, true, std::string("  \0\x1a\0  ", 7)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keys::xlateCellText(c.index, static_cast<std::uint16_t>(c.value), c.chars), c.text)
        << c.index;
}

TEST_F(XlateTest, EditorChangesAValueAndSavesExactly1024Bytes) {
  // C, entry 65, Enter; the value field starts as "65": two backspaces, 97, Enter; then
  // an entry past the table (refused), an Esc in the value field, and Esc to leave.
  std::vector<ui::KeyCode> keys = {'c'};
  for (auto k : typed("65")) keys.push_back(k);
  keys.insert(keys.end(), {ui::kKeyEnter, ui::kKeyBackspace, ui::kKeyBackspace});
  for (auto k : typed("97")) keys.push_back(k);
  keys.push_back(ui::kKeyEnter);
  keys.push_back('C');
  for (auto k : typed("300")) keys.push_back(k);
  keys.push_back(ui::kKeyEnter);
  keys.push_back('C');
  for (auto k : typed("66")) keys.push_back(k);
  keys.insert(keys.end(), {ui::kKeyEnter, '1', ui::kKeyEsc, ui::kKeyEsc});
  con->pushKeys(keys);
  ASSERT_EQ(keys::xlateEditor(keys::kInputTable), 0);
  EXPECT_EQ(con->keysQueued(), 0u);
  EXPECT_EQ(readText("QX.XLT"), fileWith({{65, 97}}, {}));
}

TEST_F(XlateTest, SwapAndViewShowTheHighHalfInCharacters) {
  auto backend = std::make_unique<keystest::RecordingBackend>("[S]wap", 25);
  auto* frames = backend.get();
  platform::Console screen(std::move(backend));
  platform::setConsole(&screen);
  writeText("QX.XLT", fileWith({}, {{135, 7}}));
  screen.pushKeys({'s', 'V', ui::kKeyEsc});
  ASSERT_EQ(keys::xlateEditor(keys::kOutputTable), 0);
  // Whether some screen showed text at column x (1-based) of row y.
  auto shown = [&](int y, int x, const std::string& text) {
    for (const auto& f : frames->frames)
      if (rowOf(f, y).substr(x - 1, text.size()) == text) return true;
    return false;
  };
  // The window's inside starts at column 2, row 4: entry n at (n div 16) x 9 + 5, n mod 16 + 2.
  EXPECT_TRUE(shown(5, 6, "  0\x1a  0"));  // first the low half in numbers
  EXPECT_TRUE(shown(5, 6,
                    "128\x1a"
                    "128"));
  EXPECT_TRUE(shown(5, 6, "  \x80\x1a\x80  "));
  EXPECT_TRUE(shown(12, 6,
                    "  \x87\x1a"
                    "BEL"));
  EXPECT_TRUE(shown(5, 69, "  \xF0\x1a\xF0  "));
  EXPECT_TRUE(shown(25, 1, keys::xlateHelpLine(true)));
  platform::setConsole(con.get());
}
