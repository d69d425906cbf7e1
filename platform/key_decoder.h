// Turns the bytes a terminal sends for key presses into PC key codes (scan code x 256 +
// character), the codes a PC keyboard gives for the same keys. Understands the xterm forms
// (CSI with modifier parameters, SS3), the forms of the Linux console, rxvt, screen and tmux,
// Alt as an ESC prefix or as the eighth bit, and UTF-8 characters that code page 437 has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"

namespace platform {

// Modifier bits as xterm numbers them (its parameter minus one).
inline constexpr unsigned kModShift = 1;
inline constexpr unsigned kModAlt = 2;
inline constexpr unsigned kModCtrl = 4;
inline constexpr unsigned kModMeta = 8;  // taken as Alt

class KeyDecoder {
 public:
  enum class State {
    Ground,   // between keys
    Escape,   // after ESC (or ESC ESC)
    Csi,      // after ESC [ : parameters and intermediates
    Ss3,      // after ESC O
    LinuxFn,  // after ESC [ [ : the Linux console's F1..F5
    Utf8,     // inside a UTF-8 character
    Discard,  // skipping the rest of an overlong sequence
  };

  // Longest parameter and intermediate part of a sequence kept; longer ones are dropped.
  static constexpr std::size_t kMaxSequence = 32;
  // Silence after which a pending ESC is the Esc key.
  static constexpr Millis kEscTimeout{50};

  // Everything that survives between bytes.
  struct Machine {
    State state = State::Ground;
    bool altPrefix = false;  // ESC ESC: what follows is Alt-modified (or a second Esc)
    std::array<std::uint8_t, kMaxSequence> seq{};
    std::size_t len = 0;  // bytes in seq
    std::uint8_t utf8Lead = 0;
    int utf8Need = 0;  // continuation bytes still to come
    int utf8Have = 0;  // continuation bytes seen
    char32_t utf8Value = 0;
  };

  using Sink = std::function<void(KeyCode)>;

  explicit KeyDecoder(Sink sink) : sink_(std::move(sink)) {}

  // Takes one byte (or several) from the terminal; keys go to the sink as they complete.
  void feed(std::uint8_t b);
  void feed(std::string_view bytes);
  // Whether bytes are held waiting for the rest of a sequence; the reader then calls
  // timeout() after kEscTimeout with nothing more arriving.
  bool pending() const { return m_.state != State::Ground; }
  // Nothing more came: a lone ESC is the Esc key, an unfinished sequence is dropped.
  void timeout();
  // Forgets anything pending, without emitting it.
  void reset() { m_ = Machine{}; }
  const Machine& machine() const { return m_; }

 private:
  State onGround(std::uint8_t b);
  State onEscape(std::uint8_t b);
  State onCsi(std::uint8_t b);
  State onSs3(std::uint8_t b);
  State onLinuxFn(std::uint8_t b);
  State onUtf8(std::uint8_t b);
  State onDiscard(std::uint8_t b);

  State startUtf8(std::uint8_t lead);
  void dispatchCsi(std::uint8_t final);
  void dispatchSs3(std::uint8_t final);
  void emit(KeyCode k);
  void emitEscapes();

  Sink sink_;
  Machine m_;
};

}  // namespace platform
