// Names of the editor's images: the identifiers the writer gives a node's name in each tree and
// the volume ids, and the loader's way back from identifiers to names that are safe as file names
// on disk. Pure: no platform calls, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace iso {

// A directory record would hold 110 units (34 + 2 x 110 = 254 bytes), but libarchive reads no
// more than 103 of them: names are cut there, so every reader sees the same whole name.
constexpr std::size_t kMaxJolietUnits = 103;
constexpr std::size_t kMaxIsoIdentifier = 30;

// GBK ('?' where GBK has no character), cut at 30 bytes on a character boundary.
std::string IsoIdentifier(std::string_view utf8Name);

// The Joliet identifiers of one folder's children, in sibling order: each name whole in UTF-16
// up to kMaxJolietUnits units, cut before a unit that would split a surrogate pair. A cut name that
// equals an earlier sibling's identifier (ASCII letters folded) ends in "~N" with the smallest N
// that makes it unique, so readers never see two entries of one name.
std::vector<std::u16string> JolietIdentifiers(std::span<const std::string_view> utf8Names);

// Volume ids: GBK cut at 32 bytes, UTF-16 cut at 16 units.
std::string IsoVolumeId(std::string_view utf8Name);
std::u16string JolietVolumeId(std::string_view utf8Name);

// Identifiers read back. ISO: GBK up to the first zero byte; Joliet: UTF-16 big-endian up to the
// first zero unit. Both lose a trailing ";1".
std::string NameFromIsoIdentifier(std::span<const std::uint8_t> identifier);
std::string NameFromJolietIdentifier(std::span<const std::uint8_t> identifier);

// \ / : * ? " < > | and control bytes become '_'; "", "." and ".." become "_". What comes out is
// one name inside its folder on every file system the editor writes to.
std::string SanitisedName(std::string name);

// "", "." and "..": names no folder entry can have.
bool IsReservedName(std::string_view name);

} // namespace iso
