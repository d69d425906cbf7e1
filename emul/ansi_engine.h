// The escape-sequence half of the ANSI emulation, which the OS2You and Avatar emulations use as
// well: the recogniser (idle, or collecting a sequence into its buffer) and the table of CSI
// finals it acts on. The dialect says what differs between the three.
#pragma once

#include <cstdint>

#include "emul/driver.h"
#include "emul/sequence.h"
#include "emul/sgr.h"

namespace emul {

struct AnsiDialect {
  bool indexCommands = true;          // ESC D (index) and ESC E (next line) are acted on
  bool scrollRegion = true;           // CSI r sets the scroll region (else it is shown as text)
  bool bracketReport = true;          // CSI 6 n answers ESC [ row ; col R (else ESC row ; col R)
  SgrColours (*colours)() = nullptr;  // the SGR colours, read when a sequence needs them
};

class AnsiEngine {
 public:
  AnsiEngine(EmulationContext& ctx, SgrState& sgr, const AnsiDialect& dialect)
      : ctx_(ctx), sgr_(sgr), dialect_(dialect) {}

  // Takes a raw byte. When no sequence is in progress and the byte is not ESC, gives false and
  // the caller handles the byte as text; otherwise the byte belongs to a sequence: it is
  // stored and, when it completes one, acted on.
  bool feed(std::uint8_t raw);
  bool inSequence() const { return seq_.inSequence; }
  // Sets the auto-wrap mode: the flag and the screen's and line recorder's wrap flags.
  void setWrap(int on, bool recorderToo = true);
  int wrap() const { return wrap_; }
  void setWrapFlag(int on) { wrap_ = on; }

  // The state, for tests.
  const SequenceBuffer& sequence() const { return seq_; }
  int regionTop() const { return regionTop_; }
  int regionBottom() const { return regionBottom_; }

 private:
  void completeSequence();
  // The families of CSI finals; each gives false for a final it does not know.
  bool cursorCommand(char final, std::string_view s);
  bool eraseCommand(char final, std::string_view s);
  bool modeCommand(char final, std::string_view s);
  bool reportCommand(char final, std::string_view s);
  void showAsText(std::string_view s);

  EmulationContext& ctx_;
  SgrState& sgr_;
  AnsiDialect dialect_;
  SequenceBuffer seq_;
  int savedX_ = 0, savedY_ = 0;
  int regionTop_ = -1, regionBottom_ = -1;
  int wrap_ = 0;
};

}  // namespace emul
