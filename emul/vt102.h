// Emulation 3, "VT-102": the DEC VT102 in ANSI mode and in VT52 mode. Escape sequences with
// scroll regions, origin, insert and new-line modes, settable tab stops, the G0/G1 character
// sets with the special-graphics (line-drawing) set, device replies and the answerback message,
// printer pass-through, and PC keys turned into VT cursor, keypad and PF key sequences. The
// user settings live in VT102.EMU and have their own setup screens.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "emul/driver.h"
#include "emul/sgr.h"
#include "emul/vt102_state.h"
#include "platform/printer.h"
#include "record/print_queue.h"

namespace emul {

// The name of the settings file, as the program spells it when it creates it.
inline constexpr const char* kVt102File = "VT102.EMU";

// --- The settings file ----------------------------------------------------------------------

// The file's text for the settings: the eight settings, the eight attribute colours, the 80 tab
// flags and, on a line of its own, the answerback message.
std::string formatVt102File(const Vt102Settings& settings);
// Reads the file's text into settings, accepting any white-space layout. Numbers are read in
// order until one is missing or malformed (the rest keep their values); then white space is
// skipped and the rest of the line, at most 79 characters, is the answerback message (kept as
// it was when the text ends first).
void parseVt102File(std::string_view text, Vt102Settings& settings);

// The special-graphics form of a byte: 0x5F..0x7E become code page 437 line-drawing and symbol
// codes (0: nothing is shown), every other byte is unchanged.
std::uint8_t vt102Graphic(std::uint8_t c);

// The sequence recogniser: idle, or collecting an escape sequence into a 32-byte buffer (the
// ESC and a closing NUL included, so 30 bytes after the ESC fit).
//
// A longer sequence never overruns the buffer: the bytes past the 31st are not stored, the
// sequence goes on to its end by the usual rule, and is then dropped as a whole, since acting
// on a cut-off parameter list would do something the remote side never asked for.
struct Vt102Sequence {
  static constexpr int kSize = 32;
  std::array<char, kSize> bytes{};
  int length = 0;  // bytes stored (the ESC is byte 0)
  bool inSequence = false;
  bool overflow = false;  // bytes were lost: the sequence is dropped when it ends

  void begin() {
    bytes.fill(0);
    bytes[0] = 27;
    length = 1;
    inSequence = true;
    overflow = false;
  }
  // Appends b (or notes the overflow), keeping a NUL after the last byte.
  void store(std::uint8_t b) {
    if (length < kSize - 1) {
      bytes[static_cast<std::size_t>(length)] = static_cast<char>(b);
      bytes[static_cast<std::size_t>(length) + 1] = 0;
      ++length;
    } else {
      overflow = true;
    }
  }
  void end() {
    inSequence = false;
    length = 0;
  }
  std::string_view text() const { return {bytes.data(), static_cast<std::size_t>(length)}; }
};

// What ESC 7 keeps and ESC 8 puts back.
struct Vt102Saved {
  int attribute = 0, column = 0, row = 0;
  int shiftState = 0, g0Set = 0, g1Set = 0, originMode = 0, scrollEndOfLine = 0;
};

class Vt102Emulation : public EmulationDriver {
 public:
  using PrinterOpener = std::function<std::unique_ptr<platform::Printer>()>;

  // The settings and modes default to the program's (vt102Settings, vt102Modes).
  explicit Vt102Emulation(EmulationContext& ctx, Vt102Settings& settings = vt102Settings,
                          Vt102Modes& modes = vt102Modes);
  ~Vt102Emulation() override;

  int start() override;
  int stop() override;
  int receiveByte(std::uint8_t raw, std::uint8_t translated) override;
  void receiveRun(const std::uint8_t* raw, const std::uint8_t* translated, std::size_t n) override;
  int setup() override;
  KeyCode mapKey(KeyCode code) override;
  void bell() override;
  void backspace() override;
  void refresh() override { ctx_.screen->Flush(); }

  // Where VT102.EMU is looked for ("" is the current directory).
  void setDirectory(std::string dir) { dir_ = std::move(dir); }
  // Printer pass-through goes to the program's print queue unless one is given here; the queue
  // outlives the emulation.
  void setPrintQueue(record::PrintQueue* queue) { queue_ = queue; }
  // A print queue of the emulation's own whose printer is opened by opener (none: no printer).
  void setPrinterOpener(PrinterOpener opener);
  // The print queue in use.
  record::PrintQueue& printQueue();
  // The path of the settings file in use: the existing file whatever the case of its name.
  std::string settingsPath() const;

  // The state, for tests.
  const Vt102Sequence& sequence() const { return seq_; }
  const SgrState& sgr() const { return sgr_; }
  int regionTop() const { return regionTop_; }
  int regionBottom() const { return regionBottom_; }
  bool printing() const { return printing_; }
  Vt102Settings& settings() { return settings_; }
  Vt102Modes& modes() { return modes_; }

 private:
  // Control characters, acted on even inside a sequence; false for any other byte.
  bool control(std::uint8_t raw);
  void printable(std::uint8_t c);
  // The character set in use maps text to line-drawing characters.
  bool graphicSet() const;
  void sequenceByte(std::uint8_t raw);
  // ANSI mode: a complete "ESC x ..." without "[", and a complete "ESC [ ... final".
  void escape(std::string_view s);
  void csi(std::string_view s);
  // The CSI families; each gives false for a final it does not know.
  bool cursorCommand(char final, std::string_view s);
  bool editCommand(char final, std::string_view s);
  bool modeCommand(char final, std::string_view s);
  bool reportCommand(char final, std::string_view s);
  // VT52 mode: gives true when the sequence has ended.
  bool vt52(std::string_view s);

  void tab();
  void reverseIndex();
  void saveCursor();
  void restoreCursor();
  void resetTerminal();
  void setWrap(int on);
  // The screen's region to the remembered one with origin mode, when one was set.
  void applyRegion();
  void setColours(int fg, int bg);
  SgrColours colours() const;
  void openPrinterOutput();
  void closePrinterOutput(bool finish);
  // A key sequence, byte by byte with Command Pacing after each.
  void sendKeys(std::string_view bytes);
  // A reply or the answerback through the context's sender.
  void reply(std::string_view bytes) { ctx_.reply(bytes); }
  // The setup screens.
  void tabSetup();
  void colourSetup();

  EmulationContext& ctx_;
  Vt102Settings& settings_;
  Vt102Modes& modes_;
  std::string dir_;
  record::PrintQueue* queue_ = nullptr;
  std::unique_ptr<record::PrintQueue> ownQueue_;
  bool printing_ = false;  // printer pass-through: text goes to the print job, not the screen
  Vt102Sequence seq_;
  SgrState sgr_;
  int regionTop_ = -1, regionBottom_ = -1;
  int savedX_ = 0, savedY_ = 0;  // CSI s
  Vt102Saved saved_;             // ESC 7
};

}  // namespace emul
