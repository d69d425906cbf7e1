// The Linux options beside the system's own arguments: each option's value, errors that name
// what is wrong, and the system's arguments still counted without the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup.h"

namespace {

using Args = std::vector<std::string>;

// Linux options may come before, between or after the system's own arguments; "/Slogin.cmd" still
// yields the script and suppressOnline.
TEST(CommandLineTest, OptionsTakeTheirValuesAnywhere) {
  core::CommandLine cl = core::parseCommandLine(
      {"--connect", "exec:bash -l", "/Slogin.cmd", "--emulation=vt102", "--charset", "UTF-8"});
  EXPECT_EQ(cl.error, "");
  EXPECT_EQ(cl.run.connect, "exec:bash -l");
  EXPECT_EQ(cl.run.emulation, 3);
  EXPECT_EQ(cl.run.charset, config::RemoteCharset::kUtf8);
  EXPECT_EQ(cl.script, "login.cmd") << "the system's first argument is the first left";
  EXPECT_TRUE(cl.suppressOnline);

  // With only NOFIFO left after the options, suppressOnline stays false.
  cl = core::parseCommandLine({"--device", "/dev/ttyUSB0", "--speed", "115200", "NOFIFO"});
  EXPECT_EQ(cl.run.device, "/dev/ttyUSB0");
  EXPECT_EQ(cl.run.speed, 115200);
  EXPECT_TRUE(cl.noFifo) << "NOFIFO is still the only system argument";
  EXPECT_FALSE(cl.suppressOnline);

  // Emulation names match regardless of case and hyphens, and "0+ Avatar" names the same emulation
  // as "avatar".
  struct {
    const char* name;
    int number;
  } emulations[] = {{"TTY", 0},    {"ansi", 1},   {"OS2You", 2},
                    {"VT-102", 3}, {"avatar", 4}, {"0+ Avatar", 4}};
  for (const auto& e : emulations)
    EXPECT_EQ(core::parseCommandLine({"--emulation", e.name}).run.emulation, e.number) << e.name;
  // --help is recognised even after a system argument, and -h is its short form.
  EXPECT_TRUE(core::parseCommandLine({"/Fstate", "--help"}).help);
  EXPECT_TRUE(core::parseCommandLine({"-h"}).help);
}

TEST(CommandLineTest, AWrongOptionIsAnErrorThatSaysWhat) {
  struct {
    Args args;
    const char* error;
  } cases[] = {
      {{"--conect", "x:23"}, "unknown option: --conect"},
      {{"-x"}, "unknown option: -x"},
      {{"--connect"}, "--connect needs a value"},
      {{"--connect", "exec:"}, "not a connection address: exec:"},
      {{"--connect", "host:notaport"}, "not a connection address: host:notaport"},
      {{"--connect", "exec:" + std::string(130, 'y')}, "connection address too long"},
      {{"--speed", "fast"}, "not a line speed: fast"},
      {{"--speed", "0"}, "not a line speed: 0"},
      {{"--emulation", "vt220"}, "unknown emulation: vt220"},
      {{"--charset", "latin1"}, "unknown character set: latin1"},
      {{"--device", "/dev/ttyS1", "--connect", "exec:sh"}, "cannot be used together"},
  };
  // Each error is matched as a substring, so the message may carry more text around the expected
  // words; a failure prints the first argument and the full error.
  for (const auto& c : cases) {
    core::CommandLine cl = core::parseCommandLine(c.args);
    EXPECT_NE(cl.error.find(c.error), std::string::npos) << c.args[0] << ": " << cl.error;
  }
}

}  // namespace
