#include "platform/rexx.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#if defined(QX_HAVE_REGINA)
#define INCL_REXXSAA
#include <rexxsaa.h>
#endif

namespace platform {

#if defined(QX_HAVE_REGINA)

namespace {

// The host of the script running on this thread.
thread_local const RexxHost* currentHost = nullptr;

constexpr const char* kExitName = "QX_Rexx_SIO_Exit";
constexpr const char* kStartExitName = "QX_Rexx_Init_Exit";

// The threads running a script now, for haltRexxScripts.
std::mutex runningMutex;
std::set<pthread_t> runningThreads;

// The interpreter keeps its halt flag per thread and only the thread itself can set it; a pure
// REXX loop calls nothing of ours, so the halt reaches it as this signal.
int haltSignal() {
  return SIGRTMIN + 1;
}

// The halt signal's handler: raises the interpreter's halt flag of this thread.
void onHaltSignal(int) {
  if (currentHost != nullptr) RexxSetHalt(getpid(), 0);
}

// Installs the halt signal's handler once.
void installHaltSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = onHaltSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(haltSignal(), &sa, nullptr);
  });
}

// The program's own handlers of the signals the interpreter takes over while it runs.
struct SavedSignals {
  struct sigaction intr {
  }, term{}, hup{};
  void save() {
    sigaction(SIGINT, nullptr, &intr);
    sigaction(SIGTERM, nullptr, &term);
    sigaction(SIGHUP, nullptr, &hup);
  }
  void restore() const {
    sigaction(SIGINT, &intr, nullptr);
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGHUP, &hup, nullptr);
  }
};
thread_local SavedSignals savedSignals;

// Raises the interpreter's halt when the host asks for it (called on the script's thread).
void passHalt(const RexxHost* host) {
  if (host->halted && host->halted()) RexxSetHalt(getpid(), 0);
}

std::string_view view(const RXSTRING& s) {
  if (s.strptr == nullptr) return {};
  return std::string_view(s.strptr, s.strlength);
}

// Writes text into a result string, taking interpreter memory when the given area is too small.
void setResult(PRXSTRING out, const std::string& text) {
  if (out->strptr == nullptr || out->strlength < text.size()) {
    void* mem = RexxAllocateMemory(static_cast<ULONG>(text.size() + 1));
    if (mem == nullptr) {
      out->strlength = 0;
      return;
    }
    out->strptr = static_cast<char*>(mem);
  }
  if (!text.empty()) std::memcpy(out->strptr, text.data(), text.size());
  out->strlength = static_cast<ULONG>(text.size());
}

// The one entry point of every external function: hands the call to the host.
APIRET APIENTRY functionEntry(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  const RexxHost* host = currentHost;
  if (host == nullptr || !host->call) return 40;
  std::vector<std::string> args;
  args.reserve(argc);
  for (ULONG i = 0; i < argc; ++i) args.emplace_back(view(argv[i]));
  std::optional<std::string> r = host->call(name ? name : "", args);
  passHalt(host);
  if (!r) return 40;
  setResult(result, *r);
  return 0;
}

// The subcommand environment: the command goes to the host; the script sees an empty return
// code and no condition.
APIRET APIENTRY commandEntry(PRXSTRING command, PUSHORT flags, PRXSTRING retc) {
  const RexxHost* host = currentHost;
  if (host != nullptr && host->command) host->command(command ? view(*command) : "");
  *flags = RXSUBCOM_OK;
  setResult(retc, "");
  return 0;
}

// Standard output (SAY, trace and error texts) to the host, and the halt test.
LONG APIENTRY exitEntry(LONG function, LONG subfunction, PEXIT parm) {
  const RexxHost* host = currentHost;
  if (host == nullptr) return RXEXIT_NOT_HANDLED;
  if (function == RXSIO && (subfunction == RXSIOSAY || subfunction == RXSIOTRC)) {
    if (!host->say) return RXEXIT_NOT_HANDLED;
    // Both parameter blocks start with the string.
    auto* p = reinterpret_cast<RXSIOSAY_PARM*>(parm);
    host->say(view(p->rxsio_string));
    return RXEXIT_HANDLED;
  }
  if (function == RXINI) {
    // The interpreter has set its own SIGINT/SIGTERM/SIGHUP handlers by now: the program's
    // come back, so that those signals still end the program in order.
    savedSignals.restore();
    passHalt(host);
    return RXEXIT_HANDLED;
  }
  return RXEXIT_NOT_HANDLED;
}

// Puts the previous host back when a run ends (also a nested run on the same thread), and
// keeps the thread in the running set meanwhile.
struct HostScope {
  const RexxHost* saved;
  explicit HostScope(const RexxHost* h) : saved(currentHost) {
    currentHost = h;
    std::lock_guard g(runningMutex);
    runningThreads.insert(pthread_self());
  }
  ~HostScope() {
    currentHost = saved;
    if (saved == nullptr) {
      std::lock_guard g(runningMutex);
      runningThreads.erase(pthread_self());
    }
  }
};

}  // namespace

bool rexxAvailable() {
  return true;
}

void haltRexxScripts() {
  std::lock_guard g(runningMutex);
  for (pthread_t t : runningThreads) pthread_kill(t, haltSignal());
}

RexxResult runRexxFile(const std::string& path, const std::string& argument, const RexxHost& host) {
  RexxResult out;
  std::error_code ec;
  std::string full = std::filesystem::absolute(path, ec).string();
  if (ec) full = path;
  if (!std::filesystem::is_regular_file(full, ec)) return out;

  installHaltSignal();
  savedSignals.save();
  HostScope scope(&host);
  for (const auto& f : host.functions) RexxRegisterFunctionExe(f.c_str(), functionEntry);
  const std::string env = host.environment.empty() ? std::string("SubCmdQX") : host.environment;
  RexxRegisterSubcomExe(env.c_str(), commandEntry, nullptr);
  RexxRegisterExitExe(kExitName, exitEntry, nullptr);
  RexxRegisterExitExe(kStartExitName, exitEntry, nullptr);

  std::string arg = argument;
  RXSTRING argv;
  MAKERXSTRING(argv, arg.data(), static_cast<ULONG>(arg.size()));
  RXSYSEXIT exits[3];
  exits[0].sysexit_name = const_cast<char*>(kExitName);
  exits[0].sysexit_code = RXSIO;
  exits[1].sysexit_name = const_cast<char*>(kStartExitName);
  exits[1].sysexit_code = RXINI;
  exits[2].sysexit_name = nullptr;
  exits[2].sysexit_code = RXENDLST;
  short rc = 0;
  RXSTRING result;
  MAKERXSTRING(result, nullptr, 0);
  APIRET r =
      RexxStart(1, &argv, full.c_str(), nullptr, env.c_str(), RXCOMMAND, exits, &rc, &result);
  if (result.strptr != nullptr) RexxFreeMemory(result.strptr);
  savedSignals.restore();

  RexxDeregisterExit(kStartExitName, nullptr);
  RexxDeregisterExit(kExitName, nullptr);
  RexxDeregisterSubcom(env.c_str(), nullptr);
  for (const auto& f : host.functions) RexxDeregisterFunction(f.c_str());
  out.started = true;
  out.rc = static_cast<int>(static_cast<LONG>(r));
  return out;
}

#else

bool rexxAvailable() {
  return false;
}

void haltRexxScripts() {}

RexxResult runRexxFile(const std::string&, const std::string&, const RexxHost&) {
  return {};
}

#endif

}  // namespace platform
