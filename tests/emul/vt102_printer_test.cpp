// The printer the VT-102 passes text to: a real print command (QX_PRINTER) taking the bytes,
// a command that cannot be found, and one that goes away while it is being written to; and a
// remote side that prints at will: a flood of print runs and print commands that never read
// go through the print queue without holding the display.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "emul/vt102.h"
#include "emul_fixture.h"
#include "platform/printer.h"
#include "record/print_queue.h"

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
  ASSERT_TRUE(vt.printQueue().waitIdle(platform::Millis(20000)));
  EXPECT_EQ(s.read("job"), "Page one\r\n\r");
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "shown");
}

// --- A remote side that prints at will -------------------------------------------------------

namespace {

// A printer that never takes a byte, as a print command that does not read; it counts how many
// were opened and how many are open.
struct StuckPrinters {
  struct Printer : platform::Printer {
    explicit Printer(StuckPrinters& p) : p(p) { ++p.open; }
    ~Printer() override { --p.open; }
    bool write(std::string_view) override { return false; }
    void close() override {}
    Offer offer(std::string_view, std::size_t& taken) override {
      taken = 0;
      return Offer::Full;
    }
    bool finished() override { return false; }
    StuckPrinters& p;
  };
  std::atomic<int> opened{0}, open{0};
  std::unique_ptr<platform::Printer> make() {
    ++opened;
    return std::make_unique<Printer>(*this);
  }
};

std::string pairs(int n, const std::string& text) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x1b[5i" + text + "\x1b[4i";
  return s;
}

// Whether a process that is not a zombie runs with this exact argument list (NUL-separated).
bool runningWithArgs(const std::string& args) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmd(entry.path() / "cmdline");
    std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (line != args) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
      return true;
  }
  return false;
}

double secondsToFeed(emul::Vt102Emulation& vt, const std::string& bytes) {
  auto t0 = std::chrono::steady_clock::now();
  emultest::Rig::feed(vt, bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// 500 print runs in one burst start the print command a bounded number of times, none of them
// while the display waits; the runs the queue cannot hold are counted, and nothing is shown.
TEST(PrinterFlood, PairsStartABoundedNumberOfCommands) {
  emultest::Rig rig;
  emul::Vt102Settings settings;
  emul::Vt102Modes modes;
  StuckPrinters printers;
  {
    emul::Vt102Emulation vt(rig.ctx, settings, modes);
    vt.setDirectory("/nonexistent-vt102-dir");
    vt.setPrinterOpener([&] { return printers.make(); });
    vt.start();
    EXPECT_LT(secondsToFeed(vt, pairs(500, "page") + "shown"), 2.0);
    EXPECT_LE(printers.opened.load(), 4);
    EXPECT_EQ(emultest::rowOf(rig.screen, 1), "shown");
    record::PrintCounts c = vt.printQueue().counts();
    EXPECT_EQ(c.jobs + c.jobsDropped, 500u);
    EXPECT_LE(c.jobs, 4u);
  }
  // Ending the emulation ends its queue, and the stuck command with it.
  EXPECT_EQ(printers.open.load(), 0);
}

// A print command that never reads does not hold the feed: the job is lost, the display goes on.
TEST(PrinterFlood, CommandThatNeverReadsDoesNotHoldTheDisplay) {
  Scratch s;
  // A sleep no other process runs, to look for afterwards (the command may be ended before
  // it could say who it is, on a busy machine).
  const std::string seconds = "1000." + std::to_string(::getpid());
  EnvVar printer("QX_PRINTER", "sleep " + seconds);
  emultest::Rig rig;
  emul::Vt102Settings settings;
  emul::Vt102Modes modes;
  record::PrintLimits limits;
  limits.stallLimit = platform::Millis(300);
  limits.stopGrace = platform::Millis(200);
  record::PrintQueue queue(
      &platform::openPrinter, [] { return true; }, limits);
  emul::Vt102Emulation vt(rig.ctx, settings, modes);
  vt.setDirectory(s.dir);
  vt.setPrintQueue(&queue);
  vt.start();
  // Far more than a pipe holds.
  EXPECT_LT(secondsToFeed(vt, "\x1b[5i" + std::string(1 << 20, 'x') + "\x1b[4iafter"), 2.0);
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "after");
  ASSERT_TRUE(queue.waitIdle(platform::Millis(20000)));
  record::PrintCounts c = queue.counts();
  EXPECT_EQ(c.commands, 1u);
  EXPECT_EQ(c.jobsLost, 1u);
  EXPECT_GT(c.bytesDropped, 0u);
  // The command was ended.
  EXPECT_FALSE(runningWithArgs("sleep" + std::string(1, '\0') + seconds + '\0'));

  // The next job prints as usual.
  EnvVar good("QX_PRINTER", "cat > '" + s.dir + "/job'");
  emultest::Rig::feed(vt, "\x1b[5inext\x1b[4i");
  ASSERT_TRUE(queue.waitIdle(platform::Millis(20000)));
  EXPECT_EQ(s.read("job"), "next\r");
}

// The same fault through the queue the emulation makes for itself: a command that only sleeps
// must not hold the feed for as long as it sleeps.
TEST(PrinterFlood, FeedReturnsWhileTheCommandSleeps) {
  EnvVar printer("QX_PRINTER", "sleep 3");
  emultest::Rig rig;
  emul::Vt102Settings settings;
  emul::Vt102Modes modes;
  emul::Vt102Emulation vt(rig.ctx, settings, modes);
  vt.setDirectory("/nonexistent-vt102-dir");
  vt.setPrinterOpener(&platform::openPrinter);
  vt.start();
  EXPECT_LT(secondsToFeed(vt, "\x1b[5i" + std::string(1 << 20, 'x') + "\x1b[4iafter"), 1.0);
  EXPECT_EQ(emultest::rowOf(rig.screen, 1), "after");
}

// A large job reaches the print command whole and in order; jobs queued behind it follow in
// order, one command at a time; a job of nothing but the closing CR starts no command.
TEST(PrinterFlood, JobsArriveWholeAndInOrder) {
  Scratch s;
  EnvVar printer("QX_PRINTER", "cat >> '" + s.dir + "/out'; echo '<end>' >> '" + s.dir + "/out'");
  emultest::Rig rig;
  emul::Vt102Settings settings;
  emul::Vt102Modes modes;
  record::PrintQueue queue(&platform::openPrinter, [] { return true; });
  emul::Vt102Emulation vt(rig.ctx, settings, modes);
  vt.setDirectory(s.dir);
  vt.setPrintQueue(&queue);
  vt.start();
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + " ";
  emultest::Rig::feed(vt, "\x1b[5i" + big + "\x1b[4i\x1b[5i\x1b[4i\x1b[5isecond\x1b[4i");
  ASSERT_TRUE(queue.waitIdle(platform::Millis(60000)));
  EXPECT_EQ(s.read("out"), big + "\r<end>\nsecond\r<end>\n");
  record::PrintCounts c = queue.counts();
  EXPECT_EQ(c.commands, 2u);
  EXPECT_EQ(c.jobsEmpty, 1u);
  EXPECT_EQ(c.jobsLost + c.jobsDropped + c.bytesDropped, 0u);
}
