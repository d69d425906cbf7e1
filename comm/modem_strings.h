// Texts sent on the user's behalf (modem commands, macros, dial strings, replies) with the
// caret convention: ^M is CR, ^^ a caret, ^~ a half-second pause, ^ at the end nothing; each
// unit may be followed by a pacing delay, and a CR written as ^M by a longer wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace comm {

// Where the bytes of a text go (CommPort::SendByte of the run's port unless a test says else).
using ByteSink = std::function<void(std::uint8_t)>;

// Sends text with the caret rules, waiting pacing ms after every unit and crDelay ms more
// after a CR that came from an escape.
void SendModemString(std::string_view text, int pacing, int crDelay);
void SendModemString(const ByteSink& send, std::string_view text, int pacing, int crDelay);
// SendModemString without the CR delay.
void SendString(std::string_view text, int pacing);
void SendString(const ByteSink& send, std::string_view text, int pacing);
// Wakes the modem and sends the modemInit setting.
void InitModem();
void InitModem(const ByteSink& send);

// The script send: pacing waited before each unit, ^^ is the byte 0x1E, and the text stops
// before the next unit once halted() says so.
void ScriptSendString(std::string_view text, int pacing, const std::function<bool()>& halted);
void ScriptSendString(const ByteSink& send, std::string_view text, int pacing,
                      const std::function<bool()>& halted);
// The script text conversion: the text's byte form (^^ is a caret, ^~ is 0x3E, ^c a
// control character), nothing sent and no pauses.
std::string ScriptConvertString(std::string_view text);

}  // namespace comm
