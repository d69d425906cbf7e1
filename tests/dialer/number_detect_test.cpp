// Phone numbers the remote side announces, seen through the session's received-byte watchers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/session.h"
#include "dialer/number_detect.h"

namespace {

TEST(NumberDetect, AnnouncedLinesOfferNameAndNumber) {
  std::vector<std::pair<std::string, std::string>> found;
  dialer::addNumberDetectWatcher(
      [&](const dialer::Announcement& a) { found.emplace_back(a.name, a.number); });
  for (char c : std::string(":::>BOARD <#>555-1234\r:::>BOARD<#>555-9999\nplain <#>1\r"))
    core::ReceiveFilters(static_cast<std::uint8_t>(c));
  core::clearWatchers();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (std::pair<std::string, std::string>("BOARD", "555-1234")));
  // Without the blank before the marker the last letter of the name is lost.
  EXPECT_EQ(found[1], (std::pair<std::string, std::string>("BOAR", "555-9999")));
}

TEST(NumberDetect, QuietRunsOfWholeLinesFindWhatBytesOneByOneFind) {
  // As the receive loop hands it text: as many bytes as quiet() allows (CR and LF among them)
  // in one run, never more than `most`; a byte it does not allow goes through step().
  const std::string text = ":::>ONE <#>1\r\nsrc/a.cpp:12:3: warning\r\n" + std::string(78, 'x') +
                           ":::>LATE <#>2\r" + std::string(80, 'y') +
                           ":::>WRAP <#>3\n:::>NONUMBER\r" + std::string(300, ':') + "\r" +
                           ":::>LAST <#>4";
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t most : {1, 2, 5, 16, 79, 80, 81, 4096}) {
    SCOPED_TRACE(most);
    dialer::NumberDetector runs, bytes;
    std::vector<std::pair<std::size_t, std::string>> byRuns, oneByOne;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const std::uint8_t c = at < text.size() ? p[at] : '\r';
      if (auto a = bytes.step(c)) oneByOne.emplace_back(at, a->name + "=" + a->number);
    }
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t k = runs.quiet(p + at, std::min(most, text.size() - at));
      if (k > 0) {
        runs.run(p + at, k);
        at += k;
      } else {
        if (auto a = runs.step(p[at])) byRuns.emplace_back(at, a->name + "=" + a->number);
        ++at;
      }
    }
    if (auto a = runs.step('\r')) byRuns.emplace_back(text.size(), a->name + "=" + a->number);
    EXPECT_EQ(byRuns, oneByOne);
    // ONE; not LATE (its marker straddles the 80th character, where the ring starts again);
    // WRAP (its marker starts there); LAST.
    ASSERT_EQ(oneByOne.size(), 3u);
    EXPECT_EQ(oneByOne[0].second, "ONE=1");
    EXPECT_EQ(oneByOne[1].second, "WRAP=3");
    EXPECT_EQ(oneByOne[2].second, "LAST=4");
  }
}

}  // namespace
