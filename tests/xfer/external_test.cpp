// External protocol programs: command-line expansion and quoting, where program files are
// found, the Linux names of the DOS programs, definition files and the rows they give.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "platform/clock.h"
#include "support/globals.h"
#include "test_links.h"
#include "xfer/definitions.h"
#include "xfer/external.h"
#include "xfer/protocols.h"

using namespace xfertest;
using config::fieldText;

namespace {

TEST(ExpandProtocolCommand, PlaceholdersAndQuoting) {
  platform::FakeClock clock;
  platform::setClock(&clock);
  struct Case {
    std::string command;
    std::vector<std::string> files;
    bool quote;
    std::string want;
  };
  const Case cases[] = {
      {"@ASCII %2", {"/dl/LOG.TXT"}, false, "@ASCII /dl/LOG.TXT"},
      {"@ASCII %2", {"/dl/my log.txt"}, false, "@ASCII /dl/my log.txt"},
      {"/usr/bin/kermit -l %3 -s %2",
       {"A.ZIP"},
       true,
       "/usr/bin/kermit -l '/dev/pts/5' -s 'A.ZIP'"},
      {"x %0 %1 %2", {"a b", "c"}, true, "x '3' '38400' 'a b' 'c'"},
      {"x %2", {"it's $(rm -rf ~); `id` \"q\""}, true, "x 'it'\\''s $(rm -rf ~); `id` \"q\"'"},
      // Other '%' sequences stay.
      {"x %4 %% %a 100% %", {"f"}, true, "x %4 %% %a 100% %"},
      {"P%0 S%1 R %2\\", {"dir"}, false, "P3 S38400 R dir\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xfer::expandProtocolCommand(c.command, c.files, 3, 38400, "/dev/pts/5", c.quote),
              c.want)
        << c.command;
  // Each %1 also pauses a second.
  const auto before = clock.elapsed();
  xfer::expandProtocolCommand("%1 %1 %0", {}, 1, 2400, "", true);
  EXPECT_EQ(clock.elapsed() - before, platform::Millis(2000));
  platform::setClock(nullptr);
}

TEST(LinuxProgramName, LowerCaseWithoutExtension) {
  EXPECT_EQ(xfer::linuxProgramName("ckermit.exe"), "kermit");
  EXPECT_EQ(xfer::linuxProgramName("ckoker32.exe"), "kermit");
  EXPECT_EQ(xfer::linuxProgramName("JMODEM.COM"), "jmodem");
  EXPECT_EQ(xfer::linuxProgramName("m2zmodem.exe"), "m2zmodem");
  // A name that is already its Linux name has no other; lynx is a web browser on Linux.
  EXPECT_EQ(xfer::linuxProgramName("sz"), "");
  EXPECT_EQ(xfer::linuxProgramName("lynx.exe"), "");
}

// Runs in a fresh current directory with a PATH of its own.
struct ProgramDirs : ::testing::Test {
  qxtest::ProgramGlobals globals_;
  TempDir dir, bin;
  std::string oldCwd, oldPath;

  void SetUp() override {
    char buf[4096];
    oldCwd = getcwd(buf, sizeof buf);
    oldPath = getenv("PATH");
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    setenv("PATH", bin.path.c_str(), 1);  // no program of the machine is found
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    setenv("PATH", oldPath.c_str(), 1);
  }
  static void program(const std::string& path) {
    writeFile(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
  }
};

TEST_F(ProgramDirs, FindProtocolProgramLooksInItsOrder) {
  program(bin.file("tool"));
  EXPECT_EQ(xfer::findProtocolProgram("tool"), bin.file("tool"));
  mkdir("protocol", 0755);
  program("protocol/tool");
  EXPECT_EQ(xfer::findProtocolProgram("tool"), "./protocol/tool");
  // In the current directory: a path the shell runs, not a name it looks up in PATH.
  program("tool");
  EXPECT_EQ(xfer::findProtocolProgram("tool"), "./tool");
  EXPECT_EQ(xfer::findProtocolProgram(dir.file("tool")), dir.file("tool"));
  EXPECT_EQ(xfer::findProtocolProgram("no-such-program"), "");
  // A DOS name is also looked for under its Linux name.
  program(bin.file("jmodem"));
  EXPECT_EQ(xfer::findProgramFile("JMODEM.COM"), bin.file("jmodem"));
  // The helpers that come with qx are found among its data files.
  EXPECT_NE(xfer::findProtocolProgram("qx-lrzsz"), "");
}

TEST_F(ProgramDirs, DefinitionFilesGiveRowsForProgramsThatAreFound) {
  program(bin.file("myproto"));
  writeFile("MINE.EXT",
            "My protocol with a long name\r\nmyproto\r\nm\r\n0\r\n -s %2\r\n -r %2\r\n\x16go\r\n");
  writeFile("prompt.ext", "Asks\nmyproto\nq\n1\n -s " + std::string(70, 'x') + "\n -r\n\n");
  writeFile("GONE.EXT", "Gone\nnot-there\ng\n0\n -s\n -r\n\n");
  writeFile("SHORT.EXT", "Only a name\n");
  // Files that came with the installation give their rows without being asked about.
  const xfer::DefinitionSources installed{{"."}, {"."}, "QX.DEF"};
  config::ProtocolDef table[20] = {};
  xfer::addExternalRows(table, installed);
  std::vector<std::string> names;
  for (const auto& r : table)
    if (r.name[0]) names.emplace_back(fieldText(r.name));
  // Nothing for the missing program or the short file; names and commands cut to their fields.
  EXPECT_EQ(names, (std::vector<std::string>{"My protocol with a l", "Asks"}));
  const config::ProtocolDef& mine = table[0];
  EXPECT_EQ(mine.hotkey, 'm');
  EXPECT_EQ(mine.promptFilename, 0);
  EXPECT_EQ(fieldText(mine.sendCmd1), bin.file("myproto") + "  -s %2");
  EXPECT_EQ(fieldText(mine.receiveCmd1), bin.file("myproto") + "  -r %2");
  EXPECT_EQ(fieldText(mine.autoReceive), "\x16go");
  EXPECT_EQ(xfer::protocolKind(fieldText(mine.sendCmd1)), xfer::ProtocolKind::kExternal);
  EXPECT_EQ(table[1].promptFilename, 1);
  EXPECT_EQ(fieldText(table[1].sendCmd1).size(), 60u);
  // A second start-up adds nothing.
  xfer::addExternalRows(table, installed);
  EXPECT_EQ(table[2].name[0], '\0');
}

TEST_F(ProgramDirs, KermitFoundUnderItsLinuxNameGivesTheKermitRows) {
  program(bin.file("kermit"));
  config::ProtocolDef table[20] = {};
  xfer::addProgramRows(table);
  ASSERT_EQ(fieldText(table[0].name), "CKermit");
  EXPECT_EQ(fieldText(table[0].sendCmd1), bin.file("kermit") + " -l %3 -q -s %2");
  EXPECT_EQ(fieldText(table[0].receiveCmd1), bin.file("kermit") + " -l %3 -q -r");
  EXPECT_EQ(fieldText(table[1].name), "CKermit Prompt");
  EXPECT_EQ(fieldText(table[2].name), "CKermit Server");
  EXPECT_EQ(table[3].name[0], '\0');
}

}  // namespace
