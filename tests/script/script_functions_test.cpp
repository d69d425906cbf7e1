// The 27 functions and the GetQX/SetQX keywords as scripts call them in the real interpreter:
// results, refused argument counts, the caret rules, what reaches the port and the screen.
#include <functional>
#include <vector>

#include "core/session.h"
#include "dialer/phone_book.h"
#include "keys/key_table.h"
#include "keys/xlate.h"
#include "record/capture.h"
#include "record/screen_dump.h"
#include "record/usage_log.h"
#include "script_fixture.h"
#include "xfer/batch_list.h"
#include "xfer/protocols.h"
#include "xfer/transfer_commands.h"

namespace {

using scripttest::ScriptTest;
namespace fs = std::filesystem;

using FunctionTest = ScriptTest;

TEST_F(FunctionTest, EveryFunctionAgainstTheInterpreter) {
  struct Case {
    const char* what;
    std::function<void(FunctionTest&)> before;
    std::string body;
    std::string out;   // what the script wrote
    std::string sent;  // what reached the port
    // The before hook runs after the per-case reset, so the keys or received bytes it queues
    // survive until the script reads them; after runs only once both the written output and the
    // port output have been compared, and either hook may be null and is then skipped.
    std::function<void(FunctionTest&)> after;
  };
  // Each case is one script body run through the fixture's run(); out is what the script wrote
  // with lineout to its out file, and sent is the exact byte string the fake device received, so
  // an empty sent also proves that nothing went to the port.
  const std::vector<Case> cases = {
      {"DispQX shows decoded text, sends nothing", nullptr,
       "call DispQX 'ab^M^Jc^^d'; call lineout out, 'x'", "x\n", "",
       [](FunctionTest& t) { EXPECT_NE(t.screenText().find("ab\nc^d"), std::string::npos); }},
      {"SendQX sends the digits and a CR", nullptr, "call SendQX 'ATDT5551212^M'", "",
       "ATDT5551212\r", nullptr},
      {"SendQX: four carets send a caret, a caret at the end nothing", nullptr,
       "call SendQX 'a^^^^b^'", "", "a^b", nullptr},
      {"DiseQX shows and sends", nullptr, "call DiseQX 'hi^M^J'", "", "hi\r\n",
       [](FunctionTest& t) { EXPECT_EQ(t.screenText().substr(0, 3), "hi\n"); }},
      {"a text is cut to 255 bytes", nullptr, "call SendQX copies('x', 300)", "",
       std::string(255, 'x'), nullptr},
      {"LOCALONLY keeps SendQX off the port", nullptr,
       "call SetQX 'LocalOnly', 'on'; call SendQX 'x'; call DiseQX 'y'", "", "", nullptr},
      {"GetKeyQX takes a typed key", [](FunctionTest& t) { t.console.pushKey(0x256B); },
       "call lineout out, GetKeyQX()", "k\n", "", nullptr},
      {"GetKeyLocalQX skips keys without a character",
       [](FunctionTest& t) {
         // The expected result is "q", so the first queued key code, which carries no character,
         // has to be passed over and only the second key's character may be returned.
         t.console.pushKeys({0x4800, 0x1071});
       },
       "call lineout out, GetKeyLocalQX()", "q\n", "", nullptr},
      {"GetKeyRemoteQX takes a received byte and ECHOBACK returns it",
       [](FunctionTest& t) { t.device->queue("r"); },
       "call SetQX 'ECHOBACK', 'true'; call lineout out, GetKeyRemoteQX()", "r\n", "r", nullptr},
      {"a key function times out with NUL", nullptr,
       "call SetQX 'TIMEOUT', 1; call lineout out, c2x(GetKeyRemoteQX())", "00\n", "", nullptr},
      {"GetStrQX: initial text sent, backspace, the maximum length",
       [](FunctionTest& t) { t.device->queue("cx\bdefg\r"); },
       "call lineout out, GetStrQX('ab', 5)", "abcde\n", "ab \b\b \b\b \b", nullptr},
      {"GetStrRemoteQX times out", nullptr,
       "call SetQX 'TIMEOUT', 1; call lineout out, GetStrRemoteQX()", "TIMEOUT\n", "", nullptr},
      {"GetStrLocalQX edits the initial text",
       [](FunctionTest& t) {
         // The expected "abcd" shows that the queued keys extend the initial text "abc" by one
         // character and then finish the edit, rather than replacing the initial text.
         t.console.pushKeys({0x2064, 0x1C0D});
       },
       "call lineout out, GetStrLocalQX('abc')", "abcd\n", "", nullptr},
      {"ClrscrQX clears the terminal", [](FunctionTest&) { emul::feedEmulation("old text"); },
       "call ClrscrQX", "", "",
       [](FunctionTest& t) { EXPECT_EQ(t.screenText().find("old"), std::string::npos); }},
      {"SendFilesQX with a key no protocol has", nullptr,
       "call lineout out, SendFilesQX('@', 'a b')", "0\n", "", nullptr},
      {"DelayQX and SleepQX return", nullptr,
       "call DelayQX 10; call SleepQX 0; call lineout out, 'done'", "done\n", "", nullptr},
      {"SendBreakQX", nullptr, "call SendBreakQX; call lineout out, 'sent'", "sent\n", "", nullptr},
      {"AnsiColorQX sends the colour sequence", nullptr, "call AnsiColorQX 14, 1", "",
       record::ansiColourSequence(14, 1), nullptr},
      {"DumpScreenQX writes the screen and sets dumpFile",
       [](FunctionTest&) { emul::feedEmulation("dumped line"); }, "call DumpScreenQX 'screen.txt'",
       "", "",
       [](FunctionTest& t) {
         // The dump file is kept exactly as the script named it, a relative name, while the file
         // itself lands in the temporary folder because SetUp made that folder the current
         // directory.
         EXPECT_EQ(config::fieldText(config::cfg.files.dumpFile), "screen.txt");
         EXPECT_NE(scripttest::readText(t.dir / "screen.txt").find("dumped line"),
                   std::string::npos);
       }},
      {"LogQX writes a usage-log line", nullptr,
       "call SetQX 'LOG', 'ON', 'usage.log'; call LogQX 'from a script'", "", "",
       [](FunctionTest& t) {
         // The usage log is closed first, so the line the script logged is in the file when it is
         // read back.
         record::closeUsageLog();
         EXPECT_NE(scripttest::readText(t.dir / "usage.log").find("from a script"),
                   std::string::npos);
       }},
      {"FlushBufferQX", nullptr, "call FlushBufferQX; call lineout out, 'ok'", "ok\n", "", nullptr},
      {"HangUpQX closes the connection", nullptr, "call lineout out, HangUpQX()", "1\n", "",
       nullptr},
      {"DoMacroQX plays a macro by name, any case",
       [](FunctionTest&) { keys::macroTable.add(keys::makeKeyRecord("Alt-H", "hello^M", 0x2300)); },
       "call lineout out, '[' || DoMacroQX('alt-h') || ']'; call lineout out, DoMacroQX('Nope')",
       "[]\nNOT FOUND\n", "hello\r", nullptr},
      {"a macro that runs a script while one runs does nothing",
       [](FunctionTest&) {
         // The macro runs t.cmd, which is the very script run() writes and is running now, so the
         // case expects the nested run to be refused: only "once" is written and nothing reaches
         // the port.
         keys::macroTable.add(keys::makeKeyRecord("Again", "{RUN SCRIPT t.cmd}", 0x2200));
       },
       "call lineout out, 'once'; call DoMacroQX 'Again'", "once\n", "", nullptr},
      {"GetQX of an unknown keyword is empty", nullptr,
       "call lineout out, '[' || GetQX('NOSUCH') || ']'", "[]\n", "", nullptr},
  };
  // Every case gets a freshly opened fake device, a reset host, an empty macro table and a cleared
  // screen, so no case sees the bytes, macros or settings of the case before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openFake();
    script::resetHost();
    keys::macroTable.clear();
    ui::terminalScreen().Clear();
    if (c.before) c.before(*this);
    EXPECT_EQ(run(c.body), c.out);
    EXPECT_EQ(device->output(), c.sent);
    if (c.after) c.after(*this);
    // Keys a case queued but the script never took are dropped here, so they cannot leak into the
    // next case.
    console.flushKeys();
  }
}

// The script that run() writes traps the syntax condition and writes "error" and rc, so a refused
// argument count shows as "error 40" and the following lineout of "returned" is never reached; the
// list covers both too few arguments and too many, such as eleven for FindQX.
TEST_F(FunctionTest, RefusedArgumentCountsRaiseError40) {
  const char* calls[] = {
      "DispQX()",
      "SendQX()",
      "DiseQX()",
      "FindQX()",
      "FindQX(1,2,3,4,5,6,7,8,9,10,11)",
      "DialQX()",
      "DialQX(1, 2)",
      "SendFilesQX('Z')",
      "ReceiveFilesQX()",
      "DelayQX()",
      "SleepQX(1, 2)",
      "WaitTimeQX(1)",
      "AnsiColorQX(1)",
      "DumpScreenQX()",
      "LogQX()",
      "LogQX('a', 'b')",
      "DoMacroQX()",
      "GetQX()",
      "SetQX('ECHO')",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    // Each call is made as a function in an assignment, followed by a line that would only be
    // written if the call returned normally.
    EXPECT_EQ(run(std::string("x = ") + call + "\ncall lineout out, 'returned'"), "error 40\n");
  }
  // The device is the one opened in SetUp, because this test never reopens it, so the check covers
  // all of the refused calls: none of them sent a byte.
  EXPECT_EQ(device->output(), "");
}

TEST_F(FunctionTest, CaretPauseWaitsHalfASecondBeforeTheCR) {
  // Elapsed times are read from the fake clock that this scope installs, not from the wall clock,
  // so the asserted waits are the program's own waits.
  commtest::FakeClockScope clock;
  long before = clock.ms();
  run("call SendQX 'AT^^~^M'");
  EXPECT_EQ(device->output(), "AT\r");
  // "^^~" sends nothing itself, yet it must cost between 500 and 600 ms of the fake clock on the
  // way to the CR.
  EXPECT_GE(clock.ms() - before, 500);
  EXPECT_LT(clock.ms() - before, 600);
}

TEST_F(FunctionTest, PacingComesBeforeEachByte) {
  commtest::FakeClockScope clock;
  long before = clock.ms();
  // Three bytes with 40 ms of pacing before each one come to at least 3 × 40 = 120 ms.
  run("call SetQX 'PACING', 40; call SendQX 'abc'");
  EXPECT_EQ(device->output(), "abc");
  EXPECT_GE(clock.ms() - before, 120);
}

TEST_F(FunctionTest, WaitsOnTheProgramClock) {
  commtest::FakeClockScope clock;
  long before = clock.ms();
  // 250 ms of DelayQX plus 2 s of SleepQX, which is 250 + 2000 = 2250 ms at the least.
  run("call DelayQX 250; call SleepQX 2");
  EXPECT_GE(clock.ms() - before, 2250);
  // WaitTimeQX for the next minute of the fake wall clock.
  std::time_t now = clock.clock.wallTime();
  std::tm tm{};
  localtime_r(&now, &tm);
  // The target is the minute after now; at minute 59 it wraps to minute 0 of the next hour, and
  // the hour itself wraps at 24, so 23:59 becomes 0, 0.
  int h = tm.tm_hour, m = tm.tm_min + 1;
  if (m == 60) m = 0, h = (h + 1) % 24;
  before = clock.ms();
  run("call WaitTimeQX " + std::to_string(h) + ", " + std::to_string(m));
  // The wait must be nonzero, and it is bounded by one minute plus one second.
  EXPECT_GT(clock.ms() - before, 0);
  EXPECT_LE(clock.ms() - before, 61000);
}

// For each case the remote text is queued before the script starts, and FindQX must return
// whichever of its three targets appeared. "ogogin:" checks that a partial match which breaks off
// still finds the overlapping "ogin:", and '^[[0m' in the script has to match the received ESC
// [0m.
TEST_F(FunctionTest, FindQXWaitsForAnyOfSeveralStrings) {
  struct Case {
    const char* remote;
    const char* found;
  };
  const Case cases[] = {
      {"Welcome\r\nPassword: ", "assword:"},
      {"LOGIN: ", "ogin:"},
      {"ogogin:", "ogin:"},
      {"esc \x1b[0m here", "\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    // A fresh fake device for each case, so the remote text of an earlier case cannot satisfy this
    // one.
    openFake();
    device->queue(c.remote);
    EXPECT_EQ(run("call lineout out, FindQX('ogin:', 'assword:', '^[[0m')"),
              std::string(c.found) + "\n");
  }
  // What the watch let through reached the screen.
  EXPECT_NE(screenText().find("Password:"), std::string::npos);
}

TEST_F(FunctionTest, FindQXTimesOutAfterMoreThanTheWholeSeconds) {
  commtest::FakeClockScope clock;
  long before = clock.ms();
  // With a timeout of 5 seconds and no remote text at all, FindQX must give up after more than
  // 5000 ms but before 6100 ms.
  EXPECT_EQ(run("call SetQX 'TIMEOUT', 5\ncall lineout out, FindQX('ogin:', 'assword:')"),
            "TIMEOUT\n");
  EXPECT_GT(clock.ms() - before, 5000);
  EXPECT_LT(clock.ms() - before, 6100);
}

// Both ZMODEM engines are swapped for recording lambdas, so the transfer functions run through the
// real protocol table while the lambdas note the file names and the target directory; the hot key
// is given as 'z' to send and 'Z' to receive.
TEST_F(FunctionTest, TransfersRunTheProtocolOfTheHotKey) {
  xfer::buildProtocolTable();
  std::vector<std::string> sent;
  std::string receivedInto;
  // The real engines are kept here and put back before any assertion, so later tests get them
  // again.
  auto saved = xfer::zmodemEngines();
  xfer::zmodemEngines().send = [&](xfer::Link&, xfer::TransferUi&, const std::string& path, bool,
                                   const xfer::ZmodemOptions&) {
    // Only the file name is kept, so the check does not depend on how the path was resolved.
    sent.push_back(fs::path(path).filename().string());
    return true;
  };
  xfer::zmodemEngines().receive = [&](xfer::Link&, xfer::TransferUi&, const std::string& d,
                                      const xfer::ZmodemOptions&) {
    receivedInto = d;
    return true;
  };
  write("one.txt", "1");
  write("two.txt", "2");
  std::string out =
      run("call lineout out, SendFilesQX('z', 'one.txt two.txt')\n"
          "call lineout out, ReceiveFilesQX('Z', '')");
  xfer::zmodemEngines() = saved;
  EXPECT_EQ(out, "1\n1\n");
  EXPECT_EQ(sent, (std::vector<std::string>{"one.txt", "two.txt"}));
  // An empty directory argument receives into the current directory, which SetUp made the
  // temporary folder.
  EXPECT_EQ(fs::path(receivedInto), dir);
  EXPECT_TRUE(xfer::transferArgument().empty());
}

TEST_F(FunctionTest, KeywordTable) {
  // The phone book starts blank, so the dialer keywords below edit empty entries.
  dialer::clearPhoneBook(dialer::phoneBook(), dialer::BlankValues{});
  struct Case {
    const char* keyword;
    const char* value;
    const char* get;  // GetQX afterwards
  };
  // Each pair is one SetQX followed by a GetQX readback. Values come back normalised or refused:
  // BGCOLOR 3 reads back as 3 × 16 = 48, ECHO takes "1" but reads back 0 after "ON", DIALERNAME
  // keeps only its first 30 characters, DialerParity "x" leaves the earlier "Even", and
  // DIALERNUMBER clamps 900 to 200 and -5 to 1.
  const Case cases[] = {
      {"TIMEOUT", "7", "7"},
      {"ECHOBACK", "on", "1"},
      {"FGCOLOR", "14", "14"},
      {"BGCOLOR", "3", "48"},
      {"CURSORX", "10", "10"},
      {"CURSORY", "5", "5"},
      {"EMULATION", "1", "1"},
      {"ECHO", "ON", "0"},
      {"ECHO", "1", "1"},
      {"LINEFEEDS", "1", "1"},
      {"BSISDEL", "1", "1"},
      {"XONXOFF", "TRUE", "1"},
      {"CAPTUREFILE", "cap.txt", "cap.txt"},
      {"ONLINE", "0", "1"},
      {"LOGFILE", "other.log", "other.log"},
      {"RTSCTS", "yes", "0"},
      {"STATUSLINE", "0", "0"},
      {"DOORWAY", "1", "1"},
      {"PRINTER", "off", "0"},
      {"SPEED", "19200", "19200"},
      {"PARITY", "2", "2"},
      {"DATABITS", "7", "7"},
      {"STOPBITS", "2", "2"},
      {"PORT", "9", "9"},
      {"LOCKEDPORT", "on", "1"},
      {"IGNORECARRIER", "1", "1"},
      {"CONNECTPOPUP", "1", "1"},
      {"MUSIC", "true", "1"},
      {"DIALERONSTARTUP", "1", "1"},
      {"SCROLLBACK", "1", "1"},
      {"CONNECTTIMEOUT", "45", "45"},
      {"REDIALWAIT", "12", "12"},
      {"PACING", "40", "40"},
      {"EDITOR", "vi", "vi"},
      {"ULDIR", "/tmp/up", "/tmp/up"},
      {"DLDIR", "/tmp/down", "/tmp/down"},
      {"DUMPFILE", "dump.txt", "dump.txt"},
      {"LOCALONLY", "ON", "1"},
      {"DIALERNUMBER", "3", "3"},
      {"DIALERNAME", "A name far longer than thirty characters", "A name far longer than thirty "},
      {"DIALERPHONENUMBER", "555-1234", "555-1234"},
      {"DialerInfoFile", "info.txt", "info.txt"},
      {"DialerSpeed", "2400", "2400"},
      {"DialerParity", "even", "Even"},
      {"DialerParity", "x", "Even"},
      {"DialerScriptFile", "login.cmd", "login.cmd"},
      {"DialerBits", "7", "7"},
      {"DialerStop", "2", "2"},
      {"DialerDuplex", "h", "Half"},
      {"DialerPassword", "secret", "secret"},
      {"DialerProtocol", "zmodem", "Z"},
      {"DialerEmulation", "vt102", "V"},
      {"DialerLastCall", "12/13/26 and more", "12/13/26"},
      {"DialerTotalCalls", "4", "4"},
      {"DialerFreeEntry", "9", "1"},
      {"DIALERNUMBER", "900", "200"},
      {"DIALERNUMBER", "-5", "1"},
      {"NOSUCH", "1", ""},
  };
  // Every case runs as its own script, but settings persist between runs, which is what the checks
  // after the loop rely on.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + "=" + c.value);
    EXPECT_EQ(run(std::string("call SetQX '") + c.keyword + "', '" + c.value +
                  "'\ncall lineout out, '[' || GetQX('" + c.keyword + "') || ']'"),
              std::string("[") + c.get + "]\n");
  }
  const auto& cfg = config::cfg;
  EXPECT_EQ(cfg.files.echo, 1);
  // BSISDEL set to 1 makes output byte 8 go out as 127.
  EXPECT_EQ(keys::outputTable[8], 127);
  EXPECT_TRUE(fs::exists(dir / "QX.XLT"));
  EXPECT_EQ(cfg.port.speed, 19200);
  EXPECT_EQ(cfg.files.doorway, 1);
  // A file that does not exist changes nothing.
  for (const char* keyword : {"PHONEFILE", "MACROFILE", "XLATEFILE"}) {
    SCOPED_TRACE(keyword);
    std::string was = run(std::string("call lineout out, GetQX('") + keyword + "')");
    EXPECT_EQ(run(std::string("call SetQX '") + keyword + "', 'missing.file'\n" +
                  "call lineout out, GetQX('" + keyword + "')"),
              was);
  }
  // DIALERNUMBER 3 came before the dialer field cases, so those edited the entry at index 2; the
  // parity "even" is stored as 1, and the entry is marked as modified.
  EXPECT_EQ(dialer::phoneBook().entries[2].parity, 1);
  EXPECT_EQ(dialer::phoneBook().entries[2].modified, 1);
  EXPECT_EQ(dialer::text(dialer::phoneBook().entries[2].script), "login.cmd");
  // The TIMEOUT of 7 from the first case is still in effect, since no later case sets TIMEOUT.
  EXPECT_EQ(script::host().timeout, 7);
}

// CAPTURE ON with no capture file falls back to CAPTURE.FIL and creates it; OFF ends the capture;
// a third argument names the file and opens it. The capture is stopped at the end so no open
// capture outlives the test.
TEST_F(FunctionTest, CaptureOnWithoutAFileUsesCaptureFil) {
  config::setFieldText(config::cfg.files.captureFile, "");
  EXPECT_EQ(run("call SetQX 'CAPTURE', 'ON'\ncall lineout out, GetQX('CAPTURE')"), "1\n");
  EXPECT_EQ(config::fieldText(config::cfg.files.captureFile), "CAPTURE.FIL");
  EXPECT_TRUE(fs::exists(dir / "CAPTURE.FIL"));
  EXPECT_EQ(run("call SetQX 'CAPTURE', 'OFF', 'x'\ncall lineout out, GetQX('CAPTURE')"), "0\n");
  EXPECT_EQ(run("call SetQX 'CAPTURE', 1, 'third.cap'\ncall lineout out, GetQX('CAPTUREFILE')"),
            "third.cap\n");
  EXPECT_TRUE(fs::exists(dir / "third.cap"));
  record::capture().stopCapture();
}

TEST_F(FunctionTest, CurrentDirectoryAndDisk) {
  const std::string was = xfer::navigatorPath();
  fs::create_directories(dir / "sub");
  // A relative name is taken from the directory the user works in; one that does not exist
  // changes nothing. The process's own directory stays.
  EXPECT_EQ(run("call SetQX 'CURRENTDIR', '" + dir.string() + "'\n" +
                "call SetQX 'CURRENTDIR', 'sub'\ncall SetQX 'CURRENTDIR', 'nowhere'\n" +
                "call lineout out, GetQX('CURRENTDIR')"),
            (dir / "sub").string() + "\n");
  // SetQX CURRENTDIR moves only the directory the user works in; the process's own current
  // directory is still the temporary folder.
  EXPECT_EQ(fs::current_path(), dir);
  std::string disk = run("call lineout out, GetQX('CURRENTDISK')");
  ASSERT_GT(disk.size(), 1u);
  // The trailing newline is dropped, and the CURRENTDISK value must then be a prefix of the
  // directory it reports.
  disk.pop_back();
  EXPECT_EQ((dir / "sub").string().compare(0, disk.size(), disk), 0) << disk;
  // Naming a mounted file system moves there.
  EXPECT_EQ(run("call SetQX 'CURRENTDISK', '/'\ncall lineout out, GetQX('CURRENTDIR')"), "/\n");
  // The saved navigator path is put back so later tests start from it.
  xfer::setNavigatorPath(was);
}

TEST_F(FunctionTest, SayGoesToTheTerminalAndTheStatusRowTellsAScriptRuns) {
  // With 25 screen rows, console row 25 is the row checked below for the line that tells a script
  // runs.
  config::cfg.screen.screenRows = 25;
  run("say 'hello from' GetQX('EMULATION')");
  EXPECT_EQ(screenText().substr(0, 13),
            "hello from " + std::to_string(config::cfg.files.emulation) + "\n");
  EXPECT_EQ(console.rowText(25), script::kScriptRunningLine);
}

// A script with an unclosed parenthesis must leave runScript returning with no script marked as
// running and "Error" on the screen; after that, posting the keyboard gate lets ProcessKey send a
// queued key, which the test expects to reach the port as "a".
TEST_F(FunctionTest, SyntaxErrorShowsTheInterpretersMessageAndReturns) {
  std::string path = write("bad.cmd", "/* */\nsay 'start'\nx = (1 +\n");
  script::runScript(path, "");
  EXPECT_FALSE(script::scriptRunning());
  std::string s = screenText();
  EXPECT_NE(s.find("Error"), std::string::npos) << s;
  // The session goes on: a key typed now reaches the port.
  console.pushKey(0x1E61);
  core::keyboardGate().post();
  core::ProcessKey();
  EXPECT_EQ(device->output(), "a");
}

TEST_F(FunctionTest, ArgumentsAndScriptPath) {
  fs::create_directories(dir / "scripts");
  write("scripts/Args.CMD", "/* */\nparse arg a\ncall lineout '" + (dir / "args.txt").string() +
                                "', '<' || a || '>'\n");
  config::setFieldText(config::cfg.files.scriptPath, (dir / "scripts").string());
  // The short name matches Args.CMD in the script path regardless of case, and the real file name
  // is returned; an absolute name comes back unchanged even though no such file exists.
  EXPECT_EQ(script::resolveScriptPath("args.cmd"), (dir / "scripts" / "Args.CMD").string());
  EXPECT_EQ(script::resolveScriptPath("/x/args.cmd"), "/x/args.cmd");
  // "one two" arrives in the script as a single argument string, which parse arg puts into one
  // variable.
  core::runScript("args.cmd", "one two");
  EXPECT_EQ(scripttest::readText(dir / "args.txt"), "<one two>\n");
}

TEST_F(FunctionTest, CommandsGoToTheCommandProcessorWithAnEmptyReturnCode) {
  // A bare string statement goes to the command processor as a command; here it writes made.txt
  // into the current directory, and rc reads back as 0.
  EXPECT_EQ(run("'echo made > made.txt'\ncall lineout out, '[' || rc || ']'"), "[0]\n");
  EXPECT_EQ(scripttest::readText(dir / "made.txt"), "made\n");
}

}  // namespace
