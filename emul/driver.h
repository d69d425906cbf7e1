// The emulation interface: the eight operations every terminal emulation provides, the services
// an emulation draws on (a terminal screen, a line recorder, a way to answer the remote side),
// the emulation numbers and names, and the set of emulations of which one is current.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "record/line_recorder.h"
#include "ui/terminal_screen.h"

namespace emul {

using KeyCode = std::uint16_t;

// Emulation numbers, as the configuration stores them.
enum EmulationNumber : int { kTty = 0, kAnsi = 1, kOs2You = 2, kVt102 = 3, kAvatar = 4 };
inline constexpr int kEmulationCount = 5;

// The names, five fixed 10-byte fields in number order.
inline constexpr char emulationNames[kEmulationCount][10] = {"TTY", "ANSI", "OS2You", "VT-102",
                                                             "0+ Avatar"};

// The tab stops of the TTY, ANSI, OS2You and Avatar emulations (1-based columns). The last one
// lies past the 80-column screen: moving there leaves the cursor in column 80.
inline constexpr std::array<int, 10> textTabStops = {9, 17, 25, 33, 41, 49, 57, 65, 73, 81};

// The first stop of textTabStops right of column x, or 0 when there is none.
int nextTextTab(int x);

// What an emulation works with. Tests build their own; the program's is defaultContext().
struct EmulationContext {
  ui::TerminalScreen* screen = nullptr;
  record::LineRecorder* recorder = nullptr;
  // Bytes for the remote side (status reports, remote keys). The session connects the port,
  // which sends them at once; until then replies are dropped.
  std::function<void(std::string_view)> send;
  // A one-line pop-up (title, text, width) shown for half a second or until a key.
  std::function<void(std::string_view, std::string_view, int)> popup;

  void reply(std::string_view bytes) const {
    if (send) send(bytes);
  }
};

// One terminal emulation: the eight operations, in the interface's order.
class EmulationDriver {
 public:
  virtual ~EmulationDriver() = default;
  // Begins the emulation: sets its modes and loads its settings. Always 0.
  virtual int start() = 0;
  // Ends the emulation: saves its settings. 0, or 1 when they could not be written.
  virtual int stop() = 0;
  // Interprets one byte as received and as translated by the input table. Always 1.
  virtual int receiveByte(std::uint8_t raw, std::uint8_t translated) = 0;
  // Interprets n received bytes in order, exactly as receiveByte would one at a time (raw and
  // translated side by side). Emulations that can take plain text a row at a time do so.
  virtual void receiveRun(const std::uint8_t* raw, const std::uint8_t* translated, std::size_t n);
  // Shows the emulation's setup screen.
  virtual int setup() = 0;
  // What is left of a keystroke for the session loop; 0 when the emulation sent it itself.
  virtual KeyCode mapKey(KeyCode code) = 0;
  virtual void bell() = 0;
  virtual void backspace() = 0;
  // Brings the physical screen up to date with the terminal screen.
  virtual void refresh() = 0;
};

// State every emulation of a set shares: the ANSI rendition, which the Avatar emulation uses too.
struct SgrState {
  int foreground = 7;
  int background = 0;
  int bold = 0;
  int blink = 0;
};

// One instance of each emulation, drawing through one context, and the one that is current.
// Emulation state lives in the instances, so it survives a change of emulation.
class EmulationSet {
 public:
  explicit EmulationSet(EmulationContext& context);
  ~EmulationSet();

  // Stops the current emulation, installs number (0..4; any other number keeps the current
  // one) and starts it; gives start's result, or 0 when nothing is installed.
  int select(int number);
  // The current emulation; nullptr before the first selection.
  EmulationDriver* current() const { return current_.load(); }
  // The number of the current emulation, -1 before the first selection.
  int currentNumber() const { return currentNumber_; }
  // The instance for number 0..4.
  EmulationDriver& driver(int number) { return *drivers_[number]; }
  // Each byte of text up to a NUL through receiveByte (raw = translated).
  void feed(std::string_view text);
  // feed, then one refresh.
  void show(std::string_view text);

  EmulationContext& context() { return context_; }
  SgrState& ansiSgr() { return ansiSgr_; }

 private:
  EmulationContext& context_;
  SgrState ansiSgr_;
  std::array<std::unique_ptr<EmulationDriver>, kEmulationCount> drivers_;
  std::atomic<EmulationDriver*> current_{nullptr};
  int currentNumber_ = -1;
};

// Builds the emulation with that number (0..4) for a set. The table behind it is the one place
// that knows which class implements which number.
std::unique_ptr<EmulationDriver> makeEmulation(int number, EmulationSet& set);

// --- The program's emulation --------------------------------------------------------------

// The context of the running program: the global terminal screen and line recorder, the
// toolkit's message window for pop-ups.
EmulationContext& defaultContext();
// The program's emulation set on defaultContext().
EmulationSet& emulations();
int selectEmulation(int number);
void feedEmulation(std::string_view text);
void showThroughEmulation(std::string_view text);
// The current driver of the program, nullptr before the first selection.
EmulationDriver* currentEmulation();

}  // namespace emul
