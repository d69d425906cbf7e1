// The terminal session: the session threads and their gates, the key loop, the receive loop,
// macros, the command table, the receive watchers and the transfer status socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "ui/keyboard.h"
#include "ui/screen_thread.h"

namespace core {

using ui::KeyCode;

// The three gates: the display thread waits on the first (the screen thread paces on it), the
// status thread on the second, the keyboard thread on the third.
ui::Gate& displayGate();
ui::Gate& statusGate();
ui::Gate& keyboardGate();

// Stops the session threads at their next cycle and waits until the terminal screen has shown
// everything; ResumeSession lets them run again.
void PauseSession();
void ResumeSession();
// Before an external program owns the port and screen: the status and screen threads are held.
void YieldToExternal();
void RestoreThreads();

// Reads one key and acts on it; returns its code (0 when the emulation sent it itself).
KeyCode ProcessKey();
// Sends text with the modem-string rules; a command name in braces runs that command.
void RunMacro(std::string_view text);
// The chain of watchers every received byte passes; gives the byte back unchanged.
std::uint8_t ReceiveFilters(std::uint8_t c);

// The places in that chain, in the order they see each byte. Each subsystem that watches the
// received stream adds its watcher from its own install(); a watcher does nothing while its
// owner is idle and must not keep the byte.
enum class ReceiveWatch {
  Learn,         // learn mode's record of the remote side's prompts
  StringWatch,   // the session's string watch (scripts wait on it)
  AutoReceive,   // downloads the remote side starts
  NumberDetect,  // phone numbers announced by the remote side
};
struct ReceiveWatcher {
  // Takes one byte.
  std::function<void(std::uint8_t c)> each;
  // Optional: takes n bytes at once, none of them CR or LF and none able to make the watcher
  // act (start a download, ask a question); with it, ordinary text reaches the watcher in runs.
  std::function<void(const std::uint8_t* bytes, std::size_t n)> plain;
  // Optional beside plain: how many more such bytes it can take before one might make it act
  // (without it: any number).
  std::function<std::size_t()> room;
  // Optional: the watcher is called only while this flag is set (idle, it costs nothing).
  const std::atomic<bool>* active = nullptr;
  // Optional: called before the bytes of each read, active or not (a watcher that keeps what it
  // looks for in the settings takes it again: a change shows from the next read on).
  std::function<void()> newRead;
  // Optional, the two together: how many of the n bytes that follow (CR and LF among them) the
  // watcher can take without any of them making it act (looking changes nothing), and the
  // taking of such bytes. While every active watcher has them, text reaches the watchers in runs
  // of whole lines; a byte that might make one act still goes to each watcher alone.
  std::function<std::size_t(const std::uint8_t* bytes, std::size_t n)> quiet;
  std::function<void(const std::uint8_t* bytes, std::size_t n)> run;
};
void addReceiveWatcher(ReceiveWatch slot, ReceiveWatcher watcher);
void addReceiveWatcher(ReceiveWatch slot, std::function<void(std::uint8_t c)> each,
                       const std::atomic<bool>* active = nullptr);
// Every key the key loop handled goes to these, in the order they were added.
void addKeyWatcher(std::function<void(KeyCode key)> watcher);
// Forgets every watcher and the script runner other subsystems added; the session's own string
// watch stays (tests start from a bare session).
void clearWatchers();

// Runs scripts for the session (the start-up script, RUN SCRIPT, the dialer's connect script);
// set by the scripting subsystem. Without one, asking for a script does nothing.
void setScriptRunner(std::function<void(const std::string& name, const std::string& params)> run);
void runScript(const std::string& name, const std::string& params);
// Runs the connect script the dialer left, if any, and forgets it.
void runConnectScript();

// The string watch: up to 10 strings of up to 80 characters.
void setWatchStrings(const std::vector<std::string>& strings);
// Waits until a watched string arrives (its 0-based index), the timeout in seconds passes
// (timeout > 0) or halted says the waiting script is to stop (-1).
int WatchStrings(int timeout, const std::function<bool()>& halted = {});

// Run-time values of the session.
struct SessionState {
  std::string doorwayKeyName;  // the key bound to DOORWAY, for the status line
  std::string learnKeyName;    // the key bound to LEARN SCRIPT
  std::string connectScript;   // set by the dialer, run after it returns
  std::string password;        // set by the dialer from the dialed entry
  std::string lastScript;      // the RUN SCRIPT prompts' buffers
  std::string lastScriptParams;
};
SessionState& session();

// Starts the gates and the status, display, keyboard and screen threads; false when they
// cannot be made.
bool startSession();
// Makes the transfer status socket (once per run; start-up does it before terminal mode). A
// live run's socket is never taken over: the run goes without one then.
void openTransferStatusSocket();
// "" when the socket serves, else the one message that says why the run goes without it
// (another live run serves the path, or it cannot be made).
const std::string& transferStatusNotice();
// Closes the socket's connections and removes its file (at the end of the run).
void closeTransferStatusSocket();
// The main thread's work for the rest of the run: serves the transfer status socket (made
// first when it is not yet), several clients at once, never waiting on any of them.
[[noreturn]] void ServeTransferStatusPipe();
// Writes a status record to the transfer status socket when a client is connected.
void transferStatusWrite(const void* data, std::size_t length);
// The socket's path: $XDG_RUNTIME_DIR/qxxfer, else /tmp/qxxfer-UID.
std::string transferStatusPath();

// Called by a watcher on the receive loop before a protocol takes over the line (an automatic
// download): the bytes the loop took from the buffer after the current one go back to the
// buffer for the protocol to read, and what the protocol leaves after its end is then shown.
void returnRestOfReceivedChunk();

// True when the remote side speaks UTF-8 (--charset, else: programs run through exec: do, serial
// lines and telnet do not): its text is decoded into code page 437 cells, typed characters are
// encoded back.
bool remoteSpeaksUtf8();

// The receive loop's work on one byte taken from the receive buffer (input translation,
// watchers, the emulation, the extra LF); exposed for tests.
void receiveOne(std::uint8_t b);
// The same for bytes of one read, as the receive loop takes them (ordinary text in runs); what a
// watcher hands back goes to the receive buffer.
void receiveBytes(std::string_view bytes);

}  // namespace core
