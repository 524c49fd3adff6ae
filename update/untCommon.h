// Routines shared by the update wizard and its package installer: the CRC-32 of the package
// files, the fields of a check-file entry, the record of applied packages, the version line and
// the start checks. Every path is absolute (built from the program folder the caller was given);
// nothing here looks at the current folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/IniDocument.h"
#include "windows.h"

namespace update {

// The CRC-32 of ZIP (reflected polynomial 0xEDB88320) continued from the running value r, in the
// form the system keeps it: the caller starts at 0xFFFFFFFF and complements the end.
std::uint32_t Crc32Update(std::uint32_t r, std::span<const std::uint8_t> data);
// The file's CRC-32 (0 for an empty file), read 64 KiB at a time; nothing when it cannot be read.
std::optional<std::uint32_t> FileCrc32(const std::string& path);
// The CRC text of a check-file entry: "" or "0" means no check; otherwise 1 to 8 hexadecimal
// digits. Nothing for a text that is no CRC at all (it never matches).
enum class CrcField { None, Value, Bad };
struct CrcText {
  CrcField kind = CrcField::None;
  std::uint32_t value = 0;
};
CrcText ParseCrcText(std::string_view text);
// True when the text asks for no check, or when the readable file has that CRC. An unreadable
// file never matches a CRC.
bool CheckFileCrc(const std::string& path, std::string_view crcText);

// The fields of a check-file entry "name;crc;size": the text before the first ';', the text
// between the first and the last ';', and the text after the last ';'.
std::string ExtractFileField(std::string_view entry);
std::string ExtractCrcField(std::string_view entry);
std::string ExtractSizeField(std::string_view entry);
// The size field read as decimal digits; nothing when it is not that (it then counts 0 and is not
// checked). Values past 2^32 - 1 are returned as they are, for the index to refuse.
std::optional<std::uint64_t> ParseSizeField(std::string_view text);

// One component of a Windows path that names a file in the folder it is joined to: at most 200
// GBK bytes, none of \ / : * ? " < > | or a control character, not "." or "..", no trailing dot
// or blank, and not a device name (CON, NUL, COM1 ... also with an extension).
bool IsPlainFileName(std::string_view name);

// Whole files through the Win32 file calls (paths in Windows or host form). ReadWholeFile fails
// for a file larger than maxBytes.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::uint64_t maxBytes = std::uint64_t{1} << 30);
[[nodiscard]] bool WriteWholeFile(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// The file's size, nothing when it is no readable file.
std::optional<std::uint64_t> FileSize(const std::string& path);

// An INI file read through the one rule set (an empty document when it is missing) and written
// back whole.
text::IniDocument LoadIni(const std::string& path);
[[nodiscard]] bool SaveIni(const std::string& path, const text::IniDocument& doc);

// Appends a new block [section] to the record with every keyed line of the section in the index,
// whether or not the record already holds a section of that name: the record is positional, so
// its count must grow by one per applied package.
[[nodiscard]] bool CopyIniSection(const text::IniDocument& index, const std::string& section,
                                  const std::string& recordPath);

// The whole number of days since 30 December 1899, times 7, for the given civil date.
std::int64_t UpdateStartValue(int year, int month, int day);
// "UpdateLocal.ini" [Update] Start := the value for today.
[[nodiscard]] bool WriteUpdateStart(const std::string& updateLocalIni);
// prefix (text 41) followed by [VER] Version; an empty version is written as "1.0" and used.
std::string CurrentVersionText(const std::string& updateLocalIni, std::string_view prefix);

// The folder with one trailing backslash.
std::string WithBackslash(std::string_view folder);

// The start checks: the subfolder "Update" exists, and holds "MultiUrl.ini" (copied from the
// program folder when it has none). False after the box "无法找到文件 MultiUrl.ini !" when there is
// no site list anywhere.
bool CheckUpdateFiles(const std::string& programFolder);

// The mark (GWLP_USERDATA) of the suite's message window "TfrmMainMsg"; a window of that class
// without it belongs to some other program and is not asked to exit.
inline constexpr LONG_PTR kSuiteMarker = 0x4D4C4556;
// Asks the marked message window to end its program; wParam is the asking program's window.
inline constexpr UINT WM_SUITE_EXIT = WM_USER + 105;
// Asks the family's outside programs to end before their files are replaced: QNGD2.EXE (when its
// window "TfrmQNGDKvMain" with an empty title is there) and, with withNetwork, qngdNet.exe (when
// it is in the folder above the program's) are started with "--exit"; every marked top-level
// "TfrmMainMsg" is sent WM_SUITE_EXIT, each wait bounded to 5 s and given up on a hung receiver.
// The suite's own programs are not asked: the installer replaces files by rename, so a running
// program keeps what it loaded.
void CloseSuitePrograms(const std::string& programFolder, bool withNetwork, HWND applicationWindow);

} // namespace update
