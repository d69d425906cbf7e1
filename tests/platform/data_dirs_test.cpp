// Where supplied data files are looked for: beside an installed program, never in the source
// tree unless the program is one of the build folder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(DataDirectories, AnInstalledProgramLooksBesideItselfAndNeverInTheSourceTree) {
  std::vector<std::string> installed = platform::dataDirectoriesFor("/opt/qx-test/bin/qx");
  ASSERT_GE(installed.size(), 3u);
  EXPECT_EQ(installed[0], ".");
  EXPECT_EQ(installed[1], "..");
  EXPECT_EQ(installed[2], "/opt/qx-test/bin/../share/qx");
  EXPECT_FALSE(has(installed, QX_SOURCE_DATADIR));

  std::vector<std::string> built = platform::dataDirectoriesFor(std::string(QX_BINARY_DIR) + "/qx");
  EXPECT_EQ(built.back(), QX_SOURCE_DATADIR) << "the uninstalled program, last of all";
  EXPECT_TRUE(has(platform::dataDirectories(), QX_SOURCE_DATADIR)) << "this test is built";
}

}  // namespace
