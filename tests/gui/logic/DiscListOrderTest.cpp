/*
 * Checks the row order DiscListOrder returns for each list column and the header state
 * DiscListSortState keeps across column clicks. DiscListOrder answers with row indices rather than
 * rows, so Sorted maps them back through a pointer to a DiscListRow field and the tests compare
 * plain texts.
 */
#include <gtest/gtest.h>

#include "gui/logic/DiscListOrder.h"

namespace {

using namespace qnvmain;

// field picks which text to read for each returned index; it may differ from the sorted column, as
// the date test reads captions.
std::vector<std::string> Sorted(const std::vector<DiscListRow>& rows, int column, bool ascending,
                                std::string DiscListRow::*field) {
  std::vector<std::string> texts;
  for (std::size_t i : DiscListOrder(rows, column, ascending)) {
    texts.push_back(rows[i].*field);
  }
  return texts;
}

// Sizes compare by unit first, KB before MB, then by number, so 1023KB follows 700KB although its
// text would sort first. The unreadable "x" and "" lead ascending and trail descending, in input
// order both times.
TEST(MainDiscListOrder, SizesSortByUnitThenNumber) {
  std::vector<DiscListRow> rows;
  for (const char* size : {"3MB", "650MB", "12KB", "700KB", "x", "1023KB", ""}) {
    DiscListRow row;
    row.size = size;
    rows.push_back(row);
  }
  EXPECT_EQ(Sorted(rows, kColumnSize, true, &DiscListRow::size),
            (std::vector<std::string>{"x", "", "12KB", "700KB", "1023KB", "3MB", "650MB"}));
  EXPECT_EQ(Sorted(rows, kColumnSize, false, &DiscListRow::size),
            (std::vector<std::string>{"650MB", "3MB", "1023KB", "700KB", "12KB", "x", ""}));
}

// Captions number the input rows. "" and "2003/5/12" are unreadable: first ascending, last
// descending, keeping their order. "2003-5-12" alone sorts before the same day at 10:00, and the
// equal timestamps 0 and 4 stay in that order both ways.
TEST(MainDiscListOrder, DatesAreAStrictOrderWithUnreadableTextsFirst) {
  std::vector<DiscListRow> rows;
  int n = 0;
  for (const char* date : {"2003-5-12 10:00:00", "2003-5-12", "", "2003/5/12", "2003-5-12 10:00:00",
                           "2002-12-31 23:59:59"}) {
    DiscListRow row;
    row.date = date;
    row.caption = std::to_string(n++);
    rows.push_back(row);
  }
  // Equal dates keep their order, in both directions.
  EXPECT_EQ(Sorted(rows, kColumnDate, true, &DiscListRow::caption),
            (std::vector<std::string>{"2", "3", "5", "1", "0", "4"}));
  EXPECT_EQ(Sorted(rows, kColumnDate, false, &DiscListRow::caption),
            (std::vector<std::string>{"0", "4", "1", "5", "2", "3"}));
}

// Capital and small letters tie, with A staying before a as in the input, and the Chinese captions
// follow the Latin ones; descending by type keeps the tie order too.
TEST(MainDiscListOrder, TextsCompareWithoutCaseInPinyinOrder) {
  std::vector<DiscListRow> rows;
  for (const char* caption : {"b", "光盘", "A", "啊", "a", "C"}) {
    DiscListRow row;
    row.caption = caption;
    row.type = std::string(caption) + "文件";
    rows.push_back(row);
  }
  EXPECT_EQ(Sorted(rows, kColumnName, true, &DiscListRow::caption),
            (std::vector<std::string>{"A", "a", "b", "C", "啊", "光盘"}));
  EXPECT_EQ(Sorted(rows, kColumnType, false, &DiscListRow::caption),
            (std::vector<std::string>{"光盘", "啊", "C", "b", "A", "a"}));
}

// The state starts on column 0 ascending, so clicking it turns descending without clearing a
// header; clicking another column clears the old one's image and starts ascending.
TEST(MainDiscListOrder, ColumnClicksToggleTheSortedColumnAndMoveItsHeaderImage) {
  DiscListSortState state;
  struct Step {
    int column;
    int cleared;
    int image;
    bool ascending;
  } const kSteps[] = {
      {0, -1, kHeaderDescending, false}, // the list starts sorted by name ascending
      {0, -1, kHeaderAscending, true},   {3, 0, kHeaderAscending, true},
      {3, -1, kHeaderDescending, false}, {5, 3, kHeaderAscending, true},
  };
  for (const Step& s : kSteps) {
    DiscListSortState::Click click = state.ColumnClick(s.column);
    EXPECT_EQ(click.clearedColumn, s.cleared);
    EXPECT_EQ(click.headerImage, s.image);
    EXPECT_EQ(state.Column(), s.column);
    EXPECT_EQ(state.Ascending(), s.ascending);
  }
  // After Reset, the first click clears no header image.
  state.Reset();
  EXPECT_EQ(state.ColumnClick(2).clearedColumn, -1);
}

} // namespace
