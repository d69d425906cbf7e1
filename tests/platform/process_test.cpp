// Running other programs: how their end is reported, why one could not start, and words that
// reach the shell unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"

namespace {

TEST(ProcessTest, ReportsExitStatusSignalAndWhyAProgramCouldNotStart) {
  EXPECT_EQ(platform::runProgram({"/bin/sh", "-c", "exit 7"}).exitStatus, 7);
  // A shell killed by SIGTERM counts as started, and its status is 128 + 15, the shell's
  // convention for death by signal.
  platform::RunResult killed = platform::runProgram({"/bin/sh", "-c", "kill -TERM $$"});
  EXPECT_TRUE(killed.started);
  EXPECT_EQ(killed.exitStatus, 128 + 15);

  platform::RunResult missing = platform::runProgram({"no-such-program-here"});
  EXPECT_FALSE(missing.started);
  // When the program cannot be run, error carries the system's message text, here the one for
  // ENOENT.
  EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;

  platform::RunOptions nowhere;
  nowhere.directory = "/no/such/directory";
  platform::RunResult badDir = platform::runProgram({"/bin/true"}, nowhere);
  EXPECT_FALSE(badDir.started);
  // A directory that cannot be entered also stops the start, and the message names that directory.
  EXPECT_NE(badDir.error.find("/no/such/directory"), std::string::npos) << badDir.error;

  platform::RunResult notProgram = platform::runProgram({"/etc/passwd"});
  EXPECT_FALSE(notProgram.started);
}

TEST(ProcessTest, AQuotedWordReachesTheProgramAsItIs) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Words full of quotes, shell operators, whitespace and glob characters; the empty word checks
  // that quoting still yields an argument.
  const std::string words[] = {
      "", "plain", "two words", "it's", "'''", "$(id) `id` ; | & > <", "\\ \" \n\t*?[a]"};
  for (const std::string& w : words) {
    platform::RunOptions o;
    o.stdoutFd = fds[1];
    ASSERT_TRUE(
        platform::runProgram(platform::shellCommand("printf '%s\\0' " + platform::shellQuote(w)), o)
            .started);
    std::string got;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != 0) got += c;
    EXPECT_EQ(got, w);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ProcessTest, EnvironmentEntriesReplaceOurs) {
  platform::RunOptions o;
  o.environment = {"HOME=/elsewhere", "QX_EXTRA=1"};
  EXPECT_EQ(platform::runProgram(
                {"/bin/sh", "-c", "test \"$HOME\" = /elsewhere && test \"$QX_EXTRA\" = 1"}, o)
                .exitStatus,
            0);
}

}  // namespace
