// The disc list's order after a column click: the header images and direction of the clicks,
// and the order itself as a strict weak order, so that a sort never sees "a before b and b
// before a". Every key is parsed once before the sort; a date or size text that does not read
// sorts before every one that does, in list order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qnvmain {

// The disc list's columns.
constexpr int kColumnName = 0;
constexpr int kColumnDetail = 1;
constexpr int kColumnPath = 2;
constexpr int kColumnSize = 3;
constexpr int kColumnType = 4;
constexpr int kColumnDate = 5;

// Header images of the sorted column.
constexpr int kHeaderAscending = 19;
constexpr int kHeaderDescending = 18;

// One entry of the list: its caption and its five sub-items, as shown.
struct DiscListRow {
  std::string caption;
  std::string detail;
  std::string path;
  std::string size;
  std::string type;
  std::string date;
};

// Which column is sorted and how; a refill of the list starts over (column 0 ascending, no
// header image).
class DiscListSortState {
public:
  struct Click {
    int clearedColumn = -1; // the column whose header image goes, -1 none
    int headerImage = kHeaderAscending;
  };
  // A click on a new column sorts it ascending; on the sorted column it turns the direction.
  Click ColumnClick(int column);
  void Reset() { *this = DiscListSortState(); }
  [[nodiscard]] int Column() const { return column_; }
  [[nodiscard]] bool Ascending() const { return ascending_; }

private:
  int column_ = 0;
  bool ascending_ = true;
  bool shown_ = false; // whether column_ shows a header image
};

// The rows' positions in their new order; equal rows keep their order, in both directions.
[[nodiscard]] std::vector<std::size_t> DiscListOrder(const std::vector<DiscListRow>& rows,
                                                     int column, bool ascending);

} // namespace qnvmain
