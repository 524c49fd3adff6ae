// The class library's exceptions and the run-time helpers of the VCL programs: files and paths
// (Windows paths, through the Win32 stand-in), numbers, ASCII case, dates and random numbers.
// Every failure inside a VCL program is one of these exceptions, shown by the application object
// or caught where the program turns it into a box.
//
// Texts are UTF-8. Dates are fixed to "yyyy-m-d h:nn:ss", never the host's locale, so that
// stored texts and sorts stay the same on every machine.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include <windows.h>

namespace vcl {

using String = std::string; // UTF-8

class Exception : public std::exception {
public:
  explicit Exception(String message) : Message(std::move(message)) {}
  [[nodiscard]] const char* what() const noexcept override { return Message.c_str(); }
  String Message;
};

class EComponentError : public Exception {
public:
  using Exception::Exception;
};

class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};

class EConvertError : public Exception {
public:
  using Exception::Exception;
};

class EStringListError : public Exception {
public:
  using Exception::Exception;
};

// An index out of range in a list of items, nodes, columns, panels or pages.
class EListError : public Exception {
public:
  using Exception::Exception;
};

// A file that could not be opened for reading, or created for writing.
class EFOpenError : public Exception {
public:
  using Exception::Exception;
};

class EFCreateError : public Exception {
public:
  using Exception::Exception;
};

class EIniFileException : public Exception {
public:
  using Exception::Exception;
};

class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

class EThread : public Exception {
public:
  using Exception::Exception;
};

// The program's parameters as the VCL reads them from GetCommandLineA: blanks and control
// characters separate; a quote opens a part that runs to the next quote, blanks included, and
// the quotes are dropped (no escapes); a pair of quotes between parameters is skipped.
// ParamStr(0) is the program's full file name; past the last parameter, "".
int ParamCount();
String ParamStr(int Index);
// The same split of a given command line, the program's token first.
std::vector<String> CommandLineParams(std::string_view CommandLine);

// Files and folders. Paths are Windows paths ("C:\\QNVDRIVE\\a.qni"), resolved by the stand-in.
bool FileExists(const String& FileName);
bool DirectoryExists(const String& Name);
// Creates the folder and every missing one above it.
bool ForceDirectories(const String& Dir);
bool CreateDir(const String& Dir);
bool DeleteFile(const String& FileName);
// Fails when NewName exists.
bool RenameFile(const String& OldName, const String& NewName);
String ChangeFileExt(const String& FileName, const String& Extension);
// Up to and with the last '\' or ':'.
String ExtractFilePath(const String& FileName);
String ExtractFileName(const String& FileName);
// From the last '.' of the name, with the dot; "" when the name has none.
String ExtractFileExt(const String& FileName);
String IncludeTrailingBackslash(const String& S);
String GetCurrentDir();
bool SetCurrentDir(const String& Dir);

// The modification time of a file as a local DOS date and time (date in the high word), -1 when
// the file is missing or a folder.
int FileAge(const String& FileName);

constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

struct TSearchRec {
  int Time = 0; // local DOS date and time
  std::int64_t Size = 0;
  int Attr = 0;
  String Name;
  int ExcludeAttr = 0;
  HANDLE FindHandle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA FindData{};
};

// 0 when a match was found, else a Win32 error. Hidden, system and folder entries are found only
// when Attr asks for them, as the VCL does; FindClose is needed only after a 0.
int FindFirst(const String& Path, int Attr, TSearchRec& F);
int FindNext(TSearchRec& F);
void FindClose(TSearchRec& F);

// Bytes up to 0x20 are blanks.
String Trim(const String& S);
String TrimLeft(const String& S);
String TrimRight(const String& S);

String IntToStr(int Value);
String IntToStr(std::int64_t Value);
// Decimal with an optional sign, or hexadecimal after "$" or "0x"; leading blanks are skipped.
// Anything else, or a number out of range, raises EConvertError.
int StrToInt(const String& S);
int StrToIntDef(const String& S, int Default);

// ASCII letters only; other bytes stay as they are.
String UpperCase(const String& S);
String LowerCase(const String& S);
// ASCII letters folded to upper case, then the GBK bytes (pinyin order for the common
// characters): below 0, 0 or above 0.
int CompareText(const String& S1, const String& S2);
bool SameText(const String& S1, const String& S2);

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;
TDateTime Now();
TDateTime Date();
// "yyyy-m-d h:nn:ss"; the date alone at midnight.
String DateTimeToStr(TDateTime DateTime);
// Reads "yyyy-m-d h:nn:ss" and "yyyy-m-d"; anything else raises EConvertError.
TDateTime StrToDateTime(const String& S);

// Halves go to the even neighbour (0.5 -> 0, 1.5 -> 2, -0.5 -> 0).
std::int64_t Round(double X);

// The VCL's generator: the same RandSeed gives the same numbers on every machine.
extern int RandSeed;
// 0 <= result < Range (0 when Range <= 0).
int Random(int Range);
// 0 <= result < 1.
double Random();

} // namespace vcl
