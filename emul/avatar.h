// Emulation 4, "0+ Avatar": one-byte repeat (^Y), attribute, cursor and area commands after ^V,
// pattern repetition (^V^Y), and for ESC sequences the CSI subset of the ANSI emulation, whose
// rendition state it shares.
#pragma once

#include <array>
#include <cstdint>

#include "emul/ansi_engine.h"
#include "emul/common.h"
#include "emul/driver.h"

namespace emul {

class AvatarEmulation : public EmulationDriver {
 public:
  // What is being collected.
  enum class State : std::uint8_t {
    Normal,
    Escape,         // an ESC sequence, until a letter or white space
    Command,        // the code after ^V
    Attribute,      // ^V^A: 1 byte
    Position,       // ^V^H: 2 bytes
    ScrollUp,       // ^V^J: 5 bytes
    ScrollDown,     // ^V^K: 5 bytes
    ClearArea,      // ^V^L: 3 bytes
    FillArea,       // ^V^M: 4 bytes
    PatternLength,  // ^V^Y: the length byte
    Pattern,        //       the pattern bytes
    PatternCount,   //       the count byte
    RepeatChar,     // ^Y: character, then count
  };

  // A pattern replayed by ^V^Y may hold another ^V^Y, but only this deep: a pattern command
  // completed at a deeper level is consumed without being replayed.
  static constexpr int kMaxPatternNesting = 2;
  // And the work of one outermost ^V^Y (bytes fed, plus the characters that ^Y and the area
  // commands inside it write) is bounded, however the counts of nested patterns multiply: a
  // remote side cannot make the terminal write for minutes with a few dozen bytes. A single
  // pattern's replay (255 bytes, 255 times), or a pattern replaying a pattern of one character
  // 255 times each, fits in it.
  static constexpr long kMaxReplayWork = 1L << 17;

  // sgr is the ANSI emulation's rendition state.
  AvatarEmulation(EmulationContext& ctx, SgrState& sgr);

  int start() override;
  int stop() override { return 0; }
  int receiveByte(std::uint8_t raw, std::uint8_t translated) override;
  void receiveRun(const std::uint8_t* raw, const std::uint8_t* translated, std::size_t n) override;
  int setup() override { return noSetupPopup(ctx_); }
  KeyCode mapKey(KeyCode code) override { return code; }
  void bell() override { ringBell(100); }
  void backspace() override { destructiveBackspace(*ctx_.screen); }
  void refresh() override { ctx_.screen->Flush(); }

  State state() const { return state_; }
  // Cells the area commands have written so far (the measure of their work).
  long areaCells() const { return areaCells_; }
  // The work of every outermost pattern replay so far, for tests.
  long replayWork() const { return replayWork_; }

 private:
  void text(std::uint8_t c);
  void command(std::uint8_t code);
  // Stores an argument byte; true when the command has all it needs.
  bool argument(std::uint8_t b, int needed);
  void area(int attribute, char fill, int rows, int columns);
  void replayPattern(int count);
  // Inside a replay, takes cost from its budget; false (do nothing) when it is spent.
  bool affordable(long cost);

  EmulationContext& ctx_;
  AnsiEngine engine_;
  State state_ = State::Normal;
  int argCount_ = 0;
  std::array<int, 5> args_{};
  int patternLength_ = 0, patternPosition_ = 0;
  std::array<char, 256> pattern_{};
  int replayDepth_ = 0;
  long replayBudget_ = 0;
  long areaCells_ = 0;
  long replayWork_ = 0;
};

}  // namespace emul
