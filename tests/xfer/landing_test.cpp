// Where received files land: the names qx reads as its own, the two renaming rules, the files an
// outside program left in its staging folder, and C-Kermit's confinement settings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_links.h"
#include "xfer/external.h"
#include "xfer/landing.h"

using namespace xfertest;

namespace {

TEST(OwnFileNames, FixedNamesPatternsAndConfiguredNamesInAnyCase) {
  xfer::setConfiguredOwnNames({"/home/u/BBS.FON", "macros/MY.MAC"});
  const std::pair<const char*, bool> cases[] = {
      {"QX.CFG", true},       {"qx.cfg", true},   {"Qx.Mac", true},      {"QX.MHF", true},
      {"keylist", true},      {"QX.XLT", true},   {"QX.MDM", true},      {"vt102.emu", true},
      {"SEAMLESS.CFG", true}, {"QX.DEF", true},   {"EVIL.EXT", true},    {"evil.ext", true},
      {"logon.CMD", true},    {"a.rexx", true},   {"bbs.fon", true},     {"my.mac", true},
      {"notes.txt", false},   {"EXT", false},     {"QX.CFG.bak", false}, {"KEYLIST2", false},
      {"QX.M1", false},       {"EVIL.E1", false}, {"", false},
  };
  for (const auto& [name, own] : cases) EXPECT_EQ(xfer::isOwnFileName(name), own) << name;
  xfer::setConfiguredOwnNames({});
  EXPECT_FALSE(xfer::isOwnFileName("bbs.fon"));
}

TEST(LandingName, FreeTakenOwnAndExhausted) {
  TempDir d;
  writeFile(d.file("FILE.TXT"), "old");
  writeFile(d.file("FILE.T1"), "old");
  const auto pattern = xfer::patternRule("%f.%1e%n");
  struct Case {
    const char* name;
    std::string lands;
    bool own, taken;
  };
  const Case cases[] = {
      {"new.bin", "new.bin", false, false},  {"FILE.TXT", "FILE.T2", false, true},
      {"EVIL.EXT", "EVIL.E1", true, false},  {"QX.MAC", "QX.M1", true, false},
      {"KEYLIST", "KEYLIST.1", true, false},
  };
  for (const Case& c : cases) {
    const xfer::Landing l = xfer::landingName(d.path, c.name, pattern);
    EXPECT_EQ(l.name, c.lands) << c.name;
    EXPECT_EQ(l.ownName, c.own) << c.name;
    EXPECT_EQ(l.taken, c.taken) << c.name;
  }
  // A pattern that never changes gives no name; so does one that only gives qx's own names.
  EXPECT_EQ(xfer::landingName(d.path, "FILE.TXT", xfer::patternRule("%w")).name, "");
  EXPECT_EQ(xfer::landingName(d.path, "A.EXT", xfer::patternRule("%w.EXT")).name, "");
  // A link or a directory takes a name as a file does.
  ASSERT_EQ(symlink("/etc/passwd", d.file("link").c_str()), 0);
  EXPECT_EQ(xfer::landingName(d.path, "link", pattern).name, "link.1");
}

TEST(LandingName, YmodemDigitRuleEndsAfterNine) {
  TempDir d;
  const auto rule = xfer::lastDigitRule();
  writeFile(d.file("file.txt"), "");
  writeFile(d.file("file.tx0"), "");
  EXPECT_EQ(xfer::landingName(d.path, "file.txt", rule).name, "file.tx1");
  EXPECT_EQ(xfer::landingName(d.path, "evil.ext", rule).name, "evil.ex0");
  for (char c = '1'; c <= '9'; ++c) writeFile(d.file(std::string("file.tx") + c), "");
  EXPECT_EQ(xfer::landingName(d.path, "file.txt", rule).name, "");
}

TEST(LandingName, CreateNeverReplacesOrFollowsALink) {
  TempDir d, elsewhere;
  writeFile(d.file("there"), "old");
  EXPECT_LT(xfer::createLanded(d.path, "there"), 0);
  EXPECT_EQ(readWhole(d.file("there")), "old");
  ASSERT_EQ(symlink(elsewhere.file("target").c_str(), d.file("link").c_str()), 0);
  EXPECT_LT(xfer::createLanded(d.path, "link"), 0);
  EXPECT_FALSE(fileExists(elsewhere.file("target")));
  const int fd = xfer::createLanded(d.path, "new");
  EXPECT_GE(fd, 0);
  close(fd);
}

// What a protocol program may leave in its staging folder: files at any depth, names of qx's
// own, a name that exists, a link out of the folder. Files land flat, renamed where they must;
// the link is neither followed nor kept; the staging folder goes.
TEST(StagedFiles, LandFlatRenamedAndTheFolderGoes) {
  TempDir d, elsewhere;
  writeFile(d.file("report.txt"), "the user's report");
  writeFile(elsewhere.file("secret"), "secret");
  const std::string staging = xfer::makeStagingFolder(d.path);
  ASSERT_FALSE(staging.empty());
  struct stat st;
  ASSERT_EQ(stat(staging.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::filesystem::create_directories(staging + "/a/b");
  writeFile(staging + "/a/b/deep.bin", "deep");
  writeFile(staging + "/QX.CFG", "cfg");
  writeFile(staging + "/report.txt", "remote report");
  writeFile(staging + "/plain", "plain");
  ASSERT_EQ(symlink(elsewhere.file("secret").c_str(), (staging + "/link").c_str()), 0);
  const auto landed = xfer::landStagedFiles(staging, d.path, "%f.%1e%n");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& f : landed) got.emplace_back(f.received, f.landedAs);
  const std::vector<std::pair<std::string, std::string>> want = {{"QX.CFG", "QX.C1"},
                                                                 {"deep.bin", "deep.bin"},
                                                                 {"plain", "plain"},
                                                                 {"report.txt", "report.t1"}};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(fileExists(staging));
  EXPECT_FALSE(fileExists(d.file("QX.CFG")));
  EXPECT_FALSE(fileExists(d.file("link")));
  EXPECT_EQ(readWhole(elsewhere.file("secret")), "secret");
  EXPECT_EQ(readWhole(d.file("report.txt")), "the user's report");
  EXPECT_EQ(readWhole(d.file("report.t1")), "remote report");
  EXPECT_EQ(readWhole(d.file("deep.bin")), "deep");
}

TEST(KermitConfinement, ReceivingSendingAndServing) {
  EXPECT_TRUE(xfer::isKermitProgram("/usr/bin/kermit -l %3 -r"));
  EXPECT_TRUE(xfer::isKermitProgram("'/opt/my dir/CKERMIT.EXE' -x"));
  EXPECT_FALSE(xfer::isKermitProgram("/usr/bin/rz -q"));
  auto has = [](const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
  };
  // Receiving: paths dropped, collisions renamed, in the staging folder; a server there has it
  // as its root.
  const std::string r = xfer::kermitConfinement("kermit -l %3 -q -r", "/dev/pts/7", "/d/s", "/u");
  EXPECT_EQ(r.rfind("set line /dev/pts/7\n", 0), 0u) << "the line is opened before the root";
  for (const char* line : {"set receive pathnames off", "set file collision rename", "disable host",
                           "disable delete", "cd {/d/s}"})
    EXPECT_TRUE(has(r, line)) << line;
  const std::string server = xfer::kermitConfinement("kermit -l %3 -x", "/dev/pts/7", "/d/s", "/u");
  EXPECT_TRUE(has(server, "set root {/d/s}"));
  EXPECT_TRUE(has(server, "disable cd"));
  // Sending named files: no root (the files may be anywhere), no refusal of files.
  const std::string s = xfer::kermitConfinement("kermit -l %3 -q -s %2", "/dev/pts/7", "", "/u");
  EXPECT_EQ(s.find("set root"), std::string::npos);
  EXPECT_FALSE(has(s, "disable send"));
  // The server and the prompt in a send command: the upload directory only, no files taken.
  for (const char* cmd : {"kermit -l %3 -q -x", "kermit -l %3"}) {
    const std::string x = xfer::kermitConfinement(cmd, "/dev/pts/7", "", "/u");
    EXPECT_TRUE(has(x, "set root {/u}")) << cmd;
    EXPECT_TRUE(has(x, "disable send")) << cmd;
  }
}

}  // namespace
