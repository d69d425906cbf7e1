// The interpreter layer on its own: functions, refused calls, the command environment, SAY
// output, halting and error texts, with scripts written into a temporary directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/rexx.h"

namespace {

namespace fs = std::filesystem;

// Tests are skipped when no interpreter is built in. Otherwise the host's callbacks record
// function names, commands and SAY text into vectors, and host.halted reads the atomic halt flag.
class RexxPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::rexxAvailable()) GTEST_SKIP() << "built without a REXX interpreter";
    // The process id in the directory name keeps concurrent test processes out of each other's
    // scripts.
    dir = fs::temp_directory_path() / ("qx-rexx-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Functions are registered in mixed case, but the call callback matches "ECHOQX". The refusal
    // test only reaches its nullopt branch if the name arrives in upper case.
    host.functions = {"EchoQX", "CountQX"};
    host.call = [this](const std::string& name,
                       const std::vector<std::string>& args) -> std::optional<std::string> {
      calls.push_back(name);
      if (name == "ECHOQX") {
        // Returning nullopt refuses the call, which the next test shows ends the script with rc
        // -40.
        if (args.size() != 1) return std::nullopt;
        return args[0];
      }
      // Any other function returns its argument count, so CountQX(1,,3) says "3" because the
      // omitted middle argument is counted.
      return std::to_string(args.size());
    };
    host.environment = "SubCmdQX";
    host.command = [this](std::string_view c) { commands.emplace_back(c); };
    host.say = [this](std::string_view s) { said.emplace_back(s); };
    // This is atomic because the halt test runs the script on a second thread while the main
    // thread sets the flag.
    host.halted = [this] { return halt.load(); };
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(dir, ec);
  }
  std::string write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is flushed before the
    // script is run.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }
  fs::path dir;
  platform::RexxHost host;
  std::vector<std::string> calls, commands, said;
  std::atomic<bool> halt{false};
};

TEST_F(RexxPlatformTest, FunctionsArgumentsCommandsAndSay) {
  std::string p = write("a.cmd",
                        "/* */\nparse arg a\nsay 'arg=' || a\nsay EchoQX('x y')\n"
                        "say CountQX(1,,3)\n'dir /p'\nsay 'rc=[' || rc || ']'\nreturn 5\n");
  auto r = platform::runRexxFile(p, "hello there", host);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(said, (std::vector<std::string>{"arg=hello there", "x y", "3", "rc=[0]"}));
  // The interpreter turns the empty return code into "0".
  EXPECT_EQ(commands, (std::vector<std::string>{"dir /p"}));
}

TEST_F(RexxPlatformTest, RefusedCallIsError40AndMessageGoesToSay) {
  std::string p = write("b.cmd", "/* */\nsay 'before'\nx = EchoQX()\nsay 'after'\n");
  auto r = platform::runRexxFile(p, "", host);
  EXPECT_TRUE(r.started);
  // SAY output before the refused call appears, nothing after it does, and the interpreter's error
  // message, which mentions 40, also comes through say.
  EXPECT_EQ(r.rc, -40);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "before");
  std::string all;
  for (auto& s : said) all += s + "\n";
  EXPECT_EQ(all.find("after"), std::string::npos);
  EXPECT_NE(all.find("40"), std::string::npos) << all;
}

TEST_F(RexxPlatformTest, SyntaxErrorIsReported) {
  std::string p = write("c.cmd", "/* */\nsay 'a'\nif then do\n");
  auto r = platform::runRexxFile(p, "", host);
  EXPECT_TRUE(r.started);
  EXPECT_LT(r.rc, 0);
  std::string all;
  for (auto& s : said) all += s + "\n";
  EXPECT_NE(all.find("Error"), std::string::npos) << all;
}

TEST_F(RexxPlatformTest, MissingFileIsNotStarted) {
  auto r = platform::runRexxFile((dir / "none.cmd").string(), "", host);
  EXPECT_FALSE(r.started);
}

TEST_F(RexxPlatformTest, HaltStopsALoopOnAnotherThreadQuickly) {
  std::string p = write("d.cmd", "/* */\ni = 0\ndo forever\n  i = i + 1\nend\n");
  std::atomic<bool> done{false};
  platform::RexxResult r;
  std::thread t([&] {
    r = platform::runRexxFile(p, "", host);
    done = true;
  });
  // The 200 ms sleep gives the script time to enter its endless loop, so done still being false
  // shows it did not finish on its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  auto start = std::chrono::steady_clock::now();
  // The flag is set first so that host.halted already reports true when haltRexxScripts makes the
  // interpreter check.
  halt = true;
  platform::haltRexxScripts();
  // The wait is capped at 5 s so a halt that never lands cannot hang the test, while the 500 ms
  // expectation below is the real timing check.
  while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_NE(r.rc, 0);
}

TEST_F(RexxPlatformTest, HaltBeforeAndDuringFunctionCalls) {
  // A halt asked for while a function works ends the script when the function returns.
  host.call = [this](const std::string&,
                     const std::vector<std::string>&) -> std::optional<std::string> {
    halt = true;
    return "";
  };
  std::string p = write("h.cmd", "/* */\nx = EchoQX(1)\nsay 'not reached'\n");
  auto r = platform::runRexxFile(p, "", host);
  EXPECT_EQ(r.rc, -4);
  for (auto& s : said) EXPECT_EQ(s.find("not reached"), std::string::npos);
}

// The interpreter sets its own SIGINT handler; the program's must be in force while a script
// runs and after it.
void markSigint(int) {}
TEST_F(RexxPlatformTest, ProgramKeepsItsSignalHandlers) {
  // markSigint is installed and the previous action kept in old. The sigaction at the end restores
  // old and reads back the handler that was in force after the script.
  struct sigaction mine {
  }, old{};
  mine.sa_handler = markSigint;
  sigaction(SIGINT, &mine, &old);
  bool during = false;
  host.call = [&](const std::string&,
                  const std::vector<std::string>&) -> std::optional<std::string> {
    struct sigaction now {};
    // A null new action makes this a query only, leaving the handler in force unchanged.
    sigaction(SIGINT, nullptr, &now);
    during = now.sa_handler == markSigint;
    return "";
  };
  std::string p = write("s.cmd", "/* */\nx = EchoQX(1)\n");
  platform::runRexxFile(p, "", host);
  struct sigaction after {};
  sigaction(SIGINT, &old, &after);
  EXPECT_TRUE(during);
  EXPECT_EQ(after.sa_handler, markSigint);
}

TEST_F(RexxPlatformTest, ManyCallsAndLongResults) {
  host.call = [](const std::string&,
                 const std::vector<std::string>& args) -> std::optional<std::string> {
    // Each of 20000 calls returns 1000 characters, so the length SAY reports is that of the last
    // result.
    return std::string(1000, args.empty() ? 'e' : 'a');
  };
  std::string p = write("e.cmd", "/* */\ndo i = 1 to 20000\n  x = EchoQX(i)\nend\nsay length(x)\n");
  auto r = platform::runRexxFile(p, "", host);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(said, (std::vector<std::string>{"1000"}));
}

}  // namespace
