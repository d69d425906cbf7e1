/*
 * Runs other programs on the user's terminal and talks to that terminal while the console is given
 * back. runProgram resolves argv[0] through findProgram and builds every argument and environment
 * array before fork. The child then takes its own process group, the terminal, default signals and
 * the requested descriptors before exec. A failed start comes back as an errno through a
 * close-on-exec pipe; otherwise the parent waits, resuming any stop, and then takes the terminal
 * back for its own group.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform {

namespace {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first word of a command text ("emacs -nw" -> "emacs").
std::string firstWord(const std::string& s) {
  auto from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  auto to = s.find_first_of(" \t", from);
  return s.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The environment for the child: ours, with the entries of extra put in place of ours.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  // Each of our entries whose name matches an extra entry is dropped, and the extras are appended:
  // with extra {"TERM=vt100"}, our TERM=xterm is skipped and TERM=vt100 comes last.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra)
      if (x.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) env.push_back(std::move(entry));
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Whether standard input is our controlling terminal and we are its foreground group.
bool ownsTerminal() {
  return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Makes group the terminal's foreground group. SIGTTOU is held for the call, because taking
// the terminal back happens while we are a background group.
void giveTerminal(pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(STDIN_FILENO, group);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string shellProgram() {
  std::string shell = envValue("SHELL");
  return shell.empty() ? std::string("/bin/sh") : shell;
}

std::vector<std::string> shellCommand(const std::string& commandLine) {
  return {shellProgram(), "-c", commandLine};
}

std::optional<std::string> findProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  std::string path = envValue("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  for (;;) {
    std::size_t to = path.find(':', from);
    std::string dir = path.substr(from, to == std::string::npos ? std::string::npos : to - from);
    // An empty PATH element, as in "/bin::/usr/bin", stands for the current directory.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return std::nullopt;
}

std::string editorCommand(const std::string& setting) {
  // Choices are tried in order and empty ones are skipped. Only the first word must be found, so
  // "emacs -nw" is returned whole when emacs is on PATH.
  for (const std::string& choice : {setting, envValue("VISUAL"), envValue("EDITOR")}) {
    std::string program = firstWord(choice);
    if (!program.empty() && findProgram(program)) return choice;
  }
  return "vi";
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Each quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = std::strerror(ENOENT);
    return result;
  }
  std::optional<std::string> program = findProgram(argv[0]);
  if (!program) {
    struct stat st;
    // A path with '/' that exists but is not an executable regular file reports EACCES; anything
    // else that is not found reports ENOENT.
    int err = argv[0].find('/') != std::string::npos && ::stat(argv[0].c_str(), &st) == 0 ? EACCES
                                                                                          : ENOENT;
    result.error = argv[0] + ": " + std::strerror(err);
    return result;
  }
  // Everything the child needs is built before the fork: after it only exec runs.
  std::vector<std::string> envStrings = childEnvironment(options.environment);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  const char* directory = options.directory.empty() ? nullptr : options.directory.c_str();
  const bool terminal = ownsTerminal();

  // The child reports a failed start (chdir or exec) through this pipe; exec closes it.
  int report[2];
  // On a successful exec the write end closes and the parent reads end of file; a child that fails
  // writes its errno as one int.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    result.error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return result;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    // Both child and parent make the child the foreground group, so it owns the terminal before
    // exec whichever of the two runs first. SIGTTOU is blocked because the child is still a
    // background group here.
    if (terminal) {
      sigset_t ttou;
      sigemptyset(&ttou);
      sigaddset(&ttou, SIGTTOU);
      sigprocmask(SIG_BLOCK, &ttou, nullptr);
      ::tcsetpgrp(STDIN_FILENO, ::getpid());
    }
    // Ignored signals and the blocked mask survive exec, so every handler listed is set back to
    // default and the mask is emptied.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ, SIGCHLD, SIGWINCH,
                    SIGHUP, SIGTERM})
      ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int err = 0;
    if (options.stdinFd >= 0 && ::dup2(options.stdinFd, STDIN_FILENO) < 0) err = errno;
    if (!err && options.stdoutFd >= 0 && ::dup2(options.stdoutFd, STDOUT_FILENO) < 0) err = errno;
    if (!err && options.stderrFd >= 0 && ::dup2(options.stderrFd, STDERR_FILENO) < 0) err = errno;
#ifdef SYS_close_range
    // Descriptors of ours (port, sockets, pipes) are not the program's business.
    if (!err) ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    if (!err && directory && ::chdir(directory) != 0) err = errno;
    if (!err) {
      ::execve(program->c_str(), argp.data(), envp.data());
      err = errno;
    }
    ssize_t w = ::write(report[1], &err, sizeof err);
    (void)w;
    ::_exit(127);
  }
  ::close(report[1]);
  ::setpgid(pid, pid);
  if (terminal) giveTerminal(pid);
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  for (;;) {
    // WUNTRACED makes a stop, such as one from Ctrl-Z, return here; the loop then continues the
    // group and waits again.
    pid_t r = ::waitpid(pid, &status, WUNTRACED);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (WIFSTOPPED(status)) {
      // Nobody here can put it in the background: it goes on in the foreground.
      if (terminal) giveTerminal(pid);
      ::kill(-pid, SIGCONT);
      continue;
    }
    break;
  }
  if (terminal) giveTerminal(::getpgrp());
  // A full int means the start failed, and the child has already been reaped. An ENOENT when a
  // directory was given is reported under the directory's name.
  if (got == static_cast<ssize_t>(sizeof err)) {
    result.error =
        (directory && err == ENOENT ? options.directory : argv[0]) + ": " + std::strerror(err);
    return result;
  }
  result.started = true;
  // A signal ends as 128 plus its number: SIGINT (2) gives 130.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

void writeTerminal(const std::string& plain, int fg, int bg) {
  if (!::isatty(STDOUT_FILENO)) return;
  // PC colour numbers to the terminal's: the PC has blue where ANSI has red, and so on.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string text;
  if (fg >= 0 && bg >= 0) {
    // Bit 8 picks the bright range. fg 14 on bg 1 gives 90 + kAnsi[6] = 93 and 40 + kAnsi[1] = 44,
    // so the sequence is ESC[0;93;44m.
    text = "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsi[fg & 7]) + ";" +
           std::to_string(40 + kAnsi[bg & 7]) + "m" + plain + "\x1b[0m";
  } else {
    text = plain;
  }
  std::size_t done = 0;
  // Loops because write may take only part of the text; any error but EINTR gives up quietly.
  while (done < text.size()) {
    ssize_t r = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    done += static_cast<std::size_t>(r);
  }
}

bool waitTerminalKey() {
  if (!::isatty(STDIN_FILENO)) return false;
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios raw = saved;
  // Without ISIG, Ctrl-C is read as a key instead of raising SIGINT.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  unsigned char c;
  ssize_t r;
  do {
    r = ::read(STDIN_FILENO, &c, 1);
  } while (r < 0 && errno == EINTR);
  // The rest of a key's sequence (an arrow, a function key) goes with it.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  unsigned char rest[64];
  // Bytes that keep arriving within 50 ms of the last read are discarded, up to 64 per read.
  while (r > 0 && ::poll(&p, 1, 50) > 0 && ::read(STDIN_FILENO, rest, sizeof rest) > 0) {
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return true;
}

}  // namespace platform
