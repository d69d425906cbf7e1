// The terminal session: the session threads and their gates, the key loop, the receive loop,
// macros, the command table, the receive watchers and the transfer status socket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// Runs one command by name (any case). A name that matches nothing does nothing.
void RunCommand(std::string_view name);
// The chain of watchers every received byte passes; gives the byte back unchanged.
std::uint8_t ReceiveFilters(std::uint8_t c);

// The string watch: up to 10 strings of up to 80 characters.
void setWatchStrings(const std::vector<std::string>& strings);
// Waits until a watched string arrives (its 0-based index), the timeout in seconds passes
// (timeout > 0) or a script halt is asked for (-1).
int WatchStrings(int timeout);

// Run-time values of the session.
struct SessionState {
  std::string doorwayKeyName;   // the key bound to DOORWAY, for the status line
  std::string learnKeyName;     // the key bound to LEARN SCRIPT
  std::string connectScript;    // set by the dialer, run after it returns
  std::string password;         // set by the dialer from the dialed entry
  std::string lastScript;       // the RUN SCRIPT prompts' buffers
  std::string lastScriptParams;
};
SessionState& session();

// Starts the gates and the status, display, keyboard and screen threads; false when they
// cannot be made.
bool startSession();
// The main thread's work for the rest of the run: serves the transfer status socket.
[[noreturn]] void ServeTransferStatusPipe();
// Writes a status record to the transfer status socket when a client is connected.
void transferStatusWrite(const void* data, std::size_t length);
// The socket's path: $XDG_RUNTIME_DIR/qxxfer, else /tmp/qxxfer-UID.
std::string transferStatusPath();

// Tells the receive loop that the bytes it took from the buffer after the current one belong
// to a protocol that has run meanwhile (an automatic download): they are not shown.
void dropRestOfReceivedChunk();

// The receive loop's work on one byte taken from the receive buffer (input translation,
// watchers, the emulation, the extra LF); exposed for tests.
void receiveOne(std::uint8_t b);

}  // namespace core
