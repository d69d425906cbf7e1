// The printer the VT-102 passes text to: a real print command (QX_PRINTER) taking the bytes,
// a command that cannot be found, and one that goes away while it is being written to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "emul/vt102.h"
#include "emul_fixture.h"
#include "platform/printer.h"

namespace {

// Sets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/vt102-printer-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string read(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir;
};

}  // namespace

TEST(Printer, CommandTakesTheBytes) {
  Scratch s;
  EnvVar printer("QX_PRINTER", "cat > '" + s.dir + "/out'");
  auto p = platform::openPrinter();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->write(std::string("line\r\n\0x", 8)));
  p->close();  // waits for the command
  EXPECT_EQ(s.read("out"), std::string("line\r\n\0x", 8));
}

TEST(Printer, NoCommandNoPrinter) {
  Scratch s;
  {
    EnvVar printer("QX_PRINTER", s.dir + "/no-such-program");
    EXPECT_EQ(platform::printerCommand(), "");
    EXPECT_EQ(platform::openPrinter(), nullptr);
  }
  // Without QX_PRINTER the printer is lpr, which is not on this PATH.
  EnvVar printer("QX_PRINTER", std::nullopt);
  EnvVar path("PATH", s.dir);
  EXPECT_EQ(platform::printerCommand(), "");
  EXPECT_EQ(platform::openPrinter(), nullptr);
}

// A command that ends without reading must not take the program down with SIGPIPE.
TEST(Printer, CommandThatGoesAwayIsNotFatal) {
  EnvVar printer("QX_PRINTER", "true");
  auto p = platform::openPrinter();
  ASSERT_NE(p, nullptr);
  ::usleep(100 * 1000);  // let it end
  const std::string block(1 << 16, 'x');
  bool ok = true;
  for (int i = 0; i < 8 && ok; ++i) ok = p->write(block);
  EXPECT_FALSE(ok);
  p->close();
}

// ESC [ 5 i to ESC [ 4 i through the real printer: the bytes and a closing CR, nothing shown.
TEST(Printer, PassThroughReachesThePrintCommand) {
  Scratch s;
  EnvVar printer("QX_PRINTER", "cat > '" + s.dir + "/job'");
  emultest::Rig rig;
  emul::Vt102Settings settings;
  emul::Vt102Modes modes;
  emul::Vt102Emulation vt(rig.ctx, settings, modes);
  vt.setDirectory(s.dir);
  vt.start();
  emultest::Rig::feed(vt, "\x1b[5iPage one\r\n\x1b[4ishown");
  EXPECT_EQ(s.read("job"), "Page one\r\n\r");
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "shown");
}
