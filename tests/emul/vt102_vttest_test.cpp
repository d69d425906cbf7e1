// vttest, the VT100/VT102 test program, run on a pseudo-terminal with its output going through
// the VT-102 emulation onto an 80 x 24 terminal screen and the emulation's replies going back.
// The test drives the main menu and the cursor-movement screens and checks what a VT102 shows
// on the 80-column ones; the 132-column repeats are not checked, as there is no 132-column mode.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "emul/vt102.h"
#include "emul_fixture.h"

namespace {

constexpr const char* kVttest = "/usr/bin/vttest";

struct VttestRun {
  VttestRun() : vt(rig.ctx, settings, modes) {
    rig.screen.Release();
    rig.screen.Create(24);
    rig.screen.SetRegion(1, 24, 0);
    vt.setDirectory("/nonexistent-vt102-dir");
    vt.setPrinterOpener(nullptr);
    rig.ctx.send = [this](std::string_view b) {
      if (master >= 0) (void)!::write(master, b.data(), b.size());
    };
    vt.start();
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      ::setenv("TERM", "vt102", 1);
      ::execl(kVttest, "vttest", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~VttestRun() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }

  // Feeds what vttest writes until the screen holds text (or, with text empty, until it has
  // been quiet for a moment); gives false after the time limit.
  bool pump(const std::string& text, int limitMs = 5000) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      if (!text.empty() && screenText().find(text) != std::string::npos) return true;
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count();
      if (elapsed > limitMs) return text.empty();
      pollfd p{master, POLLIN, 0};
      int quiet = text.empty() ? 300 : 50;
      if (::poll(&p, 1, quiet) <= 0) {
        if (text.empty()) return true;
        continue;
      }
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      emultest::Rig::feed(vt, std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }
  void type(const std::string& keys) { (void)!::write(master, keys.data(), keys.size()); }
  std::string row(int y) const { return emultest::rowOf(rig.screen, y); }
  std::string screenText() const { return emultest::dump(rig.screen); }

  emultest::Rig rig;
  emul::Vt102Settings settings;
  emul::Vt102Modes modes;
  emul::Vt102Emulation vt;
  int master = -1;
  pid_t pid = -1;
};

}  // namespace

TEST(Vt102Vttest, MenuAndCursorMovementScreens) {
  if (::access(kVttest, X_OK) != 0) GTEST_SKIP() << "vttest is not installed";
  VttestRun run;
  ASSERT_TRUE(run.pump("Enter choice number")) << run.screenText();
  EXPECT_NE(run.screenText().find("VT100 test program"), std::string::npos) << run.screenText();

  // 1. The border of *'s and +'s with the frame of E's in the middle (80 columns).
  run.type("1\r");
  ASSERT_TRUE(run.pump("Push <RETURN>")) << run.screenText();
  run.pump("");
  {
    SCOPED_TRACE(run.screenText());
    const std::string stars(80, '*'), pluses = "*" + std::string(78, '+') + "*";
    const std::string side = "*+" + std::string(76, ' ') + "+*";
    const std::string frame = "*+        " + std::string(60, 'E') + "        +*";
    EXPECT_EQ(run.row(1), stars);
    EXPECT_EQ(run.row(2), pluses);
    for (int y : {3, 8, 17, 22}) EXPECT_EQ(run.row(y), side) << "row " << y;
    EXPECT_EQ(run.row(9), frame);
    EXPECT_EQ(run.row(16), frame);
    EXPECT_EQ(run.row(10), "*+        E" + std::string(58, ' ') + "E        +*");
    EXPECT_EQ(run.row(23), pluses);
    EXPECT_EQ(run.row(24), stars);
  }

  // 2. The same in 132 columns: the emulation has no 132-column mode (CSI ? 3 h is ignored),
  // so this screen is not what a VT102 shows; only its prompt is waited for.
  run.type("\r");
  ASSERT_TRUE(run.pump("Push <RETURN>")) << run.screenText();
  run.pump("");

  // 3. Autowrap mixed with control characters (80 columns): the letters I..Z down both
  // margins, A..H scrolled out of the region.
  run.type("\r");
  run.pump("");
  {
    SCOPED_TRACE(run.screenText());
    for (int y = 3; y <= 20; ++y) {
      char upper = static_cast<char>('I' + y - 3);
      EXPECT_EQ(run.row(y), std::string(1, upper) + std::string(78, ' ') +
                                std::string(1, static_cast<char>(upper + 32)))
          << "row " << y;
    }
  }

  // 4. The same in 132 columns (not checked, as 2).
  run.type("\r");
  run.pump("");

  // 5. Cursor-control characters inside escape sequences: four identical lines.
  run.type("\r");
  ASSERT_TRUE(run.pump("Below should be four identical lines")) << run.screenText();
  run.pump("");
  for (int y = 4; y <= 7; ++y) EXPECT_EQ(run.row(y), "A B C D E F G H I") << run.screenText();

  // 6. Leading zeros in escape sequences.
  run.type("\r");
  ASSERT_TRUE(run.pump("leading zeros")) << run.screenText();
  run.pump("");
  EXPECT_EQ(run.row(4), "This is a correct sentence") << run.screenText();
}
