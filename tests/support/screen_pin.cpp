/*
 * Records and renders the screens that a test's keys were read on. ScreenPin installs a Console
 * whose backend, Recorder, is told of every screen change and every press. Recorder sees a read
 * when the key queue gets shorter, and keeps the screen from just before that read, labelled with
 * the keys taken. text() turns the kept frames and the current one into rows of glyphs and
 * attribute letters, and after the first frame it prints only the rows that differ from the frame
 * before. matches() compares that text with a pin file, or writes the file when updating.
 */
#include "support/screen_pin.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/cp437.h"

namespace qxtest {

namespace {

// One kept screen and the label naming the keys read on it.
struct Shown {
  std::string label;
  platform::ConsoleFrame frame;
};

// Four uppercase hex digits, so key 0x1C0D prints as "1C0D".
std::string hex4(platform::KeyCode k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(k));
  return buf;
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Notes the screen at every change; when the key queue has become shorter since the change
// before, the screen as it stood before this change is the one the program read the keys on.
class ScreenPin::Recorder : public platform::ConsoleBackend {
 public:
  // The first snapshot is taken here, so keys read before any change are credited to the starting
  // screen.
  void attach(platform::Console* console) override {
    ConsoleBackend::attach(console);
    last_ = console->snapshot();
  }
  void changed() override {
    if (!console_) return;
    // Runs before last_ is replaced, so keys taken since the previous change go with the screen
    // they were actually read on.
    noteTaken();
    last_ = console_->snapshot();
  }
  // Keys added to the queue.
  void pressed(const std::vector<platform::KeyCode>& keys) {
    noteTaken();
    keys_.insert(keys_.end(), keys.begin(), keys.end());
    // Taken after the insert, so the new keys count as queued, not as taken.
    queued_ = console_->keysQueued();
  }
  // What was kept, and the screen now.
  std::vector<Shown> screens() const {
    std::vector<Shown> all = shown_;
    // Keys pushed minus keys still queued. With 3 pressed and 1 left, 2 were taken, and if taken_
    // is 0 the current screen is kept for keys 1 and 2.
    std::size_t taken = keys_.size() - console_->keysQueued();
    // Covers keys that were read after the last screen change; no later change has noted them yet.
    if (taken > taken_) all.push_back({label(taken_, taken), last_});
    // Always appended, so the result holds at least this one screen.
    all.push_back({"at the end", console_->snapshot()});
    return all;
  }

 private:
  void noteTaken() {
    const std::size_t queued = console_->keysQueued();
    // Example: queued_ 3, queued 1, taken_ 0 gives taken 2 and the label "keys 1:XXXX 2:XXXX".
    if (queued < queued_) {
      const std::size_t taken = taken_ + (queued_ - queued);
      shown_.push_back({label(taken_, taken), last_});
      taken_ = taken;
    }
    queued_ = queued;
  }
  // Keys first..last-1 (0-based) were taken on one screen.
  std::string label(std::size_t first, std::size_t last) const {
    // "key " only when exactly one key was taken.
    std::string s = last - first == 1 ? "key " : "keys ";
    for (std::size_t i = first; i < last && i < keys_.size(); ++i) {
      if (i > first) s += " ";
      s += std::to_string(i + 1) + ":" + hex4(keys_[i]);
    }
    return s;
  }

  platform::ConsoleFrame last_;
  std::vector<Shown> shown_;
  std::vector<platform::KeyCode> keys_;
  std::size_t queued_ = 0;
  std::size_t taken_ = 0;
};

ScreenPin::ScreenPin() {
  // The raw pointer is kept before ownership moves into the Console, and it stays valid while
  // console_ lives.
  auto recorder = std::make_unique<Recorder>();
  recorder_ = recorder.get();
  console_ = std::make_unique<platform::Console>(std::move(recorder));
  // Saved so the destructor can put the earlier console back.
  previous_ = &platform::console();
  platform::setConsole(console_.get());
}

ScreenPin::~ScreenPin() {
  platform::setConsole(previous_);
}

void ScreenPin::press(const std::vector<platform::KeyCode>& keys) {
  // Notes any reads since the last change before pushKeys lengthens the queue; otherwise a shrink
  // and a growth could cancel out and a read would go unrecorded.
  recorder_->pressed({});
  console_->pushKeys(keys);
  recorder_->pressed(keys);
}

std::string ScreenPin::text() const {
  const std::vector<Shown> screens = recorder_->screens();
  // Attributes as letters, in the order they first appear.
  std::map<std::uint8_t, char> letters;
  std::string legend;
  // Gives the first 26 distinct attributes the letters a to z, then uppercase letters. Each new
  // one adds " c=XX" to the legend, so 0x17 seen first becomes 'a' and adds " a=17".
  auto letterOf = [&](std::uint8_t attr) {
    auto it = letters.find(attr);
    if (it != letters.end()) return it->second;
    const char c = letters.size() < 26 ? static_cast<char>('a' + letters.size())
                                       : static_cast<char>('A' + letters.size() - 26);
    letters.emplace(attr, c);
    char buf[8];
    std::snprintf(buf, sizeof buf, " %c=%02X", c, static_cast<unsigned>(attr));
    legend += buf;
    return c;
  };
  // Indexed by the integer value of the frame's cursor shape.
  static const char* const kShapes[] = {"hidden", "underline", "block"};

  std::string body;
  const platform::ConsoleFrame* before = nullptr;
  for (std::size_t n = 0; n < screens.size(); ++n) {
    const platform::ConsoleFrame& f = screens[n].frame;
    // The cursor is printed 1-based as column,row.
    body += "== " + std::to_string(n + 1) + ", " + screens[n].label + ": cursor " +
            std::to_string(f.cursorCol + 1) + "," + std::to_string(f.cursorRow + 1) + " " +
            kShapes[static_cast<int>(f.shape)] + "\n";
    bool any = false;
    for (int y = 0; y < f.rows; ++y) {
      auto row = f.cells.begin() + static_cast<std::ptrdiff_t>(y) * f.cols;
      // A row is skipped when the previous screen had the same row count and identical cells
      // there. The first screen has no predecessor and is printed in full.
      if (before && before->rows == f.rows &&
          std::equal(row, row + f.cols,
                     before->cells.begin() + static_cast<std::ptrdiff_t>(y) * f.cols))
        continue;
      any = true;
      char num[16];
      // Two-digit 1-based row number, so row 3 prints as "03|".
      std::snprintf(num, sizeof num, "%02d|", y + 1);
      std::string chars, attrs;
      for (int x = 0; x < f.cols; ++x) {
        // CP437 codes become UTF-8 glyphs, so the pin file reads as plain text.
        platform::appendUtf8(chars, platform::cp437Glyph(row[x].ch));
        attrs += letterOf(row[x].attr);
      }
      body += num + chars + "|" + attrs + "\n";
    }
    // Keeps a screen with no changed rows visible in the output.
    if (!any) body += "(no row changed)\n";
    before = &f;
  }
  return "attributes:" + legend + "\n" + body;
}

::testing::AssertionResult ScreenPin::matches(const std::string& name) const {
  // Unread keys fail the match before any file is read or written.
  if (console_->keysQueued() != 0)
    return ::testing::AssertionFailure() << console_->keysQueued() << " keys were left unread";
  const std::string shown = text();
  const std::string pinned = std::string(QX_TEST_SOURCE_DIR) + "/" + name + ".txt";
  // With QX_UPDATE_SCREENS=1 the pin file is rewritten and the match passes whatever it held.
  const char* update = std::getenv("QX_UPDATE_SCREENS");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(pinned).parent_path());
    std::ofstream(pinned, std::ios::binary) << shown;
    return ::testing::AssertionSuccess() << "wrote " << pinned;
  }
  const std::string want = fileText(pinned);
  if (want == shown) return ::testing::AssertionSuccess();

  // On any mismatch the shown text is written under the build folder so it can be diffed against
  // the pin.
  const std::string left = std::string(QX_BINARY_DIR) + "/screens/" + name + ".txt";
  std::filesystem::create_directories(std::filesystem::path(left).parent_path());
  std::ofstream(left, std::ios::binary) << shown;
  // Reached both when the pin file is missing and when it is empty.
  if (want.empty())
    return ::testing::AssertionFailure()
           << "no pinned screens in " << pinned << "; shown: " << left;
  std::istringstream a(want), b(shown);
  std::string la, lb;
  int line = 0;
  for (;;) {
    ++line;
    const bool moreA = static_cast<bool>(std::getline(a, la));
    const bool moreB = static_cast<bool>(std::getline(b, lb));
    if (!moreA && !moreB) break;
    // A line that differs, or one text ending before the other, stops at the first such line.
    if (la != lb || moreA != moreB)
      return ::testing::AssertionFailure()
             << "screens differ from " << pinned << " at line " << line << "\n  pinned: " << la
             << "\n  shown:  " << lb << "\n(all shown: " << left << ")";
  }
  // Reached when every line matches but the texts still differ, as when only a final newline
  // differs.
  return ::testing::AssertionFailure() << "screens differ from " << pinned;
}

}  // namespace qxtest
