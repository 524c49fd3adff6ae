/*
 * Turns the bytes of the site list into name and URL rows and tells whether a list holds a usable
 * web address. It also keeps the measured speeds: SpeedRound takes each row's result once, and
 * FindFastestSite and SpeedColumnTexts then pick and label the fastest row. The speed test's URL
 * comes from a row's index URL.
 */
#include "update/SiteList.h"

#include "text/Gbk.h"
#include "update/untCommon.h"

namespace update {
namespace {

bool IsWebUrl(std::string_view url) {
  auto startsNoCase = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) {
      return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] | 0x20) : url[i];
      if (c != prefix[i]) {
        return false;
      }
    }
    return true;
  };
  return startsNoCase("http://") || startsNoCase("https://");
}

} // namespace

std::vector<SiteRow> ParseSiteList(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    std::string_view line =
        bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(text::Utf8FromGbk(line));
    pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
  }
  std::vector<SiteRow> rows;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    rows.push_back({lines[i], text::IniDocument::Trim(lines[i + 1]), -1});
  }
  return rows;
}

bool IsUsableSiteList(const std::vector<SiteRow>& rows) {
  for (const SiteRow& row : rows) {
    if (IsWebUrl(row.url)) {
      return true;
    }
  }
  return false;
}

std::vector<SiteRow> FillSiteList(const std::string& multiUrlIni) {
  std::optional<std::string> bytes = ReadWholeFile(multiUrlIni, 1 << 20);
  return bytes ? ParseSiteList(*bytes) : std::vector<SiteRow>{};
}

std::optional<std::size_t> FindFastestSite(const std::vector<SiteRow>& rows) {
  std::optional<std::size_t> fastest;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The strict '>' keeps the first of equal speeds: speeds {-1, 80, 120, 120} select row 2.
    if (rows[i].speed != -1 && (!fastest || rows[i].speed > rows[*fastest].speed)) {
      fastest = i;
    }
  }
  return fastest;
}

SpeedColumn SpeedColumnTexts(const std::vector<SiteRow>& rows, const UpdateTexts& texts) {
  SpeedColumn column;
  column.selected = FindFastestSite(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].speed == -1) {
      column.texts.push_back(texts.Text(31));
    } else if (column.selected == i) {
      // Only the selected row gets text 32 after its number; every other measured row shows the
      // bare number.
      column.texts.push_back(std::to_string(rows[i].speed) + texts.Text(32));
    } else {
      column.texts.push_back(std::to_string(rows[i].speed));
    }
  }
  return column;
}

bool SpeedRound::Take(std::vector<SiteRow>& rows, long row, long value) {
  // The row must lie within both the rows vector and the count given at construction. insert
  // yields false for a row already reported, so a repeated result leaves the speed untouched.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size() || row >= static_cast<long>(rows_) ||
      !reported_.insert(static_cast<std::size_t>(row)).second) {
    return false;
  }
  // Any negative value is stored as -1, the mark for no result.
  rows[static_cast<std::size_t>(row)].speed = value < 0 ? -1 : static_cast<int>(value);
  return true;
}

std::string BaseUrl(std::string_view indexUrl) {
  std::size_t slash = indexUrl.rfind('/');
  return std::string(slash == std::string_view::npos ? std::string_view()
                                                     : indexUrl.substr(0, slash + 1));
}

std::string SpeedTestUrl(std::string_view indexUrl) {
  return BaseUrl(indexUrl) + "stand";
}

} // namespace update
