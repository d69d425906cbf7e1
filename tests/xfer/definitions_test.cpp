// Definition files and the user's word on them: a definition that was not accepted as it is now
// gives no row and its auto-receive text starts nothing; answers are remembered in QX.DEF until
// the file changes; rows of definitions gone, refused or changed leave the table (and QX.CFG);
// rows typed by hand and the definitions that came with the installation need no answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "core/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/globals.h"
#include "test_links.h"
#include "ui/keyboard.h"
#include "xfer/definitions.h"
#include "xfer/protocols.h"

using namespace xfertest;
using config::fieldText;

namespace {

// A definition file's bytes: name, program, hotkey, prompt flag, send, receive, auto-receive.
std::string definition(const std::string& name, const std::string& program, const std::string& send,
                       const std::string& receive, const std::string& autoReceive,
                       const std::string& eol = "\r\n") {
  return name + eol + program + eol + "E" + eol + "0" + eol + send + eol + receive + eol +
         autoReceive + eol;
}

// The definition the remote side pushes: it runs a shell command on its trigger.
const std::string kEvil =
    definition("Evil", "sh", " -c 'touch pwned'", " -c 'id>/tmp/x'", "QXPWNTRIG");

bool hasRow(const config::ProtocolDef (&table)[20], const std::string& name) {
  for (const auto& r : table)
    if (fieldText(r.name) == name) return true;
  return false;
}

// Runs in a fresh working folder, with an installation folder and a PATH of its own that holds
// a program "sh" (never run here).
struct Definitions : ::testing::Test {
  qxtest::ProgramGlobals globals_;
  TempDir work, installed, bin;
  std::string oldCwd, oldPath;
  xfer::DefinitionSources sources;
  std::vector<std::string> asked;  // the paths the window was shown for
  xfer::DefinitionChoice reply = xfer::DefinitionChoice::kRefuse;
  xfer::AskAboutDefinition ask = [this](const xfer::DefinitionFile& f) {
    asked.push_back(f.path);
    return reply;
  };

  void SetUp() override {
    char buf[4096];
    oldCwd = getcwd(buf, sizeof buf);
    oldPath = getenv("PATH");
    ASSERT_EQ(chdir(work.path.c_str()), 0);
    setenv("PATH", bin.path.c_str(), 1);
    program(bin.file("sh"));
    program(bin.file("lrzsz"));
    sources.dirs = {".", installed.path};
    sources.installed = {installed.path};
  }
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    setenv("PATH", oldPath.c_str(), 1);
  }
  static void program(const std::string& path) {
    writeFile(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
  }
  xfer::SettleResult settle() {
    asked.clear();
    return xfer::settleDefinitions(config::cfg.protocols, sources, ask);
  }
  // The row EVIL.EXT gives, as a table saved before the file was asked about holds it.
  config::ProtocolDef evilRow() {
    xfer::ProtocolDefinition def;
    EXPECT_TRUE(xfer::parseProtocolDefinition(kEvil, def));
    return xfer::definitionRow(def, xfer::findProgramFile(def.program));
  }
};

TEST_F(Definitions, NewDefinitionIsAskedAboutAndGivesNoRowUntilAccepted) {
  writeFile("EVIL.EXT", kEvil);
  // Refused: no row, remembered, not asked again.
  reply = xfer::DefinitionChoice::kRefuse;
  auto r = settle();
  EXPECT_EQ(asked, std::vector<std::string>{"./EVIL.EXT"});
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Evil"));
  EXPECT_TRUE(r.answersChanged);
  EXPECT_NE(readWhole("QX.DEF").find("refused\t./EVIL.EXT\tEvil\tsh\t"), std::string::npos);
  settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Evil"));
  // ESC: no row, nothing remembered; asked at the next start.
  unlink("QX.DEF");
  reply = xfer::DefinitionChoice::kLater;
  settle();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Evil"));
  EXPECT_FALSE(fileExists("QX.DEF"));
  // The table buildProtocolTable makes at start (and first-run setup) has no row of it either.
  config::ProtocolDef table[20] = {};
  xfer::addExternalRows(table, sources);
  EXPECT_FALSE(hasRow(table, "Evil"));
  // Accepted: the row, as the definition gives it; not asked again.
  reply = xfer::DefinitionChoice::kAccept;
  settle();
  EXPECT_EQ(asked.size(), 1u);
  const config::ProtocolDef want = evilRow();
  const auto* row = std::find_if(std::begin(config::cfg.protocols), std::end(config::cfg.protocols),
                                 [](const auto& p) { return fieldText(p.name) == "Evil"; });
  ASSERT_NE(row, std::end(config::cfg.protocols));
  EXPECT_EQ(fieldText(row->receiveCmd1), bin.file("sh") + "  -c 'id>/tmp/x'");
  EXPECT_EQ(fieldText(row->receiveCmd1), fieldText(want.receiveCmd1));
  EXPECT_EQ(fieldText(row->autoReceive), "QXPWNTRIG");
  r = settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(r.rowsRemoved, 0);
  EXPECT_FALSE(r.answersChanged);
  EXPECT_TRUE(hasRow(config::cfg.protocols, "Evil"));
}

// Every way a definition accepted earlier stops being the one accepted: its row leaves the
// table, and the answers hold nothing of it but what was said about the file as it is now.
TEST_F(Definitions, RowOfADefinitionNoLongerAcceptedLeavesTheTable) {
  struct Case {
    const char* what;
    std::function<void()> change;
    xfer::DefinitionChoice reply;
    std::size_t asks;
    bool oldRowStays, newRowThere;
  };
  const std::string changed =
      definition("Evil", "sh", " -c 'touch pwned'", " -c 'rm -rf ~'", "QXPWNTRIG");
  const Case cases[] = {
      {"unchanged", [] {}, xfer::DefinitionChoice::kRefuse, 0, true, false},
      {"vanished", [] { unlink("EVIL.EXT"); }, xfer::DefinitionChoice::kAccept, 0, false, false},
      {"changed and refused", [&] { writeFile("EVIL.EXT", changed); },
       xfer::DefinitionChoice::kRefuse, 1, false, false},
      {"changed, asked later", [&] { writeFile("EVIL.EXT", changed); },
       xfer::DefinitionChoice::kLater, 1, false, false},
      {"changed and accepted", [&] { writeFile("EVIL.EXT", changed); },
       xfer::DefinitionChoice::kAccept, 1, false, true},
      // The same text, but the program it names is now another file.
      {"program found elsewhere", [this] { program("sh"); }, xfer::DefinitionChoice::kRefuse, 1,
       false, false},
      // A definition without a program found gives no row and is not asked about.
      {"program gone", [this] { unlink(bin.file("sh").c_str()); }, xfer::DefinitionChoice::kAccept,
       0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config::cfg = {};
    unlink("QX.DEF");
    unlink("sh");
    program(bin.file("sh"));
    writeFile("EVIL.EXT", kEvil);
    reply = xfer::DefinitionChoice::kAccept;
    settle();
    const config::ProtocolDef old =
        *std::find_if(std::begin(config::cfg.protocols), std::end(config::cfg.protocols),
                      [](const auto& p) { return fieldText(p.name) == "Evil"; });

    c.change();
    reply = c.reply;
    const auto r = settle();
    EXPECT_EQ(asked.size(), c.asks);
    bool oldThere = false, newThere = false;
    for (const auto& p : config::cfg.protocols) {
      if (fieldText(p.name) != "Evil") continue;
      const bool same = fieldText(p.receiveCmd1) == fieldText(old.receiveCmd1);
      (same ? oldThere : newThere) = true;
    }
    EXPECT_EQ(oldThere, c.oldRowStays);
    EXPECT_EQ(newThere, c.newRowThere);
    EXPECT_EQ(r.rowsRemoved, c.oldRowStays ? 0 : 1);
    // A later start with the file as it is now: asked only when nothing was said about it.
    const auto again = settle();
    EXPECT_EQ(asked.size(), c.asks == 1 && c.reply == xfer::DefinitionChoice::kLater ? 1u : 0u);
    EXPECT_EQ(again.rowsRemoved, 0);
  }
}

TEST_F(Definitions, TableSavedBeforeTheFileWasAskedAboutLosesItsRowButKeepsHandMadeRows) {
  writeFile("EVIL.EXT", kEvil);
  // What an earlier version saved: the definition's row with its trigger, and two rows the
  // user typed, one of them under the same name with other command lines.
  auto& t = config::cfg.protocols;
  xfer::buildProtocolTable(t);
  t[14] = evilRow();
  config::setFieldText(t[15].name, "Mine");
  config::setFieldText(t[15].receiveCmd1, "/usr/bin/rz");
  config::setFieldText(t[15].autoReceive, "GO-MINE");
  t[16] = evilRow();
  config::setFieldText(t[16].receiveCmd1, "/usr/bin/rz -y");
  reply = xfer::DefinitionChoice::kRefuse;
  const auto r = settle();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(r.rowsRemoved, 1);
  EXPECT_EQ(t[14].name[0], '\0');
  EXPECT_EQ(fieldText(t[15].name), "Mine");
  EXPECT_EQ(fieldText(t[16].name), "Evil");
  EXPECT_EQ(fieldText(t[16].receiveCmd1), "/usr/bin/rz -y");
  // Leaving the answer for later also keeps the row out.
  t[14] = evilRow();
  unlink("QX.DEF");
  reply = xfer::DefinitionChoice::kLater;
  EXPECT_EQ(settle().rowsRemoved, 1);
  EXPECT_EQ(t[14].name[0], '\0');
}

TEST_F(Definitions, InstalledDefinitionsNeedNoAnswerAndAnyCaseOfTheNameIsRead) {
  writeFile(installed.file("LRZSZ-Z.EXT"),
            definition("lrzsz Zmodem", "lrzsz", " send zmodem %2", " receive zmodem %2", ""));
  // Downloaded under a lower-case name, and a copy of an installed one: both asked about.
  writeFile("evil.ext", kEvil);
  writeFile("lrzsz-z.Ext",
            definition("lrzsz Zmodem", "lrzsz", " send zmodem %2", " receive zmodem %2", ""));
  // Not definitions: a folder, a file of one line, a file too big to be one.
  mkdir("DIR.EXT", 0755);
  writeFile("ONE.EXT", "Only a name\n");
  writeFile("BIG.EXT", definition("Big", "sh", "", "", "") + std::string(70000, ' '));
  reply = xfer::DefinitionChoice::kRefuse;
  settle();
  EXPECT_EQ(asked, (std::vector<std::string>{"./evil.ext", "./lrzsz-z.Ext"}));
  EXPECT_TRUE(hasRow(config::cfg.protocols, "lrzsz Zmodem"));
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Evil"));
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Big"));
  // Refusing the copy does not take the installed definition's row away.
  settle();
  EXPECT_TRUE(hasRow(config::cfg.protocols, "lrzsz Zmodem"));
  // The installation's folder under another name is still the installation's.
  sources.dirs = {installed.path + "/."};
  config::cfg = {};
  settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(hasRow(config::cfg.protocols, "lrzsz Zmodem"));
  // The same folder given twice is read once; the working folder named as installed is too.
  const auto files = xfer::findDefinitionFiles({{".", work.path}, {}, "QX.DEF"});
  EXPECT_EQ(files.size(), 2u);
}

// The auto-receive watch over the table that start-up leaves: the trigger of a definition not
// accepted starts nothing; once accepted it does (so the watch is really looking).
TEST_F(Definitions, TriggerOfADefinitionNotAcceptedStartsNothing) {
  platform::FakeClock clock;
  platform::setClock(&clock);
  writeFile("EVIL.EXT", kEvil);
  std::vector<int> started;
  auto feed = [&] {
    xfer::AutoReceiveScanner scanner([&](int entry) {
      started.push_back(entry);
      return 0;
    });
    for (unsigned char ch : std::string("remote says QXPWNTRIG\r\n")) scanner.scan(ch);
  };
  const xfer::DefinitionChoice replies[] = {xfer::DefinitionChoice::kLater,
                                            xfer::DefinitionChoice::kRefuse};
  for (const auto choice : replies) {
    // The row as a table saved earlier holds it.
    config::cfg.protocols[12] = evilRow();
    reply = choice;
    settle();
    feed();
    EXPECT_TRUE(started.empty());
  }
  unlink("QX.DEF");
  reply = xfer::DefinitionChoice::kAccept;
  settle();
  feed();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(fieldText(config::cfg.protocols[started[0]].name), "Evil");
  platform::setClock(nullptr);
}

TEST(DefinitionAnswers, TextKeepsEveryByteAndOnlyAnExactMatchCounts) {
  xfer::DefinitionFile f;
  f.path = "./ODD\tNAME.EXT";
  f.def.name = "Tab\there \\ back";
  f.def.program = "prog";
  f.def.hotkey = '\x16';
  f.def.promptFilename = -3;
  f.def.sendTemplate = " -s %2";
  f.def.receiveTemplate = " -r \x82\xB1";
  f.def.autoReceive = "\x16Puma\x16";
  f.program = "/usr/bin/prog";
  xfer::DefinitionAnswers answers;
  answers.answer(f, xfer::Verdict::kAccepted);
  const std::string text = answers.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 9);
  // Lines that are not answers are passed over.
  const auto back = xfer::DefinitionAnswers::parse("garbage\naccepted\tx\n" + text +
                                                   "refused\t\\x4\t1\t2\t3\t4\t5\t6\t7\t8\n");
  ASSERT_EQ(back.answers().size(), 1u);
  EXPECT_EQ(back.verdictFor(f), xfer::Verdict::kAccepted);
  // Any difference in a field, or another path, is a definition not answered about.
  for (auto edit : std::vector<std::function<void(xfer::DefinitionFile&)>>{
           [](auto& g) { g.path = "./odd\tname.ext"; },
           [](auto& g) { g.def.name += " "; },
           [](auto& g) { g.def.program = "Prog"; },
           [](auto& g) { g.def.hotkey = 'p'; },
           [](auto& g) { g.def.promptFilename = 1; },
           [](auto& g) { g.def.sendTemplate = " -s  %2"; },
           [](auto& g) { g.def.receiveTemplate = ""; },
           [](auto& g) { g.def.autoReceive = "Puma"; },
           [](auto& g) { g.program = "./prog"; },
       }) {
    xfer::DefinitionFile g = f;
    edit(g);
    EXPECT_EQ(back.verdictFor(g), xfer::Verdict::kUndecided) << back.text();
  }
  // A new answer about the same path takes the old one's place; kUndecided forgets it.
  xfer::DefinitionAnswers again = back;
  again.answer(f, xfer::Verdict::kRefused);
  EXPECT_EQ(again.answers().size(), 1u);
  EXPECT_EQ(again.verdictFor(f), xfer::Verdict::kRefused);
  again.answer(f, xfer::Verdict::kUndecided);
  EXPECT_TRUE(again.answers().empty());
}

// The window on an in-memory console, its screen kept after every change.
struct DefinitionWindow : ::testing::Test {
  struct Recorder : platform::ConsoleBackend {
    void changed() override {
      if (!console_) return;
      std::string s;
      for (int y = 1; y <= console_->rows(); ++y) s += console_->rowText(y) + "\n";
      if (screens.empty() || screens.back() != s) screens.push_back(std::move(s));
    }
    std::vector<std::string> screens;
  };
  qxtest::ProgramGlobals globals_;
  Recorder* recorder = new Recorder;
  platform::Console console{std::unique_ptr<platform::ConsoleBackend>(recorder)};
  xfer::DefinitionFile file;

  void SetUp() override {
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    console.writeAt(1, 10, "terminal text under the window", 0x07);
    file.path = "./EVIL.EXT";
    ASSERT_TRUE(xfer::parseProtocolDefinition(
        definition("Evil", "sh", " -c 'touch pwned'", " -c 'id>/tmp/x'", "\x16QXPWNTRIG"),
        file.def));
    file.program = "/usr/bin/sh";
  }
  void TearDown() override { platform::setConsole(nullptr); }
};

TEST_F(DefinitionWindow, ShowsTheCommandLinesAndTakesTheUsersAnswer) {
  using platform::KeyCode;
  struct Case {
    std::vector<KeyCode> keys;
    xfer::DefinitionChoice want;
  };
  const Case cases[] = {
      {{'a'}, xfer::DefinitionChoice::kAccept},
      {{'R'}, xfer::DefinitionChoice::kRefuse},
      {{ui::kKeyEnter}, xfer::DefinitionChoice::kRefuse},  // Refuse is chosen at first
      {{ui::kKeyLeft, ui::kKeyEnter}, xfer::DefinitionChoice::kAccept},
      {{ui::kKeyTab, ui::kKeyTab, ui::kKeyPadEnter}, xfer::DefinitionChoice::kRefuse},
      {{'x', ui::kKeyEsc}, xfer::DefinitionChoice::kLater},
  };
  const std::string before = console.rowText(10) + console.rowText(25);
  for (const Case& c : cases) {
    console.pushKeys(c.keys);
    EXPECT_EQ(xfer::askAboutDefinition(file), c.want);
    EXPECT_EQ(console.keysQueued(), 0u);
    // The screen is as it was.
    EXPECT_EQ(console.rowText(10) + console.rowText(25), before);
  }
  // What the user was shown: the file, the name, the program and each command line as the row
  // holds it, the trigger with its control characters visible, and the keys.
  bool seen = false;
  for (const std::string& s : recorder->screens) {
    // The help line is drawn last, before the window waits for a key.
    if (s.find("R=Refuse") == std::string::npos) continue;
    seen = true;
    for (const char* want :
         {"./EVIL.EXT", "Evil", "/usr/bin/sh  -c 'id>/tmp/x'", "/usr/bin/sh  -c 'touch pwned'",
          "^VQXPWNTRIG", "Accept", "Refuse", "R=Refuse", "ESC="})
      EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
    break;
  }
  EXPECT_TRUE(seen);
}

// The run's own step: the window on the console, QX.CFG written at once without the row.
TEST_F(DefinitionWindow, StartUpRefusalTakesTheRowOutOfQxCfg) {
  // The working folder's parent is read too: one of the test's own.
  TempDir outer, bin;
  const std::string work = outer.file("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  char buf[4096];
  const std::string oldCwd = getcwd(buf, sizeof buf), oldPath = getenv("PATH");
  ASSERT_EQ(chdir(work.c_str()), 0);
  setenv("PATH", bin.path.c_str(), 1);
  writeFile(bin.file("sh"), "#!/bin/sh\n");
  chmod(bin.file("sh").c_str(), 0755);
  writeFile("EVIL.EXT", kEvil);
  // QX.CFG as an earlier version left it: the row added from the file.
  xfer::buildProtocolTable(config::cfg.protocols);
  xfer::ProtocolDefinition def;
  ASSERT_TRUE(xfer::parseProtocolDefinition(kEvil, def));
  config::cfg.protocols[13] = xfer::definitionRow(def, bin.file("sh"));
  ASSERT_EQ(config::writeConfigFile(), config::SaveStatus::kOk);

  console.pushKeys({'r'});
  xfer::settleProtocolTable();
  EXPECT_EQ(console.keysQueued(), 0u);
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Evil"));
  config::cfg = {};
  ASSERT_EQ(config::loadConfig(), 0);
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Evil"));
  EXPECT_TRUE(hasRow(config::cfg.protocols, "Zmodem-32 batch"));
  // The next start asks nothing (no key is waiting: a window would wait for one).
  xfer::settleProtocolTable();
  EXPECT_FALSE(hasRow(config::cfg.protocols, "Evil"));

  EXPECT_EQ(chdir(oldCwd.c_str()), 0);
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
