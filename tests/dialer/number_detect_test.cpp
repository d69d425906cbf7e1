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

}  // namespace
