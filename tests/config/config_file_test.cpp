// QX.CFG on disk: files are built here byte by byte at the documented offsets, so that the
// loader and the saver are checked against the file layout, not against the record struct.
#include "config/config.h"
#include "support/globals.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using config::cfg;
using config::ConfigRecord;
using config::fieldText;
using config::SaveStatus;

namespace {

// Where each block starts in the file.
constexpr std::size_t kColours = 11, kScreen = 177, kPort = 191, kFiles = 369, kModem = 1652,
                      kProtocols = 2779, kFileSize = 9359;
constexpr std::size_t kMagic = kModem + 610, kModemInit = kModem + 615;

// A QX.CFG image under construction.
struct Image {
  std::string bytes = std::string(kFileSize, '\0');

  // Every byte from a fixed pseudo-random sequence, so that misplaced blocks show.
  void scramble(std::uint32_t seed) {
    for (char& c : bytes) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 16);
    }
  }
  // A sound file: the first-run values, with the areas that carry no checked value (block 1,
  // the reserved bytes, the fields only carried along) from a pseudo-random sequence so that
  // misplaced blocks show.
  static Image sound(std::uint32_t seed) {
    Image img;
    ConfigRecord d;
    config::setDefaults(d);
    std::memcpy(img.bytes.data(), &d, kFileSize);
    Image noise;
    noise.scramble(seed);
    auto keep = [&](std::size_t at, std::size_t n) {
      img.bytes.replace(at, n, noise.bytes, at, n);
    };
    keep(0, 11);              // screenInfo
    keep(kColours + 20, 14);  // reserved colours
    keep(kColours + 38, 128);
    keep(kPort + 2, 2);     // networkType
    keep(kPort + 16, 32);   // portAddress, portIrq
    keep(kFiles + 742, 2);  // biosVideo
    keep(kFiles + 750, 2);  // reserved
    keep(kFiles + 760, 2);
    keep(kFiles + 841, 442);
    return img;
  }
  void put16(std::size_t at, std::int16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  void put32(std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  // Text plus its NUL; what follows keeps its bytes.
  void putText(std::size_t at, std::string_view text) {
    bytes.replace(at, text.size(), text);
    bytes[at + text.size()] = '\0';
  }
  void write(const std::string& name, std::size_t length = kFileSize) const {
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
  }
};

std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int16_t get16(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) |
                                   (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

std::string getText(const std::string& b, std::size_t at) {
  return std::string(b.c_str() + at);
}

std::vector<std::string> listDir() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test runs in a fresh directory with the program-wide state put back after.
class ConfigFile : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;  // first: set up before, put back after the rest
  void SetUp() override {
    oldDir_ = fs::current_path();
    char tmpl[] = "/tmp/qxcfgXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(oldDir_);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  fs::path oldDir_, dir_;
};

TEST_F(ConfigFile, LoadThenSaveIsByteExact) {
  Image img = Image::sound(7);
  img.put16(kScreen + 0, 43);    // screenRows
  img.put32(kPort + 4, 115200);  // speed
  img.put16(kPort + 0, 9);       // port
  img.putText(kPort + 50, "bbs.example.org:23");
  img.putText(kFiles + 183, "/home/u/dl");  // downloadDir
  img.put16(kFiles + 783, 33);              // dialPacing
  img.putText(kMagic, "QX31");
  img.putText(kModemInit, "AT&F&C1&D2^M");
  img.putText(kProtocols + 19 * 329 + 268, "sz %s");  // last slot, sendCmd2
  img.write("QX.CFG");

  int loaded = 0;
  ASSERT_EQ(config::loadConfig(&loaded), 0);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(cfg.screen.screenRows, 43);
  EXPECT_EQ(cfg.port.speed, 115200);
  EXPECT_EQ(cfg.port.port, 9);
  EXPECT_EQ(fieldText(cfg.port.pipeName), "bbs.example.org:23");
  EXPECT_EQ(fieldText(cfg.files.downloadDir), "/home/u/dl");
  EXPECT_EQ(cfg.files.dialPacing, 33);
  EXPECT_EQ(fieldText(cfg.modem.modemInit), "AT&F&C1&D2^M");
  EXPECT_EQ(fieldText(cfg.protocols[19].sendCmd2), "sz %s");

  int saved = 0;
  ASSERT_EQ(config::saveConfig(&saved), 0);
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(slurp("QX.CFG") == img.bytes) << "saved file differs from the loaded one";
  EXPECT_EQ(listDir(), std::vector<std::string>{"QX.CFG"});
}

TEST_F(ConfigFile, OlderLayoutTakesInitStringFromLegacyField) {
  struct Case {
    const char* magic;
    const char* legacy;
  } cases[] = {
      {"", "ATZ&F^M"},
      {"qx31", "AT S0=0^M"},  // the marker is case-sensitive
      {"QX30", ""},           // an empty legacy string empties modemInit too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("magic '") + c.magic + "' legacy '" + c.legacy + "'");
    Image img = Image::sound(11);
    img.putText(kModem + 0, c.legacy);
    img.putText(kMagic, c.magic);
    img.putText(kModemInit, "SHOULD BE REPLACED");
    img.write("QX.CFG");

    ASSERT_EQ(config::loadConfig(), 0);
    EXPECT_EQ(fieldText(cfg.modem.configMagic), "QX31");
    EXPECT_EQ(fieldText(cfg.modem.modemInit), c.legacy);
    // Nothing is written back by loading.
    EXPECT_TRUE(slurp("QX.CFG") == img.bytes);

    ASSERT_EQ(config::saveConfig(), 0);
    Image expect = img;
    expect.bytes.replace(kMagic, 5, std::string("QX31\0", 5));
    expect.bytes.replace(kModemInit, 512, std::string(512, '\0'));
    expect.bytes.replace(kModemInit, std::strlen(c.legacy), c.legacy);
    EXPECT_TRUE(slurp("QX.CFG") == expect.bytes);
  }
}

TEST_F(ConfigFile, ShortFileTakesFirstRunValuesForWhatItLacks) {
  Image img = Image::sound(23);
  img.putText(kFiles + 0, "vi");  // editor, the first field of block 5
  img.put16(kColours + 0, 14);    // termFg
  img.putText(kModemInit, "ATX4^M");
  img.putText(kProtocols + 1, "nothing");
  ConfigRecord defaults;
  config::setDefaults(defaults);
  // Memory's values before the load never show through: the first-run ones do.
  auto dirty = [] { std::memset(&cfg, 0x33, sizeof cfg); };

  // The file ends after block 6: block 7 holds free slots.
  dirty();
  img.write("QX.CFG", kProtocols);
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(fieldText(cfg.files.editor), "vi");
  EXPECT_EQ(fieldText(cfg.modem.modemInit), "ATX4^M");
  EXPECT_EQ(std::memcmp(cfg.protocols, defaults.protocols, sizeof cfg.protocols), 0);
  ASSERT_EQ(config::loadNotices().size(), 1u);
  EXPECT_EQ(config::loadNotices()[0],
            "QX.CFG is 2779 bytes long instead of 9359: the settings it lacks take their "
            "first-run values");

  // The file ends right after `editor`: the rest of block 5 and the modem strings are the
  // first-run ones, the colours the file's.
  dirty();
  img.write("QX.CFG", kFiles + 61);
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(fieldText(cfg.files.editor), "vi");
  EXPECT_EQ(cfg.colours.termFg, 14);
  EXPECT_EQ(fieldText(cfg.files.phoneFile), "QXFON");
  EXPECT_EQ(std::memcmp(&cfg.modem, &defaults.modem, sizeof cfg.modem), 0);

  // A field cut in the middle takes its default whole, never half of each.
  dirty();
  img.write("QX.CFG", kModemInit + 2);
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(fieldText(cfg.modem.modemInit), "ATZ^M");
  EXPECT_EQ(fieldText(cfg.modem.configMagic), "QX31");
  dirty();
  img.put32(kPort + 4, 0x00012C00);  // 76800
  img.write("QX.CFG", kPort + 6);
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(cfg.port.speed, 2400);

  // An empty file: every setting is the first-run one, nothing black on black.
  dirty();
  img.write("QX.CFG", 0);
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(std::memcmp(&cfg, &defaults, sizeof cfg), 0);
  EXPECT_EQ(config::loadNotices().size(), 1u);
}

TEST_F(ConfigFile, FieldsOutOfRangeAreResetWithOneNotice) {
  ConfigRecord defaults;
  config::setDefaults(defaults);
  Image img = Image::sound(31);
  img.put16(kColours + 0, 16);                                // termFg
  img.put16(kColours + 8, -1);                                // menuBg
  img.put16(kColours + 36, 300);                              // statusBg
  img.put16(kPort + 0, 10);                                   // port
  img.put32(kPort + 4, -9600);                                // speed
  img.put16(kFiles + 427, 5);                                 // emulation
  img.put16(kFiles + 429, 2);                                 // usageLog
  img.put16(kFiles + 752, -1);                                // doorway
  img.putText(kFiles + 183, "dl\x1b[31m");                    // downloadDir
  img.putText(kFiles + 431, "a\nb.log");                      // logFile
  img.bytes.replace(kFiles + 492, 61, std::string(61, 'C'));  // captureFile without its NUL
  // Sound values at the edges of their ranges stay.
  img.put16(kColours + 2, 15);  // termBg
  img.put16(kFiles + 736, 1);   // echo
  img.put16(kFiles + 825, 0);   // zResumeDownloads
  img.putText(kFiles + 305, "my macros.mac");
  img.write("QX.CFG");

  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(
      config::loadNotices(),
      std::vector<std::string>{"QX.CFG: 11 settings were out of range and reset to the default"});
  EXPECT_EQ(cfg.colours.termFg, defaults.colours.termFg);
  EXPECT_EQ(cfg.colours.menuBg, defaults.colours.menuBg);
  EXPECT_EQ(cfg.colours.statusBg, defaults.colours.statusBg);
  EXPECT_EQ(cfg.port.port, 1);
  EXPECT_EQ(cfg.port.speed, 2400);
  EXPECT_EQ(cfg.files.emulation, 1);
  EXPECT_EQ(cfg.files.usageLog, 0);
  EXPECT_EQ(cfg.files.doorway, 0);
  EXPECT_EQ(fieldText(cfg.files.downloadDir), "");
  EXPECT_EQ(fieldText(cfg.files.logFile), "QXUSE.LOG");
  EXPECT_EQ(fieldText(cfg.files.captureFile), "CAPTURE.FIL");
  EXPECT_EQ(cfg.colours.termBg, 15);
  EXPECT_EQ(cfg.files.echo, 1);
  EXPECT_EQ(cfg.files.zResumeDownloads, 0);
  EXPECT_EQ(fieldText(cfg.files.macroFile), "my macros.mac");

  // One field: the singular.
  img = Image::sound(31);
  img.put16(kPort + 0, 0);
  img.write("QX.CFG");
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(
      config::loadNotices(),
      std::vector<std::string>{"QX.CFG: 1 setting was out of range and reset to the default"});
  // A sound file: nothing to say.
  Image::sound(31).write("QX.CFG");
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_TRUE(config::loadNotices().empty());
}

TEST_F(ConfigFile, RandomBytesLoadAsSoundSettings) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    Image img;
    img.scramble(seed);
    img.putText(kMagic, "QX31");
    img.write("QX.CFG");
    ASSERT_EQ(config::loadConfig(), 0);
    // Nothing left out of range: no doorway mode by chance, no file name with control bytes.
    ConfigRecord copy = cfg;
    EXPECT_EQ(config::validateConfig(copy), 0);
    EXPECT_TRUE(cfg.files.doorway == 0 || cfg.files.doorway == 1);
    for (const char* name : {cfg.files.logFile, cfg.files.captureFile, cfg.files.downloadDir})
      for (const char* c = name; *c; ++c) EXPECT_GE(static_cast<unsigned char>(*c), 0x20);
  }
}

TEST_F(ConfigFile, LongerFileIsReadAndKeptAsItIs) {
  Image img = Image::sound(41);
  img.put32(kPort + 4, 57600);
  const std::string extra("written by a later version\0\x01\x02", 29);
  std::string file = img.bytes + extra;
  std::ofstream("QX.CFG", std::ios::binary)
      .write(file.data(), static_cast<std::streamsize>(file.size()));

  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(cfg.port.speed, 57600);
  EXPECT_EQ(config::loadNotices(),
            std::vector<std::string>{
                "QX.CFG is 29 bytes longer than a configuration: they are kept as they are"});
  ASSERT_EQ(config::saveConfig(), 0);
  const std::string saved = slurp("QX.CFG");
  ASSERT_EQ(saved.size(), file.size());
  for (std::size_t i = 0; i < file.size(); ++i) ASSERT_EQ(saved[i], file[i]) << "offset " << i;
}

TEST_F(ConfigFile, ColourSchemes) {
  // termFg termBg termMsgFg menuFg menuBg menuHiFg menuBorderFg menuBorderBg menuBarFg
  // menuBarBg statusFg statusBg, per scheme.
  const std::int16_t table[4][12] = {
      {7, 0, 15, 15, 7, 14, 15, 7, 14, 3, 0, 3},
      {7, 0, 15, 7, 0, 15, 15, 0, 0, 7, 0, 7},
      {7, 0, 15, 1, 7, 15, 15, 7, 15, 1, 14, 1},
      {7, 0, 15, 14, 2, 10, 12, 2, 15, 5, 12, 0},
  };
  const std::size_t offsets[12] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 34, 36};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("scheme " + std::to_string(n));
    std::memset(&cfg, 0x55, sizeof cfg);
    config::applyColorScheme(n);
    ASSERT_EQ(config::writeConfigFile(), SaveStatus::kOk);
    std::string b = slurp("QX.CFG");
    for (int i = 0; i < 12; ++i) EXPECT_EQ(get16(b, kColours + offsets[i]), table[n - 1][i]) << i;
    // Reserved colour bytes are not touched.
    EXPECT_EQ(static_cast<std::uint8_t>(b[kColours + 20]), 0x55);
    EXPECT_EQ(static_cast<std::uint8_t>(b[kColours + 38]), 0x55);
  }
  config::applyColorScheme(2);
  EXPECT_EQ(cfg.colours.menuBarFg, 0);
  EXPECT_EQ(cfg.colours.menuBarBg, 7);
  for (int n : {0, 5, -1}) {
    const ConfigRecord before = cfg;
    config::applyColorScheme(n);
    EXPECT_EQ(std::memcmp(&cfg, &before, sizeof cfg), 0) << n;
  }
}

TEST_F(ConfigFile, NameIsFoundWithoutRegardToCase) {
  EXPECT_FALSE(config::configFileExists());
  Image img;
  img.putText(kMagic, "QX31");
  img.put32(kPort + 4, 19200);
  img.write("qx.cfg");
  EXPECT_TRUE(config::configFileExists());

  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_EQ(cfg.port.speed, 19200);
  cfg.port.speed = 38400;
  ASSERT_EQ(config::saveConfig(), 0);
  EXPECT_EQ(listDir(), std::vector<std::string>{"qx.cfg"});
  EXPECT_EQ(get16(slurp("qx.cfg"), kPort + 4), static_cast<std::int16_t>(38400));

  // With no file at all, saving creates it under the program's spelling.
  fs::remove("qx.cfg");
  ASSERT_EQ(config::saveConfig(), 0);
  EXPECT_EQ(listDir(), std::vector<std::string>{"QX.CFG"});
  EXPECT_EQ(fs::file_size("QX.CFG"), kFileSize);
}

TEST_F(ConfigFile, SeamlessModeNeitherLoadsNorSaves) {
  Image img;
  img.scramble(5);
  img.write("QX.CFG");
  config::setDefaults(cfg);
  const ConfigRecord before = cfg;
  config::seamlessMode = 1;

  int done = 0;
  EXPECT_EQ(config::loadConfig(&done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(std::memcmp(&cfg, &before, sizeof cfg), 0);

  done = 0;
  EXPECT_EQ(config::saveConfig(&done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(slurp("QX.CFG") == img.bytes);

  fs::remove("QX.CFG");
  EXPECT_EQ(config::saveConfig(), 0);
  EXPECT_TRUE(listDir().empty());
}

TEST_F(ConfigFile, FailedSaveKeepsTheOldFile) {
  config::setDefaults(cfg);

  // QX.CFG is a directory: it cannot be replaced, and exists() does not count it.
  fs::create_directory("QX.CFG");
  EXPECT_FALSE(config::configFileExists());
  EXPECT_EQ(config::writeConfigFile(), SaveStatus::kCannotCreate);
  int done = 0;
  EXPECT_EQ(config::saveConfig(&done), -1);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(config::loadConfig(&done), -1);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(fs::is_directory("QX.CFG"));
  EXPECT_EQ(listDir(), std::vector<std::string>{"QX.CFG"});
  fs::remove("QX.CFG");

  // The disk fills up halfway through (a file size limit stands in for it).
  Image old;
  old.scramble(3);
  old.write("QX.CFG");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveStatus status = config::writeConfigFile();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(status, SaveStatus::kWriteError);
  EXPECT_TRUE(slurp("QX.CFG") == old.bytes);
  EXPECT_EQ(listDir(), std::vector<std::string>{"QX.CFG"});

  // Through the public entry point a write error ends the process with status 1.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        config::saveConfig();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(slurp("QX.CFG") == old.bytes);
}

TEST_F(ConfigFile, ReadOnlyDirectoryKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Image old;
  old.scramble(9);
  old.write("QX.CFG");
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
  config::setDefaults(cfg);
  EXPECT_EQ(config::saveConfig(), -1);
  EXPECT_TRUE(slurp("QX.CFG") == old.bytes);
}

TEST_F(ConfigFile, DefaultsAtTheirOffsets) {
  config::setDefaults(cfg);
  ASSERT_EQ(config::writeConfigFile(), SaveStatus::kOk);
  const std::string b = slurp("QX.CFG");
  ASSERT_EQ(b.size(), kFileSize);

  struct Int16Case {
    std::size_t at;
    std::int16_t value;
  } ints[] = {
      {kScreen + 0, 25},   {kScreen + 2, 1},    {kScreen + 4, 1},    {kScreen + 6, 1},
      {kScreen + 8, 25},   {kScreen + 10, 0},   {kScreen + 12, 1},   {kPort + 0, 1},
      {kPort + 4, 2400},   {kPort + 10, 8},     {kPort + 12, 0},     {kPort + 14, 1},
      {kPort + 16, 0x3F8}, {kPort + 18, 0x2F8}, {kPort + 20, 0x3E8}, {kPort + 22, 0x2E8},
      {kPort + 24, 0},     {kPort + 32, 4},     {kPort + 34, 3},     {kPort + 36, 4},
      {kPort + 38, 3},     {kPort + 46, 4},     {kPort + 48, 1},     {kFiles + 427, 1},
      {kFiles + 429, 0},   {kFiles + 744, 1},   {kFiles + 746, 45},  {kFiles + 748, 5},
      {kFiles + 754, 1},   {kFiles + 756, 1},   {kFiles + 775, 1},   {kFiles + 779, 1},
      {kFiles + 783, 40},  {kFiles + 785, 1},   {kFiles + 789, 1},   {kFiles + 791, 1},
      {kFiles + 793, 1},   {kFiles + 795, 1},   {kFiles + 823, 0},   {kFiles + 825, 2},
      {kFiles + 827, 20},  {kFiles + 829, 25},  {kFiles + 831, 1},   {kFiles + 833, 0},
      {kFiles + 839, 1},   {kColours + 18, 3},  {kColours + 36, 3},
  };
  for (const Int16Case& c : ints) EXPECT_EQ(get16(b, c.at), c.value) << "offset " << c.at;

  struct TextCase {
    std::size_t at;
    const char* text;
  } texts[] = {
      {kPort + 50, ""},
      {kFiles + 0, "E"},
      {kFiles + 61, "QXFON"},
      {kFiles + 122, ""},
      {kFiles + 305, "QX.MAC"},
      {kFiles + 366, "QX.XLT"},
      {kFiles + 431, "QXUSE.LOG"},
      {kFiles + 492, "CAPTURE.FIL"},
      {kFiles + 553, "SCROLL.SAV"},
      {kFiles + 614, "PHONE.SAV"},
      {kFiles + 675, "DUMP.SCR"},
      {kFiles + 762, ">"},
      {kFiles + 797, "%f.%1e%n"},
      {kModem + 0, ""},
      {kModem + 61, "ATDT"},
      {kModem + 122, "^M"},
      {kModem + 183, "^~^~+++^~^~^~ATH0^M"},
      {kModem + 244, "CONNECT"},
      {kModem + 305, "BUSY"},
      {kModem + 366, "NO DIAL TONE"},
      {kModem + 427, "VOICE"},
      {kModem + 488, "NO CARRIER"},
      {kModem + 549, "ERROR"},
      {kMagic, "QX31"},
      {kModemInit, "ATZ^M"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(getText(b, c.at), c.text) << "offset " << c.at;

  // Every protocol slot is free and asks for a file name; nothing else is set in block 7.
  for (int slot = 0; slot < 20; ++slot) {
    std::string rec = b.substr(kProtocols + slot * 329, 329);
    EXPECT_EQ(get16(rec, 22), 1) << slot;
    rec[22] = '\0';
    EXPECT_EQ(rec, std::string(329, '\0')) << slot;
  }
  // The reserved tail of block 5 is zero.
  EXPECT_EQ(b.substr(kFiles + 841, 442), std::string(442, '\0'));
}

}  // namespace
