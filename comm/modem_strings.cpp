/*
 * Sends user texts under the caret convention, either to a given ByteSink or, through the
 * overloads without one, byte by byte to commPort().SendByte. SendModemString is the loop that
 * SendString and InitModem build on. The script sender and ScriptConvertString have their own
 * loops because they treat ^^ and pacing differently. Every pause blocks the calling thread.
 */
#include "comm/modem_strings.h"

#include <cstring>

#include "comm/port.h"
#include "config/config_record.h"
#include "platform/clock.h"

namespace comm {

namespace {

constexpr int kCaretPauseMs = 500;

// The control byte that ^c stands for: the upper case of c (ASCII only) minus 64.
std::uint8_t controlByte(char c) {
  auto u = static_cast<std::uint8_t>(c);
  if (u >= 'a' && u <= 'z') u = static_cast<std::uint8_t>(u - 32);
  return static_cast<std::uint8_t>(u - 64);
}

ByteSink portSink() {
  return [](std::uint8_t b) { commPort().SendByte(b); };
}

// A NUL-terminated setting as a view.
std::string_view setting(const char* field, std::size_t size) {
  return std::string_view(field, strnlen(field, size));
}

}  // namespace

void SendModemString(const ByteSink& send, std::string_view text, int pacing, int crDelay) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A unit is one plain character or a caret with the character after it, and pacing follows
    // every unit: "ATZ^M" with pacing 10 and crDelay 1000 waits 4 x 10 ms, plus 1000 ms after the
    // CR.
    if (text[i] == '^' && i + 1 < text.size()) {
      char c = text[++i];
      if (c == '~') {
        platform::sleepMs(kCaretPauseMs);
      } else if (c == '^') {
        send('^');
      } else {
        std::uint8_t b = controlByte(c);
        send(b);
        // Only a CR written as an escape gets the extra wait; a literal CR byte in the text does
        // not.
        if (b == '\r') platform::sleepMs(crDelay);
      }
    } else if (text[i] != '^') {
      send(static_cast<std::uint8_t>(text[i]));
    }  // a caret at the very end sends nothing
    platform::sleepMs(pacing);
  }
}

void SendModemString(std::string_view text, int pacing, int crDelay) {
  SendModemString(portSink(), text, pacing, crDelay);
}

void SendString(const ByteSink& send, std::string_view text, int pacing) {
  SendModemString(send, text, pacing, 0);
}

void SendString(std::string_view text, int pacing) {
  SendModemString(portSink(), text, pacing, 0);
}

void InitModem(const ByteSink& send) {
  platform::sleepMs(0);
  platform::sleepMs(500);
  for (int i = 0; i < 3; ++i) send('\r');
  platform::sleepMs(500);
  // The setting is read up to its first NUL, or its whole field when it has none, and goes out
  // with 10 ms pacing and a 1000 ms wait after each escaped CR.
  SendModemString(send, setting(config::cfg.modem.modemInit, sizeof config::cfg.modem.modemInit),
                  10, 1000);
  platform::sleepMs(500);
  send('\r');
}

void InitModem() {
  InitModem(portSink());
}

void ScriptSendString(const ByteSink& send, std::string_view text, int pacing,
                      const std::function<bool()>& halted) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // halted is checked before every unit, so a halt falls between units and never splits a caret
    // pair.
    if (halted && halted()) return;
    platform::sleepMs(pacing);
    if (text[i] == '^') {
      if (i + 1 == text.size()) return;  // a caret at the very end is a unit that sends nothing
      char c = text[++i];
      if (c == '~') {
        platform::sleepMs(kCaretPauseMs);
      } else {
        send(controlByte(c));  // ^^ too: the upper case of ^ is ^, so 0x1E
      }
    } else {
      send(static_cast<std::uint8_t>(text[i]));
    }
  }
}

void ScriptSendString(std::string_view text, int pacing, const std::function<bool()>& halted) {
  ScriptSendString(portSink(), text, pacing, halted);
}

std::string ScriptConvertString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '^') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size()) {
      char c = text[++i];
      out.push_back(c == '^' ? '^' : static_cast<char>(controlByte(c)));
    }
  }
  return out;
}

}  // namespace comm
