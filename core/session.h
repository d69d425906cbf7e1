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
#include "core/receive_pipeline.h"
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
// ReceiveWatcher (what a watcher gives) is in core/receive_pipeline.h.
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
// buffer for the protocol to read, and what the protocol leaves after its end is then shown
// (ReceivePipeline::handOverLine of the pipeline running on the calling thread; none: nothing).
void returnRestOfReceivedChunk();

// True when the remote side speaks UTF-8 (--charset, else: programs run through exec: do, serial
// lines and telnet do not): its text is decoded into code page 437 cells, typed characters are
// encoded back.
bool remoteSpeaksUtf8();

// The sinks of the display thread's receive pipeline: the watchers added here in their order,
// the input translation table, the remote side's character set (remoteSpeaksUtf8), the current
// emulation, and the receive buffer for the bytes handed back.
ReceiveSinks sessionReceiveSinks();
// One received byte through a pipeline on those sinks, as a cell of its own (no UTF-8
// decoding), for tests that stand in for the display thread.
void receiveOne(std::uint8_t b);

}  // namespace core
