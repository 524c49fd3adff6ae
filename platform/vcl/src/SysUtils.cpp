/*
 * Provides file-name, file-system, string, number, date-time, random-number and command-line
 * helpers on top of the Windows API. File names are split at their last backslash or colon. Dates
 * are counted in days from 1899-12-30 with the time of day as a fraction, using the proleptic
 * Gregorian calendar. Case-blind comparison folds ASCII directly and sends other text through GBK.
 * The random generator keeps its state in the global RandSeed.
 */
#include "SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "text/Gbk.h"

namespace vcl {

namespace {

// Only backslash and colon separate names; a forward slash counts as part of the name.
bool IsDelimiter(char c) {
  return c == '\\' || c == ':';
}

// The index one past the last '\' or ':'.
std::size_t NameStart(const String& fileName) {
  std::size_t i = fileName.size();
  while (i > 0 && !IsDelimiter(fileName[i - 1])) {
    --i;
  }
  return i;
}

// The index of the extension's dot, or npos.
std::size_t ExtensionDot(const String& fileName) {
  // A dot before the last separator belongs to a directory, so "a.b\c" has no extension.
  std::size_t start = NameStart(fileName);
  std::size_t dot = fileName.rfind('.');
  return dot != String::npos && dot >= start ? dot : String::npos;
}

DWORD Attributes(const String& name) {
  return GetFileAttributesA(name.c_str());
}

// A FILETIME as a local DOS date and time: the date (years from 1980, month, day) in the high
// word, the time (hours, minutes, seconds / 2) in the low.
int DosDateTime(const FILETIME& ft) {
  constexpr std::int64_t kEpochDifference = 11644473600LL; // seconds from 1601 to 1970
  std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  std::time_t seconds = static_cast<std::time_t>(ticks / 10000000ULL) - kEpochDifference;
  std::tm t{};
  // tm_year 80 to 207 is what the 7-bit year field can hold; outside that range, or when the
  // conversion fails, the result is 0.
  if (::localtime_r(&seconds, &t) == nullptr || t.tm_year < 80 || t.tm_year > 207) {
    return 0;
  }
  unsigned date = (static_cast<unsigned>(t.tm_year - 80) << 9) |
                  (static_cast<unsigned>(t.tm_mon + 1) << 5) | static_cast<unsigned>(t.tm_mday);
  unsigned time = (static_cast<unsigned>(t.tm_hour) << 11) |
                  (static_cast<unsigned>(t.tm_min) << 5) | static_cast<unsigned>(t.tm_sec / 2);
  return static_cast<int>((date << 16) | time);
}

// Fills the record from its find data when the entry passes ExcludeAttr.
bool Matches(TSearchRec& f) {
  // An entry carrying any excluded attribute is skipped; the record is filled only for entries
  // that pass.
  if ((static_cast<int>(f.FindData.dwFileAttributes) & f.ExcludeAttr) != 0) {
    return false;
  }
  f.Time = DosDateTime(f.FindData.ftLastWriteTime);
  f.Size = (static_cast<std::int64_t>(f.FindData.nFileSizeHigh) << 32) | f.FindData.nFileSizeLow;
  f.Attr = static_cast<int>(f.FindData.dwFileAttributes);
  f.Name = f.FindData.cFileName;
  return true;
}

// Steps through entries until one passes, returning the error of the step that ran out, typically
// no more files.
int FindMatching(TSearchRec& f) {
  while (!Matches(f)) {
    if (!FindNextFileA(f.FindHandle, &f.FindData)) {
      return static_cast<int>(GetLastError());
    }
  }
  return 0;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The GBK bytes with the one-byte letters folded to upper case; the trail byte of a double-byte
// character (0x40-0xFE) is never folded, since it is no letter of its own.
std::string FoldedGbk(std::string_view utf8) {
  std::string gbk = text::GbkFromUtf8(utf8);
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    auto b = static_cast<unsigned char>(gbk[i]);
    // A lead byte at the very end of the text has no trail byte and is folded like a single byte.
    if (b >= 0x81 && b <= 0xFE && i + 1 < gbk.size()) {
      ++i;
    } else {
      gbk[i] = UpperAscii(gbk[i]);
    }
  }
  return gbk;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

int CompareBytes(std::string_view a, std::string_view b) {
  return Sign(a.compare(b)); // std::char_traits<char> compares as unsigned char
}

// Days in the year before each month, indexed by month 1 to 12, with one row for common years and
// one for leap years.
constexpr int kDaysBefore[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month];
}

// Days from 1899-12-30 to the date (proleptic Gregorian calendar).
std::int64_t DayNumber(int year, int month, int day) {
  // Counts days from 0001-01-01 as day 1. Days in earlier whole years, with their leap days, are
  // added to days before the month and the day itself, and the count for 1899-12-30 is then
  // subtracted.
  std::int64_t y = year - 1;
  std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeap(year)][month] + day;
  return days - 693594; // the same count for 1899-12-30
}

void DateFromDayNumber(std::int64_t number, int& year, int& month, int& day) {
  std::int64_t n = number + 693594 - 1; // days since 0001-01-01
  std::int64_t y400 = n / 146097;
  n %= 146097;
  // Capping at 3 (and for y1 below) keeps the final day of a 400-year or 4-year cycle, the extra
  // leap day, inside the last year instead of spilling into a fifth.
  std::int64_t y100 = std::min<std::int64_t>(n / 36524, 3);
  n -= y100 * 36524;
  std::int64_t y4 = n / 1461;
  n %= 1461;
  std::int64_t y1 = std::min<std::int64_t>(n / 365, 3);
  n -= y1 * 365;
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  const int* before = kDaysBefore[IsLeap(year)];
  month = 12;
  // Walks back from December to the last month whose start does not exceed n, the zero-based day
  // of the year.
  while (month > 1 && before[month] > n) {
    --month;
  }
  day = static_cast<int>(n - before[month] + 1);
}

// A day and a time as the VCL keeps them: before 1899-12-30 the fraction counts away from zero.
TDateTime Compose(std::int64_t dayNumber, double fraction) {
  auto d = static_cast<double>(dayNumber);
  return d < 0 ? d - fraction : d + fraction;
}

// Reads an unsigned decimal number of 1 to maxDigits digits at pos.
bool ReadNumber(std::string_view s, std::size_t& pos, int maxDigits, int& value) {
  std::size_t start = pos;
  value = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' &&
         pos - start < static_cast<std::size_t>(maxDigits)) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
  }
  // The number must have at least one digit and no digit straight after it, so a fifth digit makes
  // a 4-digit year fail rather than be cut off.
  return pos > start && (pos == s.size() || s[pos] < '0' || s[pos] > '9');
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

[[noreturn]] void DateError(const String& s) {
  throw EConvertError("'" + s + "' is not a valid date and time");
}

} // namespace

bool FileExists(const String& FileName) {
  DWORD a = Attributes(FileName);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const String& Name) {
  DWORD a = Attributes(Name);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const String& Dir) {
  String dir = Dir;
  // Trailing backslashes are dropped except the one after a drive colon, so "C:\a\" becomes "C:\a"
  // but "C:\" stays.
  while (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':') {
    dir.pop_back();
  }
  if (dir.empty()) {
    return false;
  }
  if (DirectoryExists(dir)) {
    return true;
  }
  String parent = ExtractFilePath(dir);
  if (parent.empty() || parent == dir) {
    return CreateDir(dir); // a drive root that is missing cannot be made
  }
  // Parents are made first by recursion; for "C:\a\b", the parent "C:\a\" is reduced to "C:\a" on
  // the next call.
  return ForceDirectories(parent) && CreateDir(dir);
}

bool CreateDir(const String& Dir) {
  return CreateDirectoryA(Dir.c_str(), nullptr) != FALSE;
}

bool DeleteFile(const String& FileName) {
  return ::DeleteFileA(FileName.c_str()) != FALSE;
}

bool RenameFile(const String& OldName, const String& NewName) {
  return MoveFileExA(OldName.c_str(), NewName.c_str(), 0) != FALSE;
}

String ChangeFileExt(const String& FileName, const String& Extension) {
  std::size_t dot = ExtensionDot(FileName);
  return (dot == String::npos ? FileName : FileName.substr(0, dot)) + Extension;
}

String ExtractFilePath(const String& FileName) {
  return FileName.substr(0, NameStart(FileName));
}

String ExtractFileName(const String& FileName) {
  return FileName.substr(NameStart(FileName));
}

String ExtractFileExt(const String& FileName) {
  std::size_t dot = ExtensionDot(FileName);
  return dot == String::npos ? String() : FileName.substr(dot);
}

String IncludeTrailingBackslash(const String& S) {
  return !S.empty() && S.back() == '\\' ? S : S + "\\";
}

String GetCurrentDir() {
  // The first call returns the size needed including the NUL. A later call that fits returns the
  // length without it; if the directory grew in between, n is the new size needed and the loop
  // tries again.
  DWORD size = GetCurrentDirectoryA(0, nullptr);
  for (;;) {
    if (size == 0) {
      return {};
    }
    std::vector<char> buffer(size);
    DWORD n = GetCurrentDirectoryA(size, buffer.data());
    if (n < size) {
      return String(buffer.data(), n);
    }
    size = n;
  }
}

bool SetCurrentDir(const String& Dir) {
  return SetCurrentDirectoryA(Dir.c_str()) != FALSE;
}

int FileAge(const String& FileName) {
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(FileName.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return -1;
  }
  ::FindClose(find);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return DosDateTime(data.ftLastWriteTime);
}

int FindFirst(const String& Path, int Attr, TSearchRec& F) {
  constexpr int kSpecial = faHidden | faSysFile | faVolumeID | faDirectory;
  // Hidden, system, volume-ID and directory entries are skipped unless Attr asks for them; plain
  // files always pass.
  F.ExcludeAttr = ~Attr & kSpecial;
  F.FindHandle = FindFirstFileA(Path.c_str(), &F.FindData);
  if (F.FindHandle == INVALID_HANDLE_VALUE) {
    return static_cast<int>(GetLastError());
  }
  int result = FindMatching(F);
  if (result != 0) {
    // On failure the handle is closed here, so callers call FindClose only after a success.
    FindClose(F);
  }
  return result;
}

int FindNext(TSearchRec& F) {
  if (!FindNextFileA(F.FindHandle, &F.FindData)) {
    return static_cast<int>(GetLastError());
  }
  return FindMatching(F);
}

void FindClose(TSearchRec& F) {
  if (F.FindHandle != INVALID_HANDLE_VALUE) {
    ::FindClose(F.FindHandle);
    F.FindHandle = INVALID_HANDLE_VALUE;
  }
}

String Trim(const String& S) {
  return TrimLeft(TrimRight(S));
}

String TrimLeft(const String& S) {
  std::size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= 0x20) {
    ++i;
  }
  return S.substr(i);
}

String TrimRight(const String& S) {
  std::size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= 0x20) {
    --n;
  }
  return S.substr(0, n);
}

String IntToStr(int Value) {
  return std::to_string(Value);
}

String IntToStr(std::int64_t Value) {
  return std::to_string(Value);
}

int StrToInt(const String& S) {
  std::size_t i = 0;
  while (i < S.size() && S[i] == ' ') {
    ++i;
  }
  bool negative = false;
  // A sign may come before a '$' or "0x" prefix, so "-$10" is -16.
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) {
    negative = S[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < S.size() && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; i < S.size(); ++i, ++digits) {
    char c = S[i];
    int digit = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
    if (digit < 0) {
      break;
    }
    value = value * base + digit;
    // Hexadecimal covers the 32 bits ("$FFFFFFFF" is -1); decimal the int range.
    if (value > (base == 16 ? std::int64_t{UINT_MAX} : std::int64_t{INT_MAX} + 1)) {
      break;
    }
  }
  // A minus sign allows one more than INT_MAX, so "-2147483648" is accepted. Trailing characters,
  // no digits or too large a value all throw.
  std::int64_t limit = base == 16 ? std::int64_t{UINT_MAX} : std::int64_t{INT_MAX} + negative;
  if (digits == 0 || i != S.size() || value > limit) {
    throw EConvertError("'" + S + "' is not a valid integer value");
  }
  if (base == 16) {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }
  return static_cast<int>(negative ? -value : value);
}

// Only conversion errors fall back to Default.
int StrToIntDef(const String& S, int Default) {
  try {
    return StrToInt(S);
  } catch (const EConvertError&) {
    return Default;
  }
}

String UpperCase(const String& S) {
  String out = S;
  for (char& c : out) {
    c = UpperAscii(c);
  }
  return out;
}

String LowerCase(const String& S) {
  String out = S;
  for (char& c : out) {
    c = LowerAscii(c);
  }
  return out;
}

int CompareText(const String& S1, const String& S2) {
  // Texts of ASCII alone, the usual case, need no conversion.
  std::size_t i = 0;
  while (i < S1.size() && i < S2.size() && static_cast<unsigned char>(S1[i]) < 0x80 &&
         static_cast<unsigned char>(S2[i]) < 0x80) {
    char a = UpperAscii(S1[i]);
    char b = UpperAscii(S2[i]);
    if (a != b) {
      return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
    }
    ++i;
  }
  if (i == S1.size() || i == S2.size()) {
    // If either text ends within the ASCII prefix, the longer one is greater and equal lengths are
    // equal, so "ab" < "AB c".
    return Sign(static_cast<int>(S1.size() > i) - static_cast<int>(S2.size() > i));
  }
  std::string_view rest1 = std::string_view(S1).substr(i);
  std::string_view rest2 = std::string_view(S2).substr(i);
  if (int c = CompareBytes(FoldedGbk(rest1), FoldedGbk(rest2)); c != 0) {
    return c;
  }
  // Characters GBK does not have all became '?': their UTF-8 bytes tell them apart.
  return CompareBytes(LowerCase(String(rest1)), LowerCase(String(rest2)));
}

// Only ASCII letters fold; other bytes must match exactly, and texts of different lengths are
// never equal.
bool SameText(const String& S1, const String& S2) {
  if (S1.size() != S2.size()) {
    return false;
  }
  for (std::size_t i = 0; i < S1.size(); ++i) {
    if (LowerAscii(S1[i]) != LowerAscii(S2[i])) {
      return false;
    }
  }
  return true;
}

TDateTime Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  // The time of day as a fraction of 86,400,000 milliseconds, so noon is 0.5.
  double fraction =
      (t.wHour * 3600000.0 + t.wMinute * 60000.0 + t.wSecond * 1000.0 + t.wMilliseconds) /
      86400000.0;
  return Compose(DayNumber(t.wYear, t.wMonth, t.wDay), fraction);
}

TDateTime Date() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return Compose(DayNumber(t.wYear, t.wMonth, t.wDay), 0);
}

String DateTimeToStr(TDateTime DateTime) {
  double whole = std::trunc(DateTime);
  // The time to the nearest millisecond, as the VCL decodes it.
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(DateTime - whole) * 86400000.0));
  auto day = static_cast<std::int64_t>(whole);
  // Rounding can reach a full day, as 23:59:59.9996 does; the time then wraps to 0 and the day
  // steps one further from zero, matching Compose.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += DateTime < 0 ? -1 : 1;
  }
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  DateFromDayNumber(day, year, month, dayOfMonth);
  char buffer[64];
  int seconds = static_cast<int>(ms / 1000);
  // The time is left out when it rounds to under a second; otherwise it is written as H:MM:SS.
  if (seconds == 0 && ms < 1000) {
    std::snprintf(buffer, sizeof buffer, "%d-%d-%d", year, month, dayOfMonth);
  } else {
    std::snprintf(buffer, sizeof buffer, "%d-%d-%d %d:%02d:%02d", year, month, dayOfMonth,
                  seconds / 3600, seconds / 60 % 60, seconds % 60);
  }
  return buffer;
}

TDateTime StrToDateTime(const String& S) {
  std::string_view s = S;
  std::size_t pos = 0;
  while (pos < s.size() && s[pos] == ' ') {
    ++pos;
  }
  int year = 0;
  int month = 0;
  int day = 0;
  // Expects Y-M-D with a year of 1 to 4 digits and a month and day of 1 to 2 digits, each checked
  // against the calendar, so "2023-2-30" throws.
  if (!ReadNumber(s, pos, 4, year) || !Expect(s, pos, '-') || !ReadNumber(s, pos, 2, month) ||
      !Expect(s, pos, '-') || !ReadNumber(s, pos, 2, day) || year < 1 || month < 1 || month > 12 ||
      day < 1 || day > DaysInMonth(year, month)) {
    DateError(S);
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  // An optional time follows after at least one space, in H:M:S form; only spaces may come after
  // it.
  if (pos < s.size()) {
    if (!Expect(s, pos, ' ')) {
      DateError(S);
    }
    while (pos < s.size() && s[pos] == ' ') {
      ++pos;
    }
    if (!ReadNumber(s, pos, 2, hour) || !Expect(s, pos, ':') || !ReadNumber(s, pos, 2, minute) ||
        !Expect(s, pos, ':') || !ReadNumber(s, pos, 2, second) || hour > 23 || minute > 59 ||
        second > 59) {
      DateError(S);
    }
  }
  while (pos < s.size() && s[pos] == ' ') {
    ++pos;
  }
  if (pos != s.size()) {
    DateError(S);
  }
  return Compose(DayNumber(year, month, day), (hour * 3600.0 + minute * 60.0 + second) / 86400.0);
}

std::int64_t Round(double X) {
  double floor = std::floor(X);
  double diff = X - floor;
  auto result = static_cast<std::int64_t>(floor);
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2.
  if (diff > 0.5 || (diff == 0.5 && result % 2 != 0)) {
    ++result;
  }
  return result;
}

int RandSeed = 0;

namespace {

std::uint32_t NextRandom() {
  // The VCL's linear congruential generator.
  auto seed = static_cast<std::uint32_t>(RandSeed) * 134775813u + 1u;
  RandSeed = static_cast<int>(seed);
  return seed;
}

} // namespace

int Random(int Range) {
  std::uint32_t seed = NextRandom();
  // The state advances even for a Range of 0 or less, which returns 0.
  if (Range <= 0) {
    return 0;
  }
  // Scales the 32-bit state into 0 to Range - 1 by taking the high word of the product; for Range
  // 10 and a seed of 0x80000000, the result is 5.
  return static_cast<int>((static_cast<std::uint64_t>(seed) * static_cast<std::uint32_t>(Range)) >>
                          32);
}

double Random() {
  // Divides by 2^32, so the result lies in [0, 1).
  return NextRandom() / 4294967296.0;
}

std::vector<String> CommandLineParams(std::string_view CommandLine) {
  std::vector<String> params;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t p = 0;
  const std::size_t n = CommandLine.size();
  for (;;) {
    // Blanks and empty "" pairs between arguments are skipped, so an empty quoted argument
    // vanishes.
    for (;;) {
      while (p < n && blank(CommandLine[p])) {
        ++p;
      }
      if (p + 1 < n && CommandLine[p] == '"' && CommandLine[p + 1] == '"') {
        p += 2;
      } else {
        break;
      }
    }
    String param;
    while (p < n && !blank(CommandLine[p])) {
      // Quotes only group characters and are dropped; "a b"c gives one argument, a bc.
      if (CommandLine[p] == '"') {
        ++p;
        while (p < n && CommandLine[p] != '"') {
          param += CommandLine[p++];
        }
        if (p < n) {
          ++p;
        }
      } else {
        param += CommandLine[p++];
      }
    }
    // An empty argument means the text is exhausted, which ends the list.
    if (param.empty()) {
      return params;
    }
    params.push_back(std::move(param));
  }
}

int ParamCount() {
  std::vector<String> params = CommandLineParams(GetCommandLineA());
  // The first entry is the program itself, which ParamCount does not count.
  return params.empty() ? 0 : static_cast<int>(params.size()) - 1;
}

String ParamStr(int Index) {
  // Index 0 reads the module path instead of the command line, so it is the full path even if the
  // command line differs; a path too long for the buffer gives an empty string.
  if (Index == 0) {
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? String(path, n) : String();
  }
  std::vector<String> params = CommandLineParams(GetCommandLineA());
  return Index > 0 && static_cast<std::size_t>(Index) < params.size() ? params[Index] : String();
}

} // namespace vcl
