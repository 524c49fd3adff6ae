// kernel32: files, devices, modules, threads, events, waits, processes, version and text.
#pragma once

#include "windef.h"
#include "winerror.h"

// An all-ones pointer, not NULL, so a caller must test each call against the failure value it
// uses: CreateFileA and FindFirstFileA fail with this, while CreateThread, CreateEventA and
// OpenMutexA fail with NULL.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// All ones is also a real low half: a file of 0x1FFFFFFFF bytes gives this from GetFileSize with
// high half 1, so only GetLastError tells a failure apart.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
// Test for this before any attribute bit, since all bits are set: (attr &
// FILE_ATTRIBUTE_DIRECTORY) on a failed call reads as a folder.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Bits of dwDesiredAccess in the top nibble, combined with |, e.g. GENERIC_READ | GENERIC_WRITE
// for read and write.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// Counts, not bits: dwCreationDisposition takes exactly one, and OR-ing two (CREATE_NEW |
// OPEN_EXISTING gives 3) silently picks another.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attribute bits share dwFlagsAndAttributes with the FILE_FLAG_ bits below; they sit in the low
// bits and the flags in the top byte, so the two never overlap.
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
// Needed to open a folder, not a file, with CreateFileA.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_OVERLAPPED 0x40000000

// Bits of GetVolumeInformationA's *lpFileSystemFlags.
#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
#define FILE_UNICODE_ON_DISK 0x00000004
#define FILE_READ_ONLY_VOLUME 0x00080000

// Bits of MoveFileExA's dwFlags; without REPLACE_EXISTING an existing target makes the move fail.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

// dwMoveMethod of SetFilePointer and SetFilePointerEx: the distance counts from the start, the
// current position or the end.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// GetDriveTypeA's answers; NO_ROOT_DIR is given for a path that is not a drive's root.
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// A timeout meaning no limit; WAIT_FAILED has the same bits but is a result, never an argument.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u

#define MUTEX_ALL_ACCESS 0x001F0001u
// 0x103 is 259: GetExitCodeProcess and GetExitCodeThread give it while running, so a program that
// exits with 259 cannot be told from one still running.
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 0x00000103u

// A thread made with this waits until it is resumed.
#define CREATE_SUSPENDED 0x00000004
#define CREATE_NO_WINDOW 0x08000000

// Values of OSVERSIONINFOA.dwPlatformId.
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// Reason codes handed to a library's entry point.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Code pages for MultiByteToWideChar and WideCharToMultiByte; 65001 is UTF-8.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001

// The ordinal form of a name argument (GetProcAddress, resources): a number below 64 K in the
// pointer.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
// The pointer's bits above the low 16 are zero: MAKEINTRESOURCEA(101) gives 0x65, 0x65 >> 16 is 0,
// so it is an ordinal; a real string's address lies above 64 K.
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

// The 64-bit file position of an overlapped read or write is split over Offset (low) and
// OffsetHigh; hEvent is signalled when it completes.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    } s;
    PVOID Pointer;
  } u;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// wMonth runs 1 to 12 and wDayOfWeek 0 (Sunday) to 6.
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// The size is (nFileSizeHigh << 32) | nFileSizeLow: 5 GiB, 0x140000000, is high 1, low 0x40000000.
typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

// GetFileAttributesExA knows only the standard level, which fills a WIN32_FILE_ATTRIBUTE_DATA.
typedef enum _GET_FILEEX_INFO_LEVELS {
  GetFileExInfoStandard,
  GetFileExMaxInfoLevel
} GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

// dwOSVersionInfoSize must hold sizeof the record before GetVersionExA; the size tells
// OSVERSIONINFOA from OSVERSIONINFOEXA.
typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef OSVERSIONINFOA OSVERSIONINFO;
typedef LPOSVERSIONINFOA LPOSVERSIONINFO;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// The routine's return value becomes the thread's exit code, which GetExitCodeThread reads.
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

// cb must be sizeof(STARTUPINFOA); dwFlags says which of the later fields are read.
typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

// CreateProcessA fills both handles; the caller closes each with CloseHandle, and the process
// keeps running after.
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// C linkage, so the exported names are the same when a C++ file includes this.
QNV_BEGIN_C

QNV_API DWORD WINAPI GetLastError(void);
QNV_API void WINAPI SetLastError(DWORD dwErrCode);

// Fails with INVALID_HANDLE_VALUE, not NULL.
QNV_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                  LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                  DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                  HANDLE hTemplateFile);
// With lpOverlapped NULL the read is synchronous; TRUE with *lpNumberOfBytesRead 0 means the end
// of the file.
QNV_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                             LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
QNV_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                              LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// A 64-bit position goes low half in lDistanceToMove and high half through *lpDistanceToMoveHigh,
// which receives the new high half; the low half is returned.
QNV_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                    DWORD dwMoveMethod);
// The low half is returned and the high half stored in *lpFileSizeHigh; see INVALID_FILE_SIZE.
QNV_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// The whole 64-bit distance and result travel in QuadPart, so no halves need joining.
QNV_API BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                                     PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod);
QNV_API BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// The file ends at the current position, shorter or longer.
QNV_API BOOL WINAPI SetEndOfFile(HANDLE hFile);
// A NULL time is left as it was.
QNV_API BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime,
                                const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime);
QNV_API BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                         LPVOID lpFileInformation);
// Local time; GetSystemTime gives UTC.
QNV_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
QNV_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
// FILETIME counts 100-nanosecond steps since 1601 in two 32-bit halves.
QNV_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
QNV_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Not for search handles, which FindClose closes.
QNV_API BOOL WINAPI CloseHandle(HANDLE hObject);
QNV_API BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer,
                                    DWORD nInBufferSize, LPVOID lpOutBuffer, DWORD nOutBufferSize,
                                    LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);
// With bFailIfExists TRUE an existing target makes the copy fail.
QNV_API BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
QNV_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
QNV_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Removes only an empty folder.
QNV_API BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
QNV_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
// INVALID_FILE_ATTRIBUTES when the name is not found.
QNV_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
// INVALID_HANDLE_VALUE when nothing matches; otherwise the first match is in *lpFindFileData and
// FindNextFileA gives the rest until it returns FALSE.
QNV_API HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
QNV_API BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
QNV_API BOOL WINAPI FindClose(HANDLE hFindFile);
QNV_API UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName);
// One bit per drive letter from bit 0 for A:; 0x0C (bits 2 and 3) is C: and D:.
QNV_API DWORD WINAPI GetLogicalDrives(void);
// Roots such as "C:\" one after another, each ended by NUL, the list by one more; the return is
// the length without the last NUL, or the room needed when larger than nBufferLength.
QNV_API DWORD WINAPI GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer);
// The caller's free bytes can be fewer than the total free bytes when a quota applies.
QNV_API BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName,
                                        PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                        PULARGE_INTEGER lpTotalNumberOfBytes,
                                        PULARGE_INTEGER lpTotalNumberOfFreeBytes);
QNV_API BOOL WINAPI GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer,
                                          DWORD nVolumeNameSize, LPDWORD lpVolumeSerialNumber,
                                          LPDWORD lpMaximumComponentLength,
                                          LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer,
                                          DWORD nFileSystemNameSize);
// These text getters return the length copied without NUL, or, when the buffer is too small, the
// size needed with NUL, so a result at or above the buffer's size means retry bigger.
QNV_API UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
QNV_API UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
QNV_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
QNV_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
// The path made absolute against the current folder, without looking anything up; *lpFilePart
// points at its last name (NULL when it ends in a separator).
QNV_API DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                                      LPSTR* lpFilePart);
QNV_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
// The path with every name as the folder stores it (names are found without regard to ASCII
// case; there are no short names to expand); fails with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when a name is not there. The result's length, or the room it needs.
QNV_API DWORD WINAPI GetLongPathNameA(LPCSTR lpszShortPath, LPSTR lpszLongPath, DWORD cchBuffer);

// lpDefault is copied when the key is absent; the return is the length copied without NUL.
QNV_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                              LPCSTR lpDefault, LPSTR lpReturnedString,
                                              DWORD nSize, LPCSTR lpFileName);
// lpString NULL removes the key; lpKeyName NULL removes the whole section.
QNV_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName,
                                               LPCSTR lpString, LPCSTR lpFileName);

// Loads are counted: each successful LoadLibraryA needs one FreeLibrary.
QNV_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
QNV_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
QNV_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Adds no count, so the handle must not be given to FreeLibrary; NULL names the program itself.
QNV_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
// PIN keeps the module loaded for good; UNCHANGED_REFCOUNT adds no count; FROM_ADDRESS reads
// lpModuleName as an address inside the module.
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4
QNV_API BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
// A result equal to nSize means the name was cut short.
QNV_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

QNV_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Major version in the low byte, minor in the next, then the build; the high bit set on 9x.
QNV_API DWORD WINAPI GetVersion(void);

// The code page CP_ACP stands for.
QNV_API UINT WINAPI GetACP(void);
// cbMultiByte -1 converts through the NUL and counts it; cchWideChar 0 asks for the size needed,
// so a first call sizes the buffer and a second fills it.
QNV_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                       int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
QNV_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                       int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                       LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// NULL on failure; closing the handle does not end the thread.
QNV_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                   LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                   DWORD dwCreationFlags, LPDWORD lpThreadId);
QNV_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
QNV_API DWORD WINAPI GetCurrentThreadId(void);
QNV_API DWORD WINAPI GetCurrentProcessId(void);
// Pseudo-handles for the caller itself, which need no CloseHandle.
QNV_API HANDLE WINAPI GetCurrentProcess(void);
QNV_API HANDLE WINAPI GetCurrentThread(void);
// A manual-reset event stays signalled until ResetEvent; an automatic one resets when one waiter
// is released.
QNV_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                   BOOL bInitialState, LPCSTR lpName);
QNV_API BOOL WINAPI SetEvent(HANDLE hEvent);
QNV_API BOOL WINAPI ResetEvent(HANDLE hEvent);
// Returns WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner ended), WAIT_TIMEOUT or WAIT_FAILED.
QNV_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Mutexes; a named one is one object for every process of the root, in one name space with the
// other named objects.
QNV_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                   LPCSTR lpName);
// NULL when no mutex of that name exists.
QNV_API HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Only the owning thread can release it.
QNV_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);
QNV_API void WINAPI Sleep(DWORD dwMilliseconds);
// Milliseconds in 32 bits, so it wraps after 2^32 ms, about 49.7 days; an unsigned difference of
// two readings stays right across the wrap.
QNV_API DWORD WINAPI GetTickCount(void);

// Above 31 when the program started.
QNV_API UINT WINAPI WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
// lpCommandLine may be written to, so it must be a writable buffer, not a string literal.
QNV_API BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                   LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                   LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                   DWORD dwCreationFlags, LPVOID lpEnvironment,
                                   LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                                   LPPROCESS_INFORMATION lpProcessInformation);
QNV_API BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
QNV_API BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
// Never returns, so the compiler treats code after it as unreachable.
QNV_API __attribute__((noreturn)) void WINAPI ExitProcess(UINT uExitCode);
// The whole line, program name included.
QNV_API LPSTR WINAPI GetCommandLineA(void);

// Security of the process token, as much as the shutdown privilege needs.
typedef struct _LUID {
  // A 64-bit identifier in two halves.
  DWORD LowPart;
  LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
} LUID_AND_ATTRIBUTES;

// Privileges is a one-element array; for more, the caller allocates room for PrivilegeCount
// entries.
typedef struct _TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

// The shutdown privilege needs three steps in order: OpenProcessToken with TOKEN_ADJUST_PRIVILEGES
// | TOKEN_QUERY, LookupPrivilegeValueA(NULL, SE_SHUTDOWN_NAME, ...) for the LUID, then
// AdjustTokenPrivileges with one entry marked SE_PRIVILEGE_ENABLED.
#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define SE_PRIVILEGE_ENABLED 0x00000002
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"

QNV_API BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess,
                                     PHANDLE TokenHandle);
QNV_API BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid);
// TRUE can still mean not every privilege was granted; GetLastError then says
// ERROR_NOT_ALL_ASSIGNED.
QNV_API BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges,
                                          PTOKEN_PRIVILEGES NewState, DWORD BufferLength,
                                          PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);

// The program's entry point, which the main adapter (qnvwinmain) calls.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

QNV_END_C

#define LookupPrivilegeValue LookupPrivilegeValueA
#define CreateFile CreateFileA
#define CopyFile CopyFileA
#define DeleteFile DeleteFileA
#define CreateDirectory CreateDirectoryA
#define GetFileAttributes GetFileAttributesA
#define GetFileAttributesEx GetFileAttributesExA
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define GetDriveType GetDriveTypeA
#define GetLogicalDriveStrings GetLogicalDriveStringsA
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExA
#define GetVolumeInformation GetVolumeInformationA
#define GetSystemDirectory GetSystemDirectoryA
#define GetWindowsDirectory GetWindowsDirectoryA
#define GetTempPath GetTempPathA
#define GetCurrentDirectory GetCurrentDirectoryA
#define GetFullPathName GetFullPathNameA
#define GetLongPathName GetLongPathNameA
#define SetCurrentDirectory SetCurrentDirectoryA
#define GetPrivateProfileString GetPrivateProfileStringA
#define WritePrivateProfileString WritePrivateProfileStringA
#define LoadLibrary LoadLibraryA
#define GetModuleHandle GetModuleHandleA
#define GetModuleFileName GetModuleFileNameA
#define GetVersionEx GetVersionExA
#define CreateEvent CreateEventA
#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA
#define CreateProcess CreateProcessA
#define GetCommandLine GetCommandLineA
#define MAKEINTRESOURCE MAKEINTRESOURCEA
