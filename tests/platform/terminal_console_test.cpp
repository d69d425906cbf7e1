// The ncurses console on a real terminal: this test program runs itself inside a detached tmux
// session (the child test below), and the parent reads the pane back and sends keys to it.
#include "platform/terminal_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A private tmux server with one pane.
class Tmux {
 public:
  Tmux() : socket_("qxtc" + std::to_string(::getpid())) {}
  ~Tmux() { run(cmd("kill-server") + " 2>/dev/null"); }
  std::string cmd(const std::string& args) const {
    return "tmux -L " + socket_ + " -f /dev/null " + args;
  }
  void start(const std::string& shellCommand, int cols, int rows) {
    run(cmd("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"" +
            shellCommand + "\""));
    run(cmd("set -g default-terminal tmux-256color"));
  }
  std::string capture() const { return run(cmd("capture-pane -p -t 0 2>/dev/null")); }
  void keys(const std::string& k) const { run(cmd("send-keys -t 0 " + k)); }
  // Waits up to 10 s for text to show in the pane.
  bool waitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_;
};

bool haveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

}  // namespace

// Runs only inside the pane: draws a few cells, then reports every key until Esc.
TEST(TerminalConsoleChild, Run) {
  const char* out = std::getenv("QX_TC_KEYS");
  if (!out) GTEST_SKIP() << "runs inside the terminal test";
  std::string error;
  auto console = platform::openTerminalConsole(&error);
  ASSERT_TRUE(console) << error;
  console->writeAt(1, 1, "Hello", 0x1E);
  console->writeAt(1, 2, "\xC9\xCD\xBB\x01\xB1", 0x07);
  console->writeAt(80, 25, "Z", 0x70);
  console->setCursorAbs(4, 9);
  console->setTitle("Quixmere \x01");
  std::string keys;
  for (;;) {
    platform::KeyCode k = console->readKeyFor(platform::Millis(15000));
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X ", k);
    keys += buf;
    console->writeAt(1, 3, keys, 0x07);
    if (k == 0 || k == 0x011B) break;
    if (k == 0x3F00) {  // F5: a shell-out
      console->suspend();
      std::printf("in the shell\n");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      console->resume();
    }
  }
  console->shutdown();
  std::ofstream(out) << keys;
}

TEST(TerminalConsole, RefusesWhenNotATerminal) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open("/dev/null", O_RDWR);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    std::string error;
    auto c = platform::openTerminalConsole(&error);
    ::_exit(c == nullptr && !error.empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalConsole, DrawsDecodesKeysResizesAndPutsTerminalBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string dir = ::testing::TempDir() + "qxtc" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  std::string keysFile = dir + "/keys", before = dir + "/before", after = dir + "/after";
  Tmux tmux;
  // The terminal modes are recorded before and after the program, then the pane stays up.
  tmux.start("stty -g > " + before + "; TERM=tmux-256color QX_TC_KEYS=" + keysFile + " " + self +
                 " --gtest_filter=TerminalConsoleChild.Run 2>/dev/null; stty -g > " + after +
                 "; echo child-done; sleep 30",
             90, 30);
  ASSERT_TRUE(tmux.waitFor("Hello")) << tmux.capture();
  std::string screen = tmux.capture();
  EXPECT_NE(screen.find("Hello"), std::string::npos);
  EXPECT_NE(screen.find("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x98\xBA\xE2\x96\x92"),
            std::string::npos)
      << "CP437 box, smiley and shade as Unicode:\n"
      << screen;
  EXPECT_EQ(run(tmux.cmd("display -p -t 0 '#{cursor_x},#{cursor_y}'")), "9,4\n");
  // Bright yellow on blue for attribute 0x1E.
  std::string coloured = run(tmux.cmd("capture-pane -p -e -t 0"));
  EXPECT_NE(coloured.find("93m\x1b[44mHello"), std::string::npos) << coloured;

  // Too small: one line saying so; large enough again: everything back.
  run(tmux.cmd("resize-window -t 0 -x 70 -y 30"));
  EXPECT_TRUE(tmux.waitFor("The terminal is 70 x 30")) << tmux.capture();
  run(tmux.cmd("resize-window -t 0 -x 90 -y 30"));
  EXPECT_TRUE(tmux.waitFor("Hello")) << tmux.capture();

  EXPECT_EQ(run(tmux.cmd("display -p -t 0 '#{pane_title}'")), "Quixmere \xE2\x98\xBA\n");

  // F5 makes the child give the terminal back for a moment; then it is drawn again.
  tmux.keys("F5");
  EXPECT_TRUE(tmux.waitFor("in the shell")) << tmux.capture();
  EXPECT_TRUE(tmux.waitFor("\xE2\x95\x94\xE2\x95\x90")) << tmux.capture();

  // Each key on its own, with time for the Esc decision between them.
  for (const char* k : {"C-Home", "M-x", "BTab", "S-F3", "C-c", "M-Up", "KPEnter", "Escape"}) {
    tmux.keys(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  ASSERT_TRUE(tmux.waitFor("child-done")) << tmux.capture();
  EXPECT_EQ(readFile(keysFile), "3F00 7700 2D00 0F00 5600 2E03 9800 E00D 011B ");
  EXPECT_EQ(readFile(before), readFile(after)) << "terminal modes not put back";
  ::system(("rm -rf " + dir).c_str());
}
