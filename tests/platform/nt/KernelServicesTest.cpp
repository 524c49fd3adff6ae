// The kernel services besides the I/O manager: pool, mutexes, the registry query, strings,
// kernel file access and debug output.
#include "qnvnt/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "tests/support/KernelFiles.h"

namespace {

using Bytes = std::vector<unsigned char>;
using kerneltest::KernelRead;
using kerneltest::ReadKernelFile;

// Each test gets a fresh kernel. The tests call the NT routines as free functions and read their
// effects back through this object's counters and switches: pool, open files, debug log and path
// map.
struct KernelServicesTest : ::testing::Test {
  nt::Kernel kernel;
};

// Checks three things: a fresh pool block is filled with one non-zero byte, outstanding blocks are
// counted until they are freed, and allocations can be refused on demand.
TEST_F(KernelServicesTest, PoolIsPoisonedCountedAndFailsOnRequest) {
  auto* p = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPool, 64, 0x20747354));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p[0], 0); // never handed out zeroed
  // The first and last byte of the 64 agree, so the whole block carries one fill value rather than
  // leftover data.
  EXPECT_EQ(p[0], p[63]);
  EXPECT_EQ(kernel.PoolOutstanding(), 1u);
  ExFreePool(p);
  EXPECT_EQ(kernel.PoolOutstanding(), 0u);

  kernel.FailPool(1, 2); // one succeeds, two fail, then all succeed again
  void* first = ExAllocatePoolWithTag(NonPagedPool, 8, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 0), nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 0), nullptr);
  void* after = ExAllocatePoolWithTag(NonPagedPool, 8, 0);
  EXPECT_NE(after, nullptr);
  ExFreePool(first);
  ExFreePool(after);
  EXPECT_EQ(kernel.PoolOutstanding(), 0u);
  // Three allocations succeeded: p, first and after. The two refused requests are not counted.
  EXPECT_EQ(kernel.PoolAllocations(), 3u);
}

// The owning thread may acquire the mutex again without blocking, and another thread waits until
// every level is released.
TEST_F(KernelServicesTest, MutexIsReentrantForItsOwnerOnly) {
  KMUTEX mutex;
  KeInitializeMutex(&mutex, 0);
  ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // The second acquisition by the same thread succeeds at once, which leaves the mutex held two
  // levels deep.
  ASSERT_EQ(KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  std::promise<void> took;
  std::future<void> tookIt = took.get_future();
  // The thread starts while the main thread owns the mutex, so its wait blocks until both levels
  // are released.
  std::thread other([&] {
    KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    took.set_value();
    KeReleaseMutex(&mutex, FALSE);
  });
  // This drops one of the two levels only, so the other thread must still be waiting.
  KeReleaseMutex(&mutex, FALSE);
  // 50 ms without the promise being set shows that the other thread has not acquired the mutex.
  EXPECT_EQ(tookIt.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // This releases the last level, so only now can the other thread take the mutex and set the
  // promise.
  KeReleaseMutex(&mutex, FALSE);
  tookIt.wait();
  other.join();
}

constexpr char kKey[] = R"(\Registry\Machine\SOFTWARE\Test)";

TEST_F(KernelServicesTest, RegistryQueryReadsDirectValues) {
  auto registry = std::make_shared<nt::MemoryRegistry>();
  registry->SetDword(kKey, "Dword", 0x01020304);
  // Four little-endian bytes give the value 2 in the target.
  registry->SetValue(kKey, "Binary4", {REG_BINARY, std::string("\x02\x00\x00\x00", 4)});
  // Two bytes, 05 then 01, become 0x0105. The expected word also shows the target's upper two
  // bytes cleared, not left as 0xAAAA.
  registry->SetValue(kKey, "Binary2", {REG_BINARY, std::string("\x05\x01", 2)});
  // Five bytes cannot fit the four-byte target, so that query reports STATUS_BUFFER_TOO_SMALL and
  // leaves the word untouched.
  registry->SetValue(kKey, "Binary5", {REG_BINARY, std::string(5, '\1')});
  registry->SetString(kKey, "Text", "DEF");
  kernel.SetRegistry(registry);

  // The rows also show what the lookup tolerates. A trailing backslash on the key, a differently
  // cased value name ("binary4") and a lowercase key path all still match. A missing value fails
  // only when it is required, but a missing key fails either way.
  struct Case {
    const char* name;
    const char16_t* value;
    ULONG flags;
    const char16_t* path;
    NTSTATUS status;
    ULONG word; // what the 32-bit target holds afterwards (it starts at 0xAAAAAAAA)
  } const kCases[] = {
      {"dword", u"Dword", 0, u"\\Registry\\Machine\\SOFTWARE\\Test\\", STATUS_SUCCESS, 0x01020304},
      {"binary of four bytes", u"binary4", 0, u"\\Registry\\Machine\\SOFTWARE\\Test",
       STATUS_SUCCESS, 2},
      {"binary of two bytes", u"Binary2", 0, u"\\Registry\\Machine\\software\\test", STATUS_SUCCESS,
       0x0105},
      {"binary over four bytes", u"Binary5", 0, u"\\Registry\\Machine\\SOFTWARE\\Test",
       STATUS_BUFFER_TOO_SMALL, 0xAAAAAAAA},
      {"missing value", u"Missing", 0, u"\\Registry\\Machine\\SOFTWARE\\Test", STATUS_SUCCESS,
       0xAAAAAAAA},
      {"missing required value", u"Missing", RTL_QUERY_REGISTRY_REQUIRED,
       u"\\Registry\\Machine\\SOFTWARE\\Test", STATUS_OBJECT_NAME_NOT_FOUND, 0xAAAAAAAA},
      {"missing key", u"Dword", 0, u"\\Registry\\Machine\\SOFTWARE\\Other",
       STATUS_OBJECT_NAME_NOT_FOUND, 0xAAAAAAAA},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ULONG word = 0xAAAAAAAA;
    // The zeroed second entry ends the table, so each query reads exactly one value.
    RTL_QUERY_REGISTRY_TABLE table[2] = {};
    // With DIRECT, EntryContext points at the destination itself, here the 32-bit word, rather
    // than at a callback context.
    table[0].Flags = RTL_QUERY_REGISTRY_DIRECT | c.flags;
    table[0].Name = const_cast<PWSTR>(c.value);
    table[0].EntryContext = &word;
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, c.path, table, nullptr, nullptr),
              c.status);
    EXPECT_EQ(word, c.word);
  }

  // A string lands in a UNICODE_STRING: allocated from pool when it has no buffer, else copied
  // into the buffer when it fits with its terminator.
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  // A zeroed string has no buffer, which takes the path that allocates the text from pool.
  UNICODE_STRING text{};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = const_cast<PWSTR>(u"Text");
  table[0].EntryContext = &text;
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\SOFTWARE\\Test",
                                   table, nullptr, nullptr),
            STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(text.Buffer, text.Length / 2), u"DEF");
  // The single outstanding block is the string's buffer. Freeing it through RtlFreeUnicodeString
  // brings the count back to zero.
  EXPECT_EQ(kernel.PoolOutstanding(), 1u);
  RtlFreeUnicodeString(&text);
  EXPECT_EQ(kernel.PoolOutstanding(), 0u);
  // Three WCHARs are 6 bytes. "DEF" plus its terminator needs 8, so the copy into this caller
  // buffer has to fail.
  WCHAR small[3];
  // Length 0 and MaximumLength 6: a caller-supplied buffer, which takes the copy path instead of
  // allocation.
  text = UNICODE_STRING{0, sizeof(small), small};
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\SOFTWARE\\Test",
                                   table, nullptr, nullptr),
            STATUS_BUFFER_TOO_SMALL);
}

TEST_F(KernelServicesTest, StringConversionsAreUtf8AndBounded) {
  // The text has a two-byte UTF-8 character and a four-byte one. The four-byte one must become a
  // surrogate pair in UTF-16.
  const std::string utf8 = "D:\\Bilder\\\xC3\xA4rger \xF0\x9F\x92\xBF.iso";
  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, utf8.c_str());
  UNICODE_STRING wide{};
  // TRUE has the destination buffer allocated from pool. It is freed with RtlFreeUnicodeString
  // below, and the pool count must then be back at zero.
  ASSERT_EQ(RtlAnsiStringToUnicodeString(&wide, &ansi, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(wide.Buffer, wide.Length / 2), u"D:\\Bilder\\\u00e4rger \U0001F4BF.iso");
  ANSI_STRING back{};
  ASSERT_EQ(RtlUnicodeStringToAnsiString(&back, &wide, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(std::string(back.Buffer, back.Length), utf8);
  RtlFreeAnsiString(&back);
  RtlFreeUnicodeString(&wide);
  EXPECT_EQ(kernel.PoolOutstanding(), 0u);

  struct Case {
    const char* name;
    const char16_t* source;
    NTSTATUS status;
    const char* result;
  } const kCases[] = {
      {"fits", u"DEF", STATUS_SUCCESS, "DEF"},
      {"25 letters and the terminator", u"ABCDEFGHIJKLMNOPQRSTUVWXY", STATUS_SUCCESS,
       "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"26 letters", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", STATUS_BUFFER_OVERFLOW,
       "ABCDEFGHIJKLMNOPQRSTUVWXY"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // 26 bytes hold 25 characters and the terminator. That is why the 25-letter row fits and the
    // 26-letter row overflows.
    char buffer[26];
    // Length 0 with MaximumLength 26. Passing FALSE below writes into this buffer instead of
    // allocating one.
    ANSI_STRING preset{0, sizeof(buffer), buffer};
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, c.source);
    // On overflow the call still fills the buffer: 25 letters are kept, as the third row's result
    // shows.
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&preset, &source, FALSE), c.status);
    EXPECT_EQ(std::string(preset.Buffer, preset.Length), c.result);
    // A terminator follows the converted text in every row, including the truncated one, where it
    // lands in the buffer's last byte.
    EXPECT_EQ(buffer[preset.Length], '\0');
  }
}

// A folder of the test's own with a file in it.
struct HostFolder {
  // Makes a fresh uniquely named folder under /tmp, so parallel runs and separate cases never
  // share files.
  HostFolder() {
    char pattern[] = "/tmp/qnvnt-XXXXXX";
    path = ::mkdtemp(pattern);
    std::filesystem::create_directories(path + "/Images/Sub");
    // The file holds exactly ten bytes. The read checks below depend on that length.
    std::ofstream(path + "/Images/Sub/Disc.iso", std::ios::binary) << "0123456789";
  }
  // Removes the whole tree, including anything a test case moved or created inside it.
  ~HostFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

TEST_F(KernelServicesTest, KernelFilesOpenThroughThePathMap) {
  HostFolder folder;
  auto paths = std::make_shared<nt::FolderPathMap>();
  // The letter maps to the folder's root, so E:\Images\Sub\Disc.iso names the file made by
  // HostFolder.
  paths->MapLetter('e', folder.path);
  // The share maps straight to Images, so its paths start one level lower, at Sub. The "share" row
  // writes the server name in capitals, so share lookup ignores case too.
  paths->MapShare("server\\share", folder.path + "/Images");
  kernel.SetPathMap(paths);
  std::string hostFile = folder.path + "/Images/Sub/Disc.iso";
  struct Case {
    const char* name;
    std::string ntName;
    NTSTATUS status;
  } const kCases[] = {
      {"drive letter", R"(\??\E:\Images\Sub\Disc.iso)", STATUS_SUCCESS},
      {"without regard to case", R"(\??\e:\IMAGES\sub\disc.ISO)", STATUS_SUCCESS},
      {"share", R"(\??\UNC\SERVER\share\Sub\Disc.iso)", STATUS_SUCCESS},
      {"host path", "\\??\\" + hostFile, STATUS_SUCCESS},
      {"unmapped letter", R"(\??\Q:\Images\Sub\Disc.iso)", STATUS_OBJECT_PATH_NOT_FOUND},
      {"climbing out", R"(\??\E:\..\Images\Sub\Disc.iso)", STATUS_OBJECT_PATH_NOT_FOUND},
      {"missing file", R"(\??\E:\Images\Sub\Other.iso)", STATUS_OBJECT_NAME_NOT_FOUND},
      {"a folder", R"(\??\E:\Images)", STATUS_FILE_IS_A_DIRECTORY},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Widening byte by byte is enough because every name here, including the mkdtemp path, is
    // ASCII.
    std::u16string wide(c.ntName.begin(), c.ntName.end());
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, wide.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    ASSERT_EQ(ZwCreateFile(&file, GENERIC_READ, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                           FILE_SHARE_READ, FILE_OPEN, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0),
              c.status);
    // Only opens that succeeded have a handle to read and close.
    if (c.status != STATUS_SUCCESS) {
      continue;
    }
    char buffer[8] = {};
    LARGE_INTEGER offset;
    // Six bytes into a ten-byte file leaves 4, so an 8-byte read comes back short with "6789".
    offset.QuadPart = 6;
    EXPECT_EQ(ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, 8, &offset, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(io.Information, 4u); // short at the end of the file
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Reads starting exactly at the end and one byte past it both give STATUS_END_OF_FILE with
    // nothing transferred.
    for (LONGLONG past : {10, 11}) {
      offset.QuadPart = past;
      EXPECT_EQ(ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, 8, &offset, nullptr),
                STATUS_END_OF_FILE);
      EXPECT_EQ(io.Information, 0u);
    }
    EXPECT_EQ(kernel.OpenFiles(), 1u);
    EXPECT_EQ(ZwClose(file), STATUS_SUCCESS);
    // A second close of the same handle is rejected, so a closed handle does not stay valid.
    EXPECT_EQ(ZwClose(file), STATUS_INVALID_HANDLE);
    EXPECT_EQ(kernel.OpenFiles(), 0u);
  }
  // FileOpens counts successful opens only. Four of the eight rows open the file.
  EXPECT_EQ(kernel.FileOpens(), 4u);
}

// The host's descriptors open on a file.
int HostDescriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) {
      ++count;
    }
  }
  return count;
}

// Each open resolves the path again, so a second open sees whatever the path names at that moment:
// new content, a replacement file, nothing, or a folder.
TEST_F(KernelServicesTest, AKernelFileOpenedAgainIsTheOneItsPathNamesNow) {
  auto write = [](const std::string& path, const char* text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  struct Case {
    const char* name;
    // Runs on the host between the two kernel reads, against that case's own folder.
    std::function<void(const std::string& folder)> change;
    NTSTATUS status;
    const char* data;
  } const kCases[] = {
      {"unchanged", [](const std::string&) {}, STATUS_SUCCESS, "0123456789"},
      {"rewritten in place",
       [&write](const std::string& f) { write(f + "/Images/Sub/Disc.iso", "rewritten"); },
       STATUS_SUCCESS, "rewritten"},
      {"replaced by a rename",
       [&write](const std::string& f) {
         write(f + "/new.iso", "renamed over");
         // The rename gives the path a different inode of the same name, so only a fresh lookup
         // finds the new content.
         std::filesystem::rename(f + "/new.iso", f + "/Images/Sub/Disc.iso");
       },
       STATUS_SUCCESS, "renamed over"},
      {"its folder replaced",
       [&write](const std::string& f) {
         // The original file survives under Old, so a lookup that followed the old folder would
         // still find the old ten bytes.
         std::filesystem::rename(f + "/Images/Sub", f + "/Old");
         std::filesystem::create_directories(f + "/Images/Sub");
         write(f + "/Images/Sub/Disc.iso", "another folder");
       },
       STATUS_SUCCESS, "another folder"},
      {"removed", [](const std::string& f) { std::filesystem::remove(f + "/Images/Sub/Disc.iso"); },
       STATUS_OBJECT_NAME_NOT_FOUND, ""},
      {"a folder in its place",
       [](const std::string& f) {
         std::filesystem::remove(f + "/Images/Sub/Disc.iso");
         // A folder now has the file's name, which is expected to report
         // STATUS_FILE_IS_A_DIRECTORY rather than not-found.
         std::filesystem::create_directories(f + "/Images/Sub/Disc.iso");
       },
       STATUS_FILE_IS_A_DIRECTORY, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder and path map for each case, so one case's changes never reach the next.
    HostFolder folder;
    auto paths = std::make_shared<nt::FolderPathMap>();
    paths->MapLetter('E', folder.path);
    kernel.SetPathMap(paths);
    const std::string name = R"(\??\E:\Images\Sub\Disc.iso)";
    KernelRead first = ReadKernelFile(name);
    ASSERT_EQ(first.status, STATUS_SUCCESS);
    EXPECT_EQ(first.data, "0123456789");
    // Snapshot of the open count, so each case checks only the opens its second read adds.
    std::size_t opens = kernel.FileOpens();
    c.change(folder.path);
    KernelRead again = ReadKernelFile(name);
    EXPECT_EQ(again.status, c.status);
    EXPECT_EQ(again.data, c.data);
    // Every open the driver makes is one, however the host served it.
    EXPECT_EQ(kernel.FileOpens(), opens + (c.status == STATUS_SUCCESS ? 1 : 0));
    // No kernel handle is left open after either read, whatever the outcome.
    EXPECT_EQ(kernel.OpenFiles(), 0u);
  }
}

bool SameChange(const struct stat& a, const struct stat& b) {
  // Compares the change time down to the nanosecond. Seconds alone would call many distinct
  // changes the same.
  return a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Gives a file's times to another, as a copy that keeps them would.
void CopyTimes(const struct stat& from, const std::string& to) {
  // Only access and modification times can be set. utimensat stamps the target's change time with
  // the current time, so ctime still tells the two files apart unless the clock has not moved on.
  const timespec times[2] = {from.st_atim, from.st_mtim};
  EXPECT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

// A kernel file opened on a thread that the file permissions bind even when the test runs as
// root (its DAC override capabilities dropped, for that thread alone).
KernelRead ReadKernelFileAsItsOwner(const std::string& ntName) {
  KernelRead read;
  std::thread([&] {
    // Version 3 of the capability interface with pid 0 addresses the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits each capability set over two 32-bit words. Both DAC capabilities are below
    // 32, so only data[0] needs changing.
    __user_cap_data_struct data[2] = {};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    // Capabilities are per thread on Linux, so dropping them here leaves the test's other threads
    // as privileged as before. If an assertion fails, the lambda returns and read stays default.
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    read = ReadKernelFile(ntName);
  }).join();
  return read;
}

// Where only the inode or only the change time tells the kept file from what the path names
// now. Sizes and modification times match; the rows that need a new inode with the old change
// time set it up again until the file system's clock gives both files the same one.
TEST_F(KernelServicesTest, AKeptKernelFileIsKnownByItsInodeAndChangeTime) {
  // The first two changes leave the same inode number out of reach, so a new inode with matching
  // size and times must be detected. Unreadable keeps the inode and alters only the change time.
  enum class Change { RenamedOver, ReplacedWhileOpen, Unreadable };
  struct Case {
    const char* name;
    Change change;
    NTSTATUS status;
    const char* data;
  } const kCases[] = {
      {"renamed over by a file of the same size and times", Change::RenamedOver, STATUS_SUCCESS,
       "abcdefghij"},
      {"replaced while a kernel handle held it", Change::ReplacedWhileOpen, STATUS_SUCCESS,
       "abcdefghij"},
      {"made unreadable", Change::Unreadable, STATUS_ACCESS_DENIED, ""},
  };
  const std::string name = R"(\??\E:\Images\Sub\Disc.iso)";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set once a case has run its checks. Attempts whose change times differ are discarded and
    // retried, up to 200.
    bool tried = false;
    for (int attempt = 0; attempt < 200 && !tried; ++attempt) {
      HostFolder folder;
      auto paths = std::make_shared<nt::FolderPathMap>();
      paths->MapLetter('E', folder.path);
      kernel.SetPathMap(paths);
      const std::string file = folder.path + "/Images/Sub/Disc.iso";
      const std::string next = folder.path + "/next.iso";
      // Ten bytes, the same size as the original "0123456789", so size alone cannot tell the files
      // apart.
      std::ofstream(next, std::ios::binary) << "abcdefghij";
      struct stat kept {};
      ASSERT_EQ(::stat(file.c_str(), &kept), 0);
      // Gives the replacement the kept file's access and modification times, which also stamps its
      // change time now.
      CopyTimes(kept, next);
      // The kept file's last change, just before the kernel records it.
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
      HANDLE held = nullptr;
      // Holds a kernel handle open across the rename, so the kernel may still have the original
      // file open when the path is looked up again.
      if (c.change == Change::ReplacedWhileOpen) {
        std::u16string wide(name.begin(), name.end());
        UNICODE_STRING ntName;
        RtlInitUnicodeString(&ntName, wide.c_str());
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &ntName, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
        IO_STATUS_BLOCK io{};
        ASSERT_EQ(ZwCreateFile(&held, GENERIC_READ, &attributes, &io, nullptr,
                               FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN,
                               FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0),
                  STATUS_SUCCESS);
      } else {
        // One full read has the kernel record the file before it is changed on the host.
        ASSERT_EQ(ReadKernelFile(name).data, "0123456789");
      }
      // Stat again after the kernel's open, so the comparisons below use the file's state as the
      // kernel saw it.
      ASSERT_EQ(::stat(file.c_str(), &kept), 0);
      struct stat now {};
      if (c.change == Change::Unreadable) {
        // Until the clock moves on, a change of mode keeps the change time.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        do {
          ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
          // Ending at mode 0 makes the file unreadable to a caller without the DAC override
          // capabilities, and the 0644 first makes each pass a real change of mode.
          ASSERT_EQ(::chmod(file.c_str(), 0), 0);
          ASSERT_EQ(::stat(file.c_str(), &now), 0);
        } while (SameChange(now, kept) && std::chrono::steady_clock::now() < deadline);
        // If two seconds pass without the change time moving, the case cannot separate the files
        // and fails here.
        ASSERT_FALSE(SameChange(now, kept));
        // Read without the DAC capabilities, so mode 0 actually denies access even when the test
        // runs as root.
        KernelRead again = ReadKernelFileAsItsOwner(name);
        EXPECT_EQ(again.status, c.status);
        EXPECT_EQ(again.data, c.data);
        tried = true;
        continue;
      }
      // The rename replaces the directory entry, so the path now names next.iso's inode.
      ASSERT_EQ(::rename(next.c_str(), file.c_str()), 0);
      if (held != nullptr) {
        EXPECT_EQ(ZwClose(held), STATUS_SUCCESS); // kept with what it was opened on
      }
      ASSERT_EQ(::stat(file.c_str(), &now), 0);
      ASSERT_NE(now.st_ino, kept.st_ino);
      ASSERT_EQ(now.st_size, kept.st_size);
      // The nanoseconds of the modification time match because CopyTimes copied them, so that time
      // alone cannot tell the files apart.
      ASSERT_EQ(now.st_mtim.tv_nsec, kept.st_mtim.tv_nsec);
      if (!SameChange(now, kept)) {
        continue; // the clock moved on in between: the change time alone tells them apart
      }
      // Only the inode differs now. The kernel must still serve the new file's content, not the
      // data of the file it recorded.
      KernelRead again = ReadKernelFile(name);
      EXPECT_EQ(again.status, c.status);
      EXPECT_EQ(again.data, c.data);
      tried = true;
    }
    EXPECT_TRUE(tried) << "no attempt gave both files the same change time";
  }
}

TEST_F(KernelServicesTest, AClosedKernelFileIsSoonClosedOnTheHost) {
  HostFolder folder;
  auto paths = std::make_shared<nt::FolderPathMap>();
  paths->MapLetter('E', folder.path);
  kernel.SetPathMap(paths);
  const std::string host = folder.path + "/Images/Sub/Disc.iso";
  // The helper opens, reads and closes the file, so by the time it returns no kernel handle
  // remains.
  ASSERT_EQ(ReadKernelFile(R"(\??\E:\Images\Sub\Disc.iso)").status, STATUS_SUCCESS);
  // An ejected image must not stay held: the host lets go of it well within two seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Polls every 10 ms, since the host may release its descriptor some time after the kernel handle
  // closes.
  while (HostDescriptorsOn(host) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(HostDescriptorsOn(host), 0);
}

TEST_F(KernelServicesTest, DebugOutputIsLoggedOnlyWhenSwitchedOn) {
  // Nothing is logged before SetDebugLog(true), so the log stays empty.
  DbgPrint("quiet %d\n", 1);
  EXPECT_TRUE(kernel.DebugLog().empty());
  kernel.SetDebugLog(true);
  // %x prints lowercase hex without a prefix, as the expected line shows.
  DbgPrint("handle= %x Status= %x\n", 4u, 0xC0000011u);
  EXPECT_EQ(kernel.DebugLog(), std::vector<std::string>{"handle= 4 Status= c0000011\n"});
  // With a sink (the kernel host's log) the lines go there instead.
  std::vector<std::string> sunk;
  kernel.SetLogSink([&sunk](const std::string& line) { sunk.push_back(line); });
  DbgPrint("offset= %x\n", 0x800u);
  // The sink is removed before sunk, which it captures by reference, goes out of scope.
  kernel.SetLogSink(nullptr);
  EXPECT_EQ(sunk, std::vector<std::string>{"offset= 800\n"});
  // The line that went to the sink was not also added to the log, which still holds only the
  // earlier entry.
  EXPECT_EQ(kernel.DebugLog().size(), 1u);
}

TEST_F(KernelServicesTest, MapLockedPagesFailsOnRequest) {
  char buffer[16];
  MDL mdl{};
  mdl.StartVa = buffer;
  mdl.ByteCount = sizeof(buffer);
  // Fails just the next mapping. The call after it succeeds again.
  kernel.FailMapLockedPages(1);
  EXPECT_EQ(MmMapLockedPages(&mdl, KernelMode), nullptr);
  // A successful mapping returns the MDL's own StartVa, the buffer itself, and marks the MDL as
  // mapped to system space.
  EXPECT_EQ(MmMapLockedPages(&mdl, KernelMode), buffer);
  EXPECT_NE(mdl.MdlFlags & MDL_MAPPED_TO_SYSTEM_VA, 0);
}

} // namespace
