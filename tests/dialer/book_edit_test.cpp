// The phone book screen's commands on the directory: marking, removing, compressing,
// exchanging, sorting, and the rows, announcement and listing texts.
#include <gtest/gtest.h>

#include "dialer/book_edit.h"

namespace {

using namespace dialer;

// Five entries, with index 2 left nameless and without a number. Entries 1 and 4 share seven
// calls, so the call-count sort has a tie to order. Numbers are 555-010 followed by the index.
class BookEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearPhoneBook(book, BlankValues{});
    const char* names[] = {"Shadow Valley", "Ice Station", "", "the VALLEY of fire", "Zed's"};
    for (int i = 0; i < 5; ++i) {
      setText(book.entries[i].name, names[i]);
      if (names[i][0]) setText(book.entries[i].number, "555-010" + std::to_string(i));
    }
    book.entries[1].totalCalls = 7;
    book.entries[4].totalCalls = 7;
  }
  // Joins the first six names with '|' after each, so empty slots show up as "||" runs.
  std::string names() {
    std::string s;
    for (int i = 0; i < 6; ++i) s += text(book.entries[i].name) + "|";
    return s;
  }
  // The first eight marks as digits, so unmarked shows as 0, kMarked as 1 and kMarkedLearn as 2.
  std::string marks() {
    std::string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char>('0' + book.marks[i]);
    return s;
  }
  PhoneBook book;
};

TEST_F(BookEditTest, MultipleMarkSpecifications) {
  // The predicate says every script exists, so words can only produce kMarked.
  auto none = [](const std::string&) { return true; };
  struct Case {
    const char* markList;
    const char* marks;
  } cases[] = {
      {"3..5, valley", "10111000"},  // a range and a word in any case
      {"2", "01000000"},
      {"  7...8", "00000011"},
      {"0, 201, #x, ", "00000000"},
      {"ice,zed", "01001000"},
      {"199..300", "00000000"},  // (199 and 200 lie past the rows looked at here)
  };
  // Numbers are 1-based: "3..5" marks indices 2 to 4, and "valley" matches both names containing
  // it in any case, giving 10111000. Three dots still form a range. 0, 201, "#x" and trailing
  // blanks mark nothing. "199..300" stops at the last entry, so it marks indices 198 and 199.
  for (const auto& c : cases) {
    book.marks = {};
    multipleMark(book, c.markList, none);
    EXPECT_EQ(marks(), c.marks) << c.markList;
  }
  book.marks = {};
  multipleMark(book, "199..300", none);
  EXPECT_EQ(book.marks[198] + book.marks[199], 2);

  // A word marks with 2 an entry whose script does not exist yet.
  setText(book.entries[1].script, "NEW.CMD");
  book.marks = {};
  // The predicate is false only for "NEW.CMD", so entry 1's script counts as missing and gets
  // kMarkedLearn. Entry 0 has no script and gets kMarked from markFor given nullptr.
  multipleMark(book, "ice", [](const std::string& s) { return s != "NEW.CMD"; });
  EXPECT_EQ(book.marks[1], kMarkedLearn);
  EXPECT_EQ(markFor(book.entries[0], nullptr), kMarked);
}

// Removing entry 0 shifts every later entry up one, with its mark following it, and flags the
// moved entries as modified. The freed last slot is blank and modified too. Compressing then
// closes the gap that the nameless entry leaves at index 1. exchangeMarked refuses unless exactly
// two entries are marked; with marks at 0 and 2 it swaps Ice Station and Zed's.
TEST_F(BookEditTest, RemoveCompressExchange) {
  book.marks[3] = kMarked;
  removeEntry(book, 0, BlankValues{});
  EXPECT_EQ(names(), "Ice Station||the VALLEY of fire|Zed's|||");
  EXPECT_EQ(book.marks[2], kMarked);  // marks move with their entries
  EXPECT_EQ(book.entries[0].modified, 1);
  EXPECT_TRUE(isFree(book.entries[199]));
  EXPECT_EQ(book.entries[199].modified, 1);

  compressDirectory(book, BlankValues{});
  EXPECT_EQ(names(), "Ice Station|the VALLEY of fire|Zed's||||");

  EXPECT_FALSE(exchangeMarked(book));  // one mark
  book.marks[0] = kMarked;
  book.marks[1] = kMarked;
  book.marks[2] = kMarked;
  EXPECT_FALSE(exchangeMarked(book));  // three marks
  book.marks[1] = kUnmarked;
  EXPECT_TRUE(exchangeMarked(book));
  EXPECT_EQ(names(), "Zed's|the VALLEY of fire|Ice Station||||");
}

// Name order ignores case, so "the VALLEY of fire" sorts between Shadow and Zed's, and blank
// entries stay at the end. Marks keep their positions rather than following entries, and entries
// well past the used ones are flagged modified. By calls, the two seven-call entries come first,
// and equal counts end up in name order.
TEST_F(BookEditTest, SortOrders) {
  book.marks[0] = kMarked;
  sortDirectory(book, SortOrder::NameAscending);
  EXPECT_EQ(names(), "Ice Station|Shadow Valley|the VALLEY of fire|Zed's|||");
  EXPECT_EQ(book.marks[0], kMarked);  // marks stay at their positions
  EXPECT_EQ(book.entries[150].modified, 1);
  sortDirectory(book, SortOrder::NameDescending);
  EXPECT_EQ(names(), "Zed's|the VALLEY of fire|Shadow Valley|Ice Station|||");
  sortDirectory(book, SortOrder::TotalCalls);
  EXPECT_EQ(names(), "Ice Station|Zed's|Shadow Valley|the VALLEY of fire|||");
}

TEST_F(BookEditTest, CursorRowsAndTexts) {
  // Past the maximum wraps to 0 and below 0 wraps to the maximum, for both the 200- and the
  // 100-entry bounds.
  EXPECT_EQ(wrapCursor(200, 199), 0);
  EXPECT_EQ(wrapCursor(-1, 199), 199);
  EXPECT_EQ(wrapCursor(100, 99), 0);
  EXPECT_EQ(wrapCursor(-10, 99), 99);

  // A row is the mark symbol, the 1-based number, the padded name and the padded number, 47
  // characters in all; a learn mark shows as L.
  EXPECT_EQ(entryRow(book.entries[0], 0, kMarked),
            "\xFB"
            "1   Shadow Valley              555-0100       ");
  EXPECT_EQ(entryRow(book.entries[1], 1, kMarkedLearn).substr(0, 5), "L2   ");
  EXPECT_EQ(entryRow(book.entries[1], 1, kMarkedLearn).size(), 47u);

  book.entries[0].speed = 14400;
  book.entries[0].parity = 1;
  book.entries[0].dataBits = 7;
  book.entries[0].stopBits = 1;
  // The settings appear as speed, parity letter, data bits and stop bits, with parity 1 shown as
  // E.
  EXPECT_EQ(announcement(book.entries[0]), ":::>Shadow Valley <#>555-0100\n  (14400-E-7-1)");

  setText(book.entries[0].script, "SV.CMD");
  int asked = 0;
  // The key callback returns true on its third call, so the listing stops after two entries yet
  // still ends with a form feed. The title shows the book name uppercased.
  std::string list = directoryListing(book, "qxfon", 7, 4, 1996, [&] { return ++asked > 2; });
  EXPECT_EQ(list.substr(0, 50), "Quixmere Phone Direcotry List QXFON\nCompiled 7/4/1");
  EXPECT_NE(
      list.find("   1   Shadow Valley                 555-0100             14400 E71  SV.CMD  \n"),
      std::string::npos);
  EXPECT_NE(list.find("   2   Ice Station"), std::string::npos);
  EXPECT_EQ(list.find("   3   "), std::string::npos);  // a key stopped the listing
  EXPECT_EQ(list.back(), '\f');
}

}  // namespace
