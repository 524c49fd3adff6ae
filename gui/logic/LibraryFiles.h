// The image library's files as bytes: the index "ImageList.lst", the record files (six sections,
// each holding one key of its own name) and the sidecars beside an image (".lst" from the image
// maker, ".ini" by hand; only name, sort and detail are taken from them). GBK on disk, UTF-8 here,
// on the profile calls' INI rules (text/IniDocument): a record file made here is byte for byte
// what six WritePrivateProfileStringA calls write into a new file, and a line break in a value
// becomes a blank as those calls make it, so a comment cannot start a section of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qnvmain {

constexpr char kListFolder[] = "\\qnvdrnet\\";
constexpr char kIndexFileName[] = "ImageList.lst";
constexpr char kRecordFileExt[] = ".lst";

// The six keys of a record file; a key that is missing reads as "".
struct RecordFileFields {
  std::string name;
  std::string sort;
  std::string detail;
  std::string path;
  std::string date;
  std::string size;
  friend bool operator==(const RecordFileFields&, const RecordFileFields&) = default;
};

[[nodiscard]] std::string RecordFileBytes(const RecordFileFields& fields);
[[nodiscard]] RecordFileFields ParseRecordFile(std::string_view bytes);

// The three keys a sidecar gives; a key that is missing or empty gives none.
struct SidecarFields {
  std::optional<std::string> name;
  std::optional<std::string> sort;
  std::optional<std::string> detail;
};
[[nodiscard]] SidecarFields ParseSidecar(std::string_view bytes);

// [listnum] listnum=N and the sections listpath1 .. listpathN, each with its key of the same name.
[[nodiscard]] std::string IndexBytes(const std::vector<std::string>& recordFiles);
// The record files the index lists, in order. The count is not trusted: the entries are
// listpath1 up to the highest listpath present, and one missing or empty is left out.
[[nodiscard]] std::vector<std::string> ParseIndex(std::string_view bytes);

} // namespace qnvmain
