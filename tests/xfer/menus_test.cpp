// The "Receive File" and "Send Files" menus: the rows they list, the "Disk Status" box beside
// the receive menu, and ESC leaving them without a transfer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/config.h"
#include "platform/console.h"
#include "support/globals.h"
#include "test_links.h"
#include "ui/keyboard.h"
#include "xfer/protocols.h"
#include "xfer/transfer_commands.h"

using namespace xfertest;

namespace {

// Keeps the last screen that showed a given title.
struct Recorder : platform::ConsoleBackend {
  std::string title, seen;
  // Rebuilds the whole screen, rows 1 to rows(), on every change and keeps it only if the title is
  // on it, so the screens drawn after ESC closes the menu cannot overwrite the one the test
  // checks.
  void changed() override {
    std::string s;
    for (int y = 1; y <= console_->rows(); ++y) s += console_->rowText(y) + "\n";
    if (s.find(title) != std::string::npos) seen = s;
  }
};

struct Menus : ::testing::Test {
  qxtest::ProgramGlobals globals_;
  // Raw pointer for the tests to read; the unique_ptr handed to console owns it and deletes it,
  // and it must be declared before console, which takes it.
  Recorder* recorder = new Recorder;
  platform::Console console{std::unique_ptr<platform::ConsoleBackend>(recorder)};
  TempDir dir;

  void SetUp() override {
    platform::setConsole(&console);
    xfer::buildProtocolTable();
    // A known download directory, so the Disk Status box shows a path the test can look for.
    config::setFieldText(config::cfg.files.downloadDir, dir.path);
  }
  // Clears the global pointer before the fixture's console is destroyed.
  void TearDown() override { platform::setConsole(nullptr); }
};

TEST_F(Menus, ReceiveMenuListsTheRowsBesideTheDiskStatusBox) {
  recorder->title = "Receive File";
  // ESC is queued first: the menu draws once, then returns -1 without a transfer.
  console.pushKey(ui::kKeyEsc);
  EXPECT_EQ(xfer::receiveMenu(), -1);
  const std::string& s = recorder->seen;
  EXPECT_NE(s.find("Disk Status"), std::string::npos) << s;
  EXPECT_NE(s.find(" bytes available"), std::string::npos) << s;
  EXPECT_NE(s.find("  Download directory  " + dir.path.substr(0, 26)), std::string::npos) << s;
  EXPECT_NE(s.find("Ymodem-G batch"), std::string::npos) << s;
  EXPECT_NE(s.find("Xmodem-1k"), std::string::npos) << s;
  EXPECT_EQ(s.find("Ascii"), std::string::npos) << s;
}

TEST_F(Menus, SendMenuListsAsciiToo) {
  recorder->title = "Send Files";
  console.pushKey(ui::kKeyEsc);
  EXPECT_EQ(xfer::sendMenu(), -1);
  const std::string& s = recorder->seen;
  EXPECT_NE(s.find("Ascii"), std::string::npos) << s;
  EXPECT_NE(s.find("Ymodem-G batch"), std::string::npos) << s;
  // The Disk Status box appears beside the receive menu only.
  EXPECT_EQ(s.find("Disk Status"), std::string::npos) << s;
}

}  // namespace
