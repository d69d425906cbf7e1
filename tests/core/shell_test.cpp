// The DOS command, the editor and the command processor runner, with real programs (small
// shell scripts standing in for the user's shell and editor) on an in-memory console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "comm/fakes.h"
#include "config/config.h"
#include "core/commands.h"
#include "core/shell.h"
#include "platform/console.h"
#include "support/globals.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the object, and puts the old value back.
class EnvScope {
 public:
  // Only the name pointer is kept, so the string passed in must live as long as the object; a null
  // value unsets the variable.
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvScope() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was unset, so the destructor removes it rather than setting it to an
  // empty string.
  std::optional<std::string> old_;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Commands run in dir/work through the current-directory source, while the process's own directory
// is recorded so tests can show it never moves. The phone book hooks count each release and reload
// around a run.
class ShellTest : public ::testing::Test {
 protected:
  qxtest::ProgramGlobals globals_;
  void SetUp() override {
    platform::setConsole(&console);
    config::setDefaults(config::cfg);
    dir = fs::temp_directory_path() / ("qx_shell_" + std::to_string(::getpid()));
    // Removing first clears anything left by an earlier run that had the same process id.
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    core::setCurrentDirectorySource([this] { return (dir / "work").string(); });
    // The comma operator counts the reload and then returns 0.
    core::setPhoneBookHooks([this] { ++released; }, [this] { return ++reloaded, 0; });
    startDir = fs::current_path();
  }
  void TearDown() override {
    core::setCurrentDirectorySource(nullptr);
    core::setPhoneBookHooks(nullptr, nullptr);
    platform::setConsole(nullptr);
    fs::remove_all(dir);
  }
  // A program of the test's own: a shell script at dir/name.
  std::string script(const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // owner_all makes the script executable so it can be run as a program.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  // A recognisable screen: every row its own letter, window, colour and cursor set.
  void paintScreen(int rows) {
    // Row y holds 80 copies of 'A' + y % 26 in attribute 0x10 + y % 15; on 25 rows, row 1 is all
    // 'B' in 0x11.
    console.setMode(rows);
    for (int y = 1; y <= rows; ++y)
      console.writeAt(1, y, std::string(80, static_cast<char>('A' + y % 26)),
                      static_cast<std::uint8_t>(0x10 + y % 15));
    // The window leaves out the last row, so bringing the screen back must restore the window as
    // well as the cells.
    console.window(1, 1, 80, rows - 1);
    console.textAttr(0x1E);
    console.setCursorAbs(rows / 2, 33);
    console.setCursorShape(platform::CursorShape::Block);
  }
  // Runs f on a thread of its own until the console shows text, then presses a key.
  template <typename F>
  bool runUntilShown(F f, const std::string& text) {
    std::thread t(f);
    bool shown = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Rows are polled for up to 10 seconds, yielding between passes.
    while (!shown && std::chrono::steady_clock::now() < until) {
      for (int y = 1; y <= console.rows() && !shown; ++y)
        shown = console.rowText(y).find(text) != std::string::npos;
      std::this_thread::yield();
    }
    // Enter is pressed even if the text never appeared, so the thread can finish and join does not
    // hang.
    console.pushKey(0x1C0D);
    t.join();
    return shown;
  }

  commtest::FakeClockScope clock;
  platform::Console console;
  fs::path dir, startDir;
  int released = 0, reloaded = 0;
};

TEST_F(ShellTest, DosCommandLineRunsInTheWorkingDirectoryWithItsCaseAndBringsTheScreenBack) {
  for (int rows : {25, 43, 50}) {
    SCOPED_TRACE(rows);
    paintScreen(rows);
    platform::ConsoleFrame before = console.snapshot();
    platform::Rect window = console.getWindow();
    // The key is queued before the run; keysQueued being 0 afterwards shows the run used it up.
    console.pushKey(0x1C0D);  // the key that returns to the terminal
    core::RunCommand("DOS:pwd > MiXeD.txt; echo \"$0\" >> MiXeD.txt");
    EXPECT_EQ(slurp(dir / "work" / "MiXeD.txt"),
              (dir / "work").string() + "\n" + platform::shellProgram() + "\n");
    EXPECT_EQ(console.keysQueued(), 0u) << "the key after the command is used up";
    platform::ConsoleFrame after = console.snapshot();
    EXPECT_EQ(after.rows, rows);
    EXPECT_EQ(after.cells, before.cells);
    EXPECT_EQ(after.cursorRow, before.cursorRow);
    EXPECT_EQ(after.cursorCol, before.cursorCol);
    EXPECT_EQ(after.shape, platform::CursorShape::Block);
    EXPECT_EQ(console.getWindow(), window);
    EXPECT_EQ(console.getTextAttr(), 0x1E);
    EXPECT_EQ(fs::current_path(), startDir) << "our own directory never changes";
    fs::remove(dir / "work" / "MiXeD.txt");
  }
  // Each of the three runs releases and reloads the phone book once.
  EXPECT_EQ(released, 3);
  EXPECT_EQ(reloaded, 3);
}

TEST_F(ShellTest, DosAloneRunsTheShellInteractivelyInTheWorkingDirectory) {
  // The script writes its working directory and its argument count next to itself in dir/seen.
  EnvScope shell("SHELL", script("myshell",
                                 "pwd > \"$(dirname \"$0\")/seen\"; echo \"$#\" >> "
                                 "\"$(dirname \"$0\")/seen\"")
                              .c_str());
  // A bare DOS, a lowercase form with a colon, and a colon followed only by spaces all start the
  // shell with no arguments.
  for (const char* name : {"DOS", "dos:", "DOS:   "}) {
    fs::remove(dir / "seen");
    core::RunCommand(name);
    EXPECT_EQ(slurp(dir / "seen"), (dir / "work").string() + "\n0\n") << name;
  }
}

TEST_F(ShellTest, AShellThatCannotStartShowsTheShellErrorWindowAndTheSessionGoesOn) {
  EnvScope shell("SHELL", (dir / "no-such-shell").c_str());
  paintScreen(25);
  platform::ConsoleFrame before = console.snapshot();
  for (const char* name : {"DOS:true", "DOS"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(runUntilShown([&] { core::RunCommand(name); }, "Shell Error"));
    EXPECT_EQ(console.snapshot().cells, before.cells);
  }
  // Both failed runs still reload the phone book.
  EXPECT_EQ(reloaded, 2) << "the dialing directory comes back: the run goes on";
  std::string error;
  // The error text names the shell that could not start.
  EXPECT_EQ(core::RunCommandLine("true", {}, &error), -1);
  EXPECT_NE(error.find("no-such-shell"), std::string::npos) << error;
}

TEST_F(ShellTest, RunCommandLineGivesTheExitStatusAndUnderstandsDir) {
  EXPECT_EQ(core::RunCommandLine("exit 3"), 3);
  EXPECT_EQ(core::RunCommandLine("true"), 0);
  EnvScope pager("PAGER", "cat -n");
  struct {
    const char* line;
    const char* given;
  } cases[] = {{"dir", "ls -l"},
               {" DIR ", "ls -l"},
               {"Dir /p", "ls -l | cat -n"},
               {"dir /w", "dir /w"},
               {"ls -a", "ls -a"}};
  // Dir in any case and with surrounding spaces becomes ls -l, /p pipes it into $PAGER, and any
  // other line, including dir /w, is passed on as given.
  for (const auto& c : cases) EXPECT_EQ(core::commandProcessorLine(c.line), c.given) << c.line;
}

TEST_F(ShellTest, EditFileGivesTheEditorTheNameAsOneArgument) {
  std::string editor = script("ed.sh",
                              "for a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname "
                              "\"$0\")/args\"; pwd >> \"$(dirname \"$0\")/args\"");
  config::setFieldText(config::cfg.files.editor, editor);
  // Spaces, quotes, command substitution and backticks must all reach the editor as one literal
  // argument; the pwned files would exist only if a shell had interpreted the name.
  const std::string nasty = "my file 'quoted' \"too\" $(touch pwned); touch pwned2 `id`";
  paintScreen(43);
  platform::ConsoleFrame before = console.snapshot();
  EXPECT_EQ(core::EditFile(nasty), 0);
  // The script brackets each argument on its own line, then writes its working directory.
  EXPECT_EQ(slurp(dir / "args"), "[" + nasty + "]\n" + (dir / "work").string() + "\n");
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "work" / "pwned2"));
  EXPECT_EQ(console.snapshot().cells, before.cells);
  EXPECT_EQ(std::string(config::fieldText(config::cfg.files.editor)), editor)
      << "the setting keeps its case";
}

TEST_F(ShellTest, AnEditorThatCannotBeFoundGivesWayToVisualThenEditor) {
  std::string visual = script("visual.sh", "echo visual \"$1\" > \"$(dirname \"$0\")/used\"");
  std::string editor = script("editor.sh", "echo editor \"$1\" > \"$(dirname \"$0\")/used\"");
  // No program named QXEDIT is created, so the editor comes from VISUAL, or from EDITOR when
  // VISUAL points at a missing file.
  config::setFieldText(config::cfg.files.editor, "QXEDIT");
  {
    EnvScope v("VISUAL", visual.c_str());
    EnvScope e("EDITOR", editor.c_str());
    core::EditFile("a.txt");
    EXPECT_EQ(slurp(dir / "used"), "visual a.txt\n");
  }
  {
    EnvScope v("VISUAL", (dir / "missing").c_str());
    EnvScope e("EDITOR", editor.c_str());
    core::EditFile("b.txt");
    EXPECT_EQ(slurp(dir / "used"), "editor b.txt\n");
  }
}

TEST_F(ShellTest, ViewFileAsksForTheNameAndEscRunsNothing) {
  std::string editor = script("ed.sh", "echo \"$1\" > \"$(dirname \"$0\")/opened\"");
  config::setFieldText(config::cfg.files.editor, editor);
  paintScreen(25);
  platform::ConsoleFrame before = console.snapshot();
  // Esc at the name prompt opens nothing and leaves the screen as it was.
  console.pushKey(0x011B);
  core::RunCommand("VIEW FILE");
  EXPECT_FALSE(fs::exists(dir / "opened"));
  EXPECT_EQ(console.snapshot().cells, before.cells);

  // The typed name followed by Enter reaches the editor; the lowercase command name is accepted as
  // well.
  console.pushKeys({'n', 'o', 't', 'e', 's', 0x1C0D});
  core::RunCommand("view file");
  EXPECT_EQ(slurp(dir / "opened"), "notes\n");
}

}  // namespace
