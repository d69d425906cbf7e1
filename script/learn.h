// Learn mode: while the user works in terminal mode, every line typed becomes a block of a REXX
// script that waits for what the remote side sent just before, pauses and sends the line, so
// that replaying the file repeats the dialogue.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/keyboard.h"

namespace script {

// Recorded text as a REXX string's contents: control characters (0..31, 127) as a caret and the
// character 64 higher, a caret doubled, and a double quote doubled as REXX writes it inside a
// double-quoted string. A typed line is sent through the script send, which reads carets once
// more: a caret in it is written as four carets.
std::string encodeLearned(std::string_view text, bool typed);

class Learner {
 public:
  ~Learner();
  // Creates the file (resolved as scripts are) and writes the header; false when it cannot be
  // created.
  bool start(const std::string& name);
  // Ends the file with "    Exit" and closes it.
  void stop();
  bool on() const;
  // Set while a learn file is open: the received-byte watcher needs no call otherwise.
  const std::atomic<bool>& recording() const { return recording_; }
  // The received stream (display thread): the last 21 characters before the user starts typing.
  void receiveStep(std::uint8_t c);
  // Received characters in a run (none of them CR or LF), as receiveStep takes them one by one.
  void receivePlain(const std::uint8_t* bytes, std::size_t n);
  // A key as it arrives from the keyboard, before anything sends it: a key with a character
  // ends the collection of received text, so that the remote side's echo of it is not taken
  // for its prompt.
  void keyArriving(ui::KeyCode key);
  // A key the key loop handled (keyboard thread).
  void typed(ui::KeyCode key);

 private:
  void writeBlock();

  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::atomic<bool> recording_{false};  // file_ is open
  std::string typedLine_;
  bool typingStarted_ = false;
  bool lineComplete_ = false;
  std::deque<char> received_;
  std::string found_;
};

// The run's learn mode.
Learner& learner();

}  // namespace script
