// The download sites of "MultiUrl.ini" and their measured speeds: the rows of the site page, the
// fastest site and the texts of the speed column.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "update/UpdateTexts.h"

namespace update {

struct SiteRow {
  std::string name;
  std::string url; // the site's index URL
  int speed = -1;  // KB/s; -1: no result (yet), or a failed connection
};

// Plain GBK lines, alternately a site name and its index URL; an odd last line is ignored.
std::vector<SiteRow> ParseSiteList(std::string_view bytes);
// True when the list holds at least one pair whose URL is http or https: a list that passes may
// replace the program folder's copy.
bool IsUsableSiteList(const std::vector<SiteRow>& rows);
// The rows of the site list file (none when it is missing).
std::vector<SiteRow> FillSiteList(const std::string& multiUrlIni);

// The row with the largest speed that is not -1, the first of equal ones.
std::optional<std::size_t> FindFastestSite(const std::vector<SiteRow>& rows);

// The speed column after a result: text 31 for -1, the speed and text 32 for the fastest row,
// the bare number for the others; selected is the fastest row.
struct SpeedColumn {
  std::vector<std::string> texts;
  std::optional<std::size_t> selected;
};
SpeedColumn SpeedColumnTexts(const std::vector<SiteRow>& rows, const UpdateTexts& texts);

// One press of the speed button: which rows have reported. A row reports once; a row out of range
// or a second report of a row is ignored; the button comes back when every row has reported.
class SpeedRound {
public:
  explicit SpeedRound(std::size_t rows) : rows_(rows) {}
  // True when the result was taken.
  bool Take(std::vector<SiteRow>& rows, long row, long value);
  [[nodiscard]] bool Complete() const { return reported_.size() == rows_; }

private:
  std::size_t rows_;
  std::set<std::size_t> reported_;
};

// The base URL of a site: its index URL up to and including the last '/'.
std::string BaseUrl(std::string_view indexUrl);
// The speed test's URL: the base URL followed by "stand".
std::string SpeedTestUrl(std::string_view indexUrl);

} // namespace update
