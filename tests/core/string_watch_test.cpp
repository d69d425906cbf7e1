#include "core/string_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the stream and gives the index the watch reported and the number of bytes it took
// (-1 and the whole stream when nothing was found).
std::pair<int, std::size_t> watchFor(const std::vector<std::string>& strings,
                                     const std::string& stream) {
  core::StringWatcher w;
  w.setStrings(strings);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    int found = w.step(static_cast<std::uint8_t>(stream[i]));
    if (found >= 0) return {found, i + 1};
  }
  return {-1, stream.size()};
}

TEST(StringWatcher, FindsEachStringWhereItEnds) {
  struct Case {
    std::vector<std::string> strings;
    std::string stream;
    int index;
    std::size_t taken;
  } cases[] = {
      {{"login:", "password:"}, "Welcome\r\nPASSWORD: ", 1, 18},
      {{"aab"}, "aaab", 0, 4},           // begins inside a near miss
      {{"abab"}, "abaabab", 0, 7},       // the near miss leaves a shorter prefix
      {{"Ogin"}, "LOGIN", 0, 5},         // case ignored both ways
      {{"oO"}, "OOO", 0, 2},             // first character again, other case
      {{"xyz", "yz"}, "xyz", 0, 3},      // both end on the same byte: the first listed
      {{"", "go"}, "go", 1, 2},          // an empty string never matches
      {{"never"}, "neve never", 0, 10},  // restarted by the blank, then found
      {{"abc"}, "ab\r\nc", -1, 5},
  };
  for (const auto& c : cases) {
    auto [index, taken] = watchFor(c.strings, c.stream);
    EXPECT_EQ(index, c.index) << c.stream;
    EXPECT_EQ(taken, c.taken) << c.stream;
  }
}

TEST(StringWatcher, KeepsTenStringsOfEightyCharacters) {
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("s" + std::to_string(i) + ";");
  core::StringWatcher w;
  w.setStrings(many);
  EXPECT_EQ(w.strings().size(), 10u);
  // The 81st character is dropped, so eighty a's complete the string.
  EXPECT_EQ(watchFor({std::string(80, 'a') + "b"}, std::string(80, 'a')).first, 0);
}

TEST(StringWatcher, RestartForgetsAPartialMatch) {
  core::StringWatcher w;
  w.setStrings({"abc"});
  w.step('a');
  w.step('b');
  w.restart();
  EXPECT_EQ(w.step('c'), -1);
}

}  // namespace
