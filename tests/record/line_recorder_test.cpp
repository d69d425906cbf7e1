/*
 * Characters go through LineRecorder into a ScrollBack that has recording on, and the capture
 * output adds "|" after each write so separate pieces stay visible. The tests compare the lines
 * the scroll-back keeps with what capture receives. A run of empty lines is kept once, but capture
 * still gets every newline. Wrapping splits a line at 80 columns. With wrapping off, putChar
 * overwrites the last column while putString drops the extra text. The tests also cover column
 * moves, trailing spaces and line numbering.
 */
#include "record/line_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "record/capture.h"
#include "record/scrollback.h"

namespace {

// Capture output that follows each write with "|", so the pieces show.
class Marked : public record::CaptureOutput {
 public:
  explicit Marked(std::string* into) : into_(into) {}
  void write(std::string_view t) override { *into_ += std::string(t) + "|"; }
  void close() override {}

 private:
  std::string* into_;
};

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setting is saved for TearDown to restore. A value of 1 turns recording on, and the last
    // test shows that with 0 AddLine keeps nothing.
    saved = config::cfg.files.scrollBack;
    config::cfg.files.scrollBack = 1;
    sb.Enable();
    // Marked holds a raw pointer into the fixture's capture string, so that string must outlive
    // the capture until stopCapture runs in TearDown.
    record::capture().startCapture(std::make_unique<Marked>(&capture));
  }
  void TearDown() override {
    record::capture().stopCapture();
    config::cfg.files.scrollBack = saved;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& l : sb.lines()) out.push_back(l.text);
    return out;
  }
  void put(const std::string& s) {
    // The cast keeps bytes above 127 from reaching putChar as negative values.
    for (char c : s) rec.putChar(static_cast<unsigned char>(c));
  }

  std::int16_t saved = 0;
  record::ScrollBack sb;
  // rec holds a pointer to sb, so sb has to be declared, and therefore built, before it.
  record::LineRecorder rec{&sb};
  std::string capture;  // each capture write followed by "|"
};

}  // namespace

TEST_F(RecorderTest, RunOfEmptyLinesIsRecordedOnce) {
  put("a");
  // The first endLine closes "a". The next three each end an empty line, and the scroll-back keeps
  // those three as a single "".
  for (int i = 0; i < 4; ++i) rec.endLine();
  put("b");
  rec.endLine();
  EXPECT_EQ(lines(), (std::vector<std::string>{"a", "", "b"}));
  // The newline still goes to capture for every line end.
  EXPECT_EQ(capture, "a|\n||\n|\n|\n|b|\n|");
}

TEST_F(RecorderTest, WrapOnSplitsLongLineWithoutNewlineBetween) {
  rec.setWrap(true);
  put(std::string(80, 'x') + std::string(20, 'y'));
  rec.endLine();
  EXPECT_EQ(lines(), (std::vector<std::string>{std::string(80, 'x'), std::string(20, 'y')}));
  // The two wrapped pieces arrive as separate writes with no newline between them, and only
  // endLine adds the "\n".
  EXPECT_EQ(capture, std::string(80, 'x') + "|" + std::string(20, 'y') + "|\n|");
}

TEST_F(RecorderTest, WrapOffPutCharOverwritesColumn80PutStringDrops) {
  rec.setWrap(false);
  put(std::string(79, 'x') + "abc");
  // Trace: 79 x's fill columns 1 to 79 and 'a' lands in column 80. Then 'b' and then 'c' overwrite
  // column 80, so the line ends in 'c'. putString keeps 'a' and drops the rest.
  EXPECT_EQ(rec.text(), std::string(79, 'x') + "c");
  rec.reset();
  rec.putString(std::string(79, 'x') + "abc");
  EXPECT_EQ(rec.text(), std::string(79, 'x') + "a");
  rec.setWrap(true);
  rec.reset();
  rec.putString(std::string(81, 'z'));
  rec.endLine();
  EXPECT_EQ(lines(), (std::vector<std::string>{std::string(80, 'z'), "z"}));
}

TEST_F(RecorderTest, ColumnOperationsAndTrailingSpaces) {
  put("abcdef");
  // From column 6, backing up 10 stops at the first column, which column() reports as 1. 'X' then
  // replaces 'a', and later 'Z' replaces 'X'.
  rec.back(10);  // not below 0
  EXPECT_EQ(rec.column(), 1);
  put("X");
  rec.setColumn(9);  // raises the length: the gap is recorded as spaces
  put("Y");
  rec.carriageReturn();
  put("Z");
  rec.setColumn(12);
  rec.endLine();
  // The scroll-back keeps the line as recorded; capture gets it without trailing spaces.
  EXPECT_EQ(lines(), (std::vector<std::string>{"Zbcdef   Y  "}));
  EXPECT_EQ(capture, "Zbcdef   Y|\n|");
  put("gone");
  // reset throws away "gone", so the following endLine records an empty line.
  rec.reset();
  rec.endLine();
  EXPECT_EQ(lines().back(), "");
}

TEST_F(RecorderTest, ScrollBackNumbersEnableDisableClear) {
  sb.AddLine("one");
  sb.AddLine("two");
  // Lines are numbered from 1, one number per added line.
  EXPECT_EQ(sb.lines().back().number, 2);
  sb.Disable();  // the lines stay
  EXPECT_FALSE(sb.enabled());
  EXPECT_EQ(sb.lines().size(), 2u);
  config::cfg.files.scrollBack = 0;  // recording off: capture still gets the line
  // With recording off the line is not kept, yet capture still gets it with its trailing spaces
  // removed.
  sb.AddLine("three  ");
  EXPECT_EQ(sb.lines().size(), 2u);
  EXPECT_EQ(capture, "one|two|three|");
  config::cfg.files.scrollBack = 1;
  // Clear also re-enables the buffer and restarts numbering, so the next line is number 1 again.
  sb.Clear();
  EXPECT_TRUE(sb.enabled());
  EXPECT_TRUE(sb.lines().empty());
  sb.AddLine("four");
  EXPECT_EQ(sb.lines().front().number, 1);
}
