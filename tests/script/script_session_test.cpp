// Scripts in a running session: halting with Ctrl-C, a remote side that types slowly, learn
// mode recording a log-in that replays against a fresh run of the same remote program.
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/commands.h"
#include "dialer/phone_book.h"
#include "script/learn.h"
#include "script_fixture.h"
#include "ui/keyboard.h"

namespace {

using scripttest::eventually;
using scripttest::ScriptTest;
namespace fs = std::filesystem;

using SessionScriptTest = ScriptTest;

// Each body runs on its own thread, and Ctrl-C is pushed only once scriptRunning is true and
// another 200 ms have passed, so the key lands while the body is looping or blocked; joining must
// then take under 500 ms. out is "" because the halted script never wrote its out file.
TEST_F(SessionScriptTest, CtrlCHaltsAScriptWithinHalfASecond) {
  ui::InstallBreakHandler();
  struct Case {
    const char* what;
    const char* body;
  };
  const Case cases[] = {
      {"looping in REXX", "do forever; x = 1; end"},
      {"waiting in FindQX", "call SetQX 'TIMEOUT', 0; call FindQX 'never'"},
      {"waiting in SleepQX", "call SleepQX 100"},
      {"waiting in GetKeyLocalQX without a timeout",
       "call SetQX 'TIMEOUT', 0; x = GetKeyLocalQX()"},
      {"waiting in GetStrRemoteQX", "x = GetStrRemoteQX()"},
      {"editing in GetStrLocalQX", "x = GetStrLocalQX('abc')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A value that run() can never return, so an assignment that did not happen would show.
    std::string out = "unset";
    std::thread runner([&] { out = run(std::string(c.body) + "\ncall lineout out, 'went on'"); });
    ASSERT_TRUE(eventually([] { return script::scriptRunning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = std::chrono::steady_clock::now();
    console.pushKey(ui::kKeyCtrlC);
    runner.join();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(script::scriptRunning());
    EXPECT_EQ(console.keysQueued(), 0u) << "Ctrl-C was taken, not queued";
  }
  // The terminal goes on: keys reach the port, and Ctrl-C without a script is sent as byte 3.
  core::keyboardGate().post();
  // With no script running and the keyboard gate posted, two ProcessKey calls send the typed "a"
  // and then Ctrl-C as byte 3.
  console.pushKeys({0x1E61, ui::kKeyCtrlC});
  core::ProcessKey();
  core::ProcessKey();
  EXPECT_EQ(device->output(), "a\x03");
}

// The remote program types "slow" one character every 0.15 s, then a backspace, "w" and a CR, then
// "ab" with no CR. The first read, with a 3-second timeout, returns "slow"; the second, with 1
// second, times out on "ab". On screen the CR returns to column 1 and "ab" overwrites "sl", which
// leaves "abow".
TEST_F(SessionScriptTest, GetStrRemoteQXFromARemoteThatTypesSlowly) {
  openProgram(
      "stty raw -echo; sleep 0.2; for c in s l o w; do printf $c; sleep 0.15; done; "
      "printf '\\010w\\r'; printf 'ab'; exec sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run("call SetQX 'TIMEOUT', 3\n"
                "call lineout out, GetStrRemoteQX()\n"
                "call SetQX 'TIMEOUT', 1\n"
                "call lineout out, GetStrRemoteQX()"),
            "slow\nTIMEOUT\n");
  // The two reads together must take more than 2.5 s of real time.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  // What was typed was shown as it came: "slow", the CR, then "ab" over its start.
  EXPECT_EQ(screenText().substr(0, 5), "abow\n");
}

// A loopback listener stands in for the dialed host, and the entry at index 1 points at its
// address and names chain.cmd. DialQX must connect and then hand over to that script: the calling
// script writes nothing after the dial, and chain.cmd runs with an empty argument while ONLINE
// reads 1.
TEST_F(SessionScriptTest, DialQXConnectsAndHandsOverToTheEntrysScript) {
  // The remote system: a TCP listener that greets whoever connects.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0 from the value-initialisation, so bind takes any free port, and getsockname
  // then reads that port back.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ::listen(listener, 1);
  socklen_t len = sizeof sa;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
  std::thread remote([listener] {
    int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) return;
    const char hello[] = "Welcome to the dialed host\r\n";
    (void)!::write(c, hello, sizeof hello - 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::close(c);
  });

  // The built-in modem on the port, and a directory whose second entry names a script.
  comm::commPort().Close();
  comm::commPort().SetDeviceFactory(nullptr);
  config::cfg.port.port = 9;
  // An empty pipe name together with no device factory opens the built-in modem on port 9.
  config::setFieldText(config::cfg.port.pipeName, "");
  config::setFieldText(config::cfg.files.phoneFile, (dir / "QXFON").string());
  comm::commPort().Open(9, 38400, 0, 8, 1);
  auto& book = dialer::phoneBook();
  dialer::clearPhoneBook(book, dialer::configBlankValues());
  dialer::setText(book.entries[1].name, "Dial host");
  dialer::setText(book.entries[1].number, "127.0.0.1:" + std::to_string(ntohs(sa.sin_port)));
  dialer::setText(book.entries[1].script, "chain.cmd");
  book.loaded = true;
  write("chain.cmd", "/* */\ncall lineout '" + (dir / "chain.txt").string() +
                         "', 'chained [' || arg(1) || '] online=' || GetQX('ONLINE')\n");

  EXPECT_EQ(run("call DialQX 'Dial host'\ncall lineout out, 'went on after dialing'"), "");
  EXPECT_EQ(scripttest::readText(dir / "chain.txt"), "chained [] online=1\n");
  EXPECT_TRUE(core::session().connectScript.empty());
  EXPECT_FALSE(script::scriptRunning());
  remote.join();
  ::close(listener);
  // The phone book is reset so the entry does not carry over into later tests.
  book = dialer::PhoneBook{};
}

// Learn mode on its own: what the remote side sent and the user typed, and the file it makes.
class LearnTest : public ScriptTest {
 public:
  std::string learned() { return scripttest::readText(dir / "learned.cmd"); }
  void receive(const std::string& s) {
    for (char c : s) script::learner().receiveStep(static_cast<std::uint8_t>(c));
  }
  void type(const std::string& s) {
    // The byte goes through unsigned char first, so bytes from 0x80 upward become key codes 128 to
    // 255 rather than negative values.
    for (char c : s)
      script::learner().typed(static_cast<ui::KeyCode>(static_cast<unsigned char>(c)));
  }
  // The header must reflect the settings in effect when learning starts;
  // RecordsPromptsAndTypedLines sets exactly the values written here.
  static constexpr const char* kHeader =
      "/* Quixmere Learned REXX Script File */\n\n"
      "/* Turn REXX debug tracing off */Trace(Off);/* Set timeout */\n"
      "SetQX(TimeOut,60);\n\n"
      "/* Set inter-character pacing to 40ms */\nSetQX(Pacing,40);\n\n"
      "/* Set emulation and toggles */\n"
      "SetQX(Emulation,2);\nSetQX(Echo,1);\nSetQX(Linefeeds,0);\nSetQX(XonXoff,1);\n"
      "SetQX(BSIsDel,0);\n\n"
      "/* Start Script Session */\n";
};

// The awaited text is the tail of what was received before typing began: here the last 21 bytes, "
// of the host" plus CR, LF and "login: ", with CR written as ^M and LF as ^J. Text received
// mid-line does not split the typed line, Enter alone records only a delay and ^M, carets are
// doubled, typed "^" becomes four carets, and each quote is doubled for the REXX string.
TEST_F(LearnTest, RecordsPromptsAndTypedLines) {
  auto& f = config::cfg.files;
  f.emulation = 2, f.echo = 1, f.lineFeeds = 0, f.xonXoff = 1, f.bsIsDel = 0;
  ASSERT_TRUE(script::learner().start("learned.cmd"));
  receive("Welcome to the long banner of the host\r\nlogin: ");
  type("gu");
  receive("noise while typing");
  type("est\r");
  type("\r");  // Enter alone: nothing received since
  receive("\x1b[1mName ^ \"x\": ");
  // An extended key code has no character and must leave the typed line unchanged.
  script::learner().typed(0x4800);  // an extended key is not recorded
  type("a^b\"c\r");
  script::learner().stop();
  EXPECT_FALSE(script::learner().on());
  EXPECT_EQ(learned(), std::string(kHeader) +
                           "    ret=FindQX(\" of the host^M^Jlogin: \");\n"
                           "    DelayQX(100);\n"
                           "    SendQX(\"guest^M\");\n\n"
                           "    DelayQX(100);\n"
                           "    SendQX(\"^M\");\n\n"
                           "    ret=FindQX(\"^[[1mName ^^ \"\"x\"\": \");\n"
                           "    DelayQX(100);\n"
                           "    SendQX(\"a^^^^b\"\"c^M\");\n\n"
                           "    Exit\n");
}

TEST_F(LearnTest, EnterRightAfterConnectingWaitsForTheBannersEnd) {
  ASSERT_TRUE(script::learner().start("learned.cmd"));
  // Enter is pressed right after the banner, and the awaited text must be the banner's last 21
  // bytes, "elcome to Nowhere BBS", not the CONNECT line.
  receive("CONNECT 38400\r\nWelcome to Nowhere BBS");
  type("\r");
  std::string text = learned();
  EXPECT_NE(text.find("    ret=FindQX(\"elcome to Nowhere BBS\");\n    DelayQX(100);\n"
                      "    SendQX(\"^M\");\n\n"),
            std::string::npos)
      << text;
  // A long line without Enter is recorded at 255 characters.
  type(std::string(300, 'x'));
  script::learner().stop();
  text = learned();
  // Of the 300 typed characters, the first 255 are recorded as one SendQX.
  EXPECT_NE(text.find("SendQX(\"" + std::string(255, 'x') + "\");"), std::string::npos);
}

TEST_F(LearnTest, LearnScriptCommandAsksAgainForAFileThatCannotBeMade) {
  // A name in a folder that does not exist, then a good one.
  std::vector<ui::KeyCode> keys;
  // "nodir/x.cmd" is 11 characters, so the 11 backspaces below clear it before "ok.cmd" is typed.
  // The first LEARN SCRIPT cannot create the file in a missing folder and asks again, taking the
  // second name; the second LEARN SCRIPT stops recording, and the file ends with "    Exit\n",
  // which is 9 characters.
  for (char c : std::string("nodir/x.cmd")) keys.push_back(static_cast<unsigned char>(c));
  keys.push_back(ui::kKeyEnter);
  for (int i = 0; i < 11; ++i) keys.push_back(ui::kKeyBackspace);
  for (char c : std::string("ok.cmd")) keys.push_back(static_cast<unsigned char>(c));
  keys.push_back(ui::kKeyEnter);
  console.pushKeys(keys);
  core::RunCommand("LEARN SCRIPT");
  EXPECT_TRUE(script::learner().on());
  core::RunCommand("LEARN SCRIPT");
  EXPECT_FALSE(script::learner().on());
  std::string text = scripttest::readText(dir / "ok.cmd");
  EXPECT_EQ(text.substr(text.size() - 9), "    Exit\n");
}

// A remote program that logs a user in: its prompt, a name, a password, then its menu.
constexpr const char* kLoginHostScript =
    "printf 'Test host ready\\nlogin: '; IFS= read -r name; stty -echo; printf 'Password: '; "
    "IFS= read -r pw; stty echo; printf '\\nWelcome, %s [%s]\\nMain menu> ' \"$name\" \"$pw\"; "
    "exec sleep 30\n";

// Learning runs against a real login program on a pseudo-terminal, with both gates open: the pump
// thread shows the received bytes, and typeKeys sends each key through ProcessKey and hands the
// same key to the learner. The learned script is then replayed against a fresh run of the program
// and must produce the same screen.
TEST_F(LearnTest, ALearnedLogInReplaysToTheSameScreen) {
  config::cfg.files.emulation = 0;
  const std::string host = "sh " + write("host.sh", kLoginHostScript);
  openProgram(host);
  core::displayGate().post();
  core::keyboardGate().post();
  auto typeKeys = [&](const std::string& s) {
    for (char c : s) {
      console.pushKey(c == '\r' ? ui::kKeyEnter : static_cast<unsigned char>(c));
      ui::KeyCode k = core::ProcessKey();
      script::learner().typed(k);
    }
  };
  auto waitScreen = [&](const char* text) {
    return eventually([&] { return screenText().find(text) != std::string::npos; });
  };
  // The file name and Enter are queued before LEARN SCRIPT, so they answer its prompt for a file
  // name.
  for (char c : std::string("learned.cmd")) console.pushKey(static_cast<unsigned char>(c));
  console.pushKey(ui::kKeyEnter);
  core::RunCommand("LEARN SCRIPT");
  ASSERT_TRUE(script::learner().on());
  ASSERT_TRUE(waitScreen("login:"));
  // The name holds a quote and a caret so the recording has to escape both; the learned SendQX
  // must show them as "" and as four carets.
  typeKeys("o\"b^rien\r");
  ASSERT_TRUE(waitScreen("Password:"));
  typeKeys("s3cret\r");
  ASSERT_TRUE(waitScreen("Main menu>")) << screenText();
  core::RunCommand("LEARN SCRIPT");
  const std::string recorded = screenText();
  EXPECT_NE(recorded.find("Welcome, o\"b^rien [s3cret]"), std::string::npos) << recorded;
  std::string text = learned();
  // The prompt ends the awaited text: the echo of the first typed key is not part of it.
  EXPECT_NE(text.find("login: \");\n    DelayQX(100);\n    SendQX(\"o\"\"b^^^^rien^M\");"),
            std::string::npos)
      << text;

  // A fresh run of the same remote, a clear screen, and the learned script.
  core::displayGate().reset();
  core::keyboardGate().reset();
  openProgram(host);
  ui::terminalScreen().Clear();
  core::runScript("learned.cmd", "");
  core::displayGate().post();
  ASSERT_TRUE(waitScreen("Main menu>")) << screenText();
  EXPECT_EQ(screenText(), recorded);
}

}  // namespace

namespace {

long residentKb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  // The second field of /proc/self/statm is the resident size in pages; multiplying by the page
  // size in kB gives kB.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(SessionScriptTest, TenThousandCallsDoNotLeak) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the resident size is its quarantine's";
#endif
  const std::string body =
      "do i = 1 to 10000\n"
      "  x = GetQX('TIMEOUT') || GetQX('DIALERNAME')\n"
      "  call DispQX ''\n"
      "  if i // 2500 = 0 then call lineout out, i\n"
      "end";
  // A first, untimed run absorbs the one-time allocations, so the growth measured across the
  // second run is only what the calls themselves keep.
  run(body);  // the interpreter's and the screen's own first allocations
  long before = residentKb();
  auto start = std::chrono::steady_clock::now();
  // In REXX, // is the remainder, so a line is written at every 2500th iteration: 2500, 5000, 7500
  // and 10000.
  EXPECT_EQ(run(body), "2500\n5000\n7500\n10000\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Across 10000 iterations of two GetQX calls and one DispQX, the resident size may grow by less
  // than 1024 kB.
  EXPECT_LT(residentKb() - before, 1024) << "kB grown over 10000 calls";
}

}  // namespace
