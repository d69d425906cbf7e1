// Screens pinned to files: an in-memory console, installed while a ScreenPin lives, keeps the
// screen as it stood each time the program took a key (what the user looked at when pressing
// it) and the screen it left at the end. The screens are written as text, the characters of a
// row beside a letter for each cell's attribute, and compared with a file kept beside the tests
// (tests/<folder>/screens/<name>.txt). With QX_UPDATE_SCREENS=1 in the environment the files
// are written instead; a mismatch leaves what was shown in the build folder for a diff.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"

namespace qxtest {

class ScreenPin {
 public:
  ScreenPin();
  ~ScreenPin();
  ScreenPin(const ScreenPin&) = delete;
  ScreenPin& operator=(const ScreenPin&) = delete;

  platform::Console& console() { return *console_; }
  // Queues keys for the program.
  void press(const std::vector<platform::KeyCode>& keys);

  // Every screen kept so far and the one shown now, as the pin file holds them: the first in
  // full, each later one as the rows that changed since the one before.
  std::string text() const;
  // Whether every queued key was taken and the screens are those of tests/<name>.txt
  // (name: "<folder>/screens/<file>" without the ending).
  ::testing::AssertionResult matches(const std::string& name) const;

 private:
  class Recorder;
  std::unique_ptr<platform::Console> console_;
  Recorder* recorder_ = nullptr;
  platform::Console* previous_ = nullptr;
};

}  // namespace qxtest
