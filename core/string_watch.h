// The string watch a script waits on: up to 10 strings of up to 80 characters, looked for in
// the received stream without regard to case. Fed one byte at a time; a string is found wherever
// it ends, also when it begins inside a near miss ("aab" in "aaab").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace core {

class StringWatcher {
 public:
  static constexpr std::size_t kMaxStrings = 10;
  static constexpr std::size_t kMaxLength = 80;

  // Takes the strings (extra ones and extra characters are dropped) and starts from nothing.
  void setStrings(const std::vector<std::string>& strings);
  // Forgets how much of each string the stream has shown so far.
  void restart();
  // One received byte: the 0-based index of the first string it completes, or -1.
  int step(std::uint8_t c);

  const std::vector<std::string>& strings() const { return strings_; }

 private:
  std::vector<std::string> strings_;  // upper-cased
  // For each string, how many characters have matched, and for each length the longest proper
  // prefix that is also a suffix of that many characters (where a near miss goes on from).
  std::vector<std::size_t> positions_;
  std::vector<std::vector<std::size_t>> fallback_;
};

}  // namespace core
