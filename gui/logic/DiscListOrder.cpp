#include "gui/logic/DiscListOrder.h"

#include <SysUtils.h>
#include <algorithm>
#include <charconv>
#include <optional>

#include "text/Gbk.h"

namespace qnvmain {

namespace {

// One row's sort key: a text (CompareText's order: ASCII upper case, then GBK bytes) or a
// number; a date or size that does not read has no number and sorts first.
struct Key {
  std::optional<double> number;
  std::string text;
};

std::optional<double> DateKey(const std::string& text) {
  try {
    return vcl::StrToDateTime(text);
  } catch (const vcl::EConvertError&) {
    return std::nullopt;
  }
}

// "<n>KB" or "<n>MB": every MB size after every KB size, each unit by its number.
std::optional<double> SizeKey(const std::string& text) {
  if (text.size() < 3) {
    return std::nullopt;
  }
  std::string_view unit = std::string_view(text).substr(text.size() - 2);
  double rank = 0;
  if (unit == "MB") {
    rank = 1;
  } else if (unit != "KB") {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  const char* end = text.data() + text.size() - 2;
  auto [stop, error] = std::from_chars(text.data(), end, n);
  if (error != std::errc() || stop != end) {
    return std::nullopt;
  }
  // The number stays exact below 2^52, far above any size text.
  return rank * 4503599627370496.0 + static_cast<double>(n);
}

Key MakeKey(const DiscListRow& row, int column) {
  switch (column) {
  case kColumnDate:
    return {DateKey(row.date), {}};
  case kColumnSize:
    return {SizeKey(row.size), {}};
  case kColumnDetail:
    return {std::nullopt, text::GbkFromUtf8(vcl::UpperCase(row.detail))};
  case kColumnPath:
    return {std::nullopt, text::GbkFromUtf8(vcl::UpperCase(row.path))};
  case kColumnType:
    return {std::nullopt, text::GbkFromUtf8(vcl::UpperCase(row.type))};
  default:
    return {std::nullopt, text::GbkFromUtf8(vcl::UpperCase(row.caption))};
  }
}

bool Less(const Key& a, const Key& b, bool numeric) {
  if (!numeric) {
    return a.text < b.text;
  }
  if (!a.number || !b.number) {
    return !a.number && b.number;
  }
  return *a.number < *b.number;
}

} // namespace

DiscListSortState::Click DiscListSortState::ColumnClick(int column) {
  Click click;
  if (column == column_) {
    ascending_ = !ascending_;
  } else {
    click.clearedColumn = shown_ ? column_ : -1;
    column_ = column;
    ascending_ = true;
  }
  shown_ = true;
  click.headerImage = ascending_ ? kHeaderAscending : kHeaderDescending;
  return click;
}

std::vector<std::size_t> DiscListOrder(const std::vector<DiscListRow>& rows, int column,
                                       bool ascending) {
  std::vector<Key> keys;
  keys.reserve(rows.size());
  for (const DiscListRow& row : rows) {
    keys.push_back(MakeKey(row, column));
  }
  bool numeric = column == kColumnDate || column == kColumnSize;
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return ascending ? Less(keys[a], keys[b], numeric) : Less(keys[b], keys[a], numeric);
  });
  return order;
}

} // namespace qnvmain
