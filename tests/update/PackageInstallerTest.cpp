/*
 * Runs the installer program unzip.exe as a child process against zips built by python's zipfile
 * and checks what lands in the suite folder, the parent of the program folder. Package writes
 * Temp.ini with a log file entry and the zips' checks. Run starts the installer with the section
 * name, waits for its exit code and for the WM_UNZIP_RESULT it posts to the TfrmUpdateOnline
 * window made in SetUp. LogLines reads the GBK log it leaves under temp. A result of 1 means
 * success and 2 means a restart is needed. A result of 0, with a non-zero exit code, means
 * failure, and then the old files, Temp.ini and the absence of unzip.staging must all be
 * unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <zlib.h>

#include "UpdateFixture.h"
#include "text/Gbk.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

using namespace updatetest;

// The installer's result message; Run accepts it only with wParam 1 and takes the result from
// lParam.
#define WM_UNZIP_RESULT (WM_USER + 101)

// Two lower-case digits per byte, high nibble first, so "\x0f" becomes "0f". Using unsigned char
// keeps bytes at or above 0x80 from indexing below the table.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Escapes only '"' and '\\', which covers the paths, names and hex text written into the spec.
std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

struct ZipMember {
  std::string name;
  std::string content;
  // When non-empty, the script writes a symbolic-link member with Unix mode 0o120777 whose content
  // is this target.
  std::string link; // a symbolic link to this target
};

struct ZipSpec {
  fs::path out;
  std::vector<ZipMember> members;
  // Byte strings to replace in the finished zip. Each pair must be the same length so that the
  // offsets and sizes stay valid. The replacement covers every occurrence, so a name is patched
  // both in its local header and in the central directory.
  std::vector<std::pair<std::string, std::string>> patches;
};

// Zips made by python's zipfile (stored members), then byte patches at the same length: the way
// to put names in that no honest tool writes. One python run makes them all.
void MakeZips(const std::vector<ZipSpec>& zips) {
  // Builds one JSON array of all the specs so a single python run makes every zip.
  std::string spec = "[";
  for (std::size_t z = 0; z < zips.size(); ++z) {
    spec +=
        (z ? "," : "") + std::string("{\"out\":") + Json(zips[z].out.string()) + ",\"members\":[";
    const std::vector<ZipMember>& members = zips[z].members;
    for (std::size_t i = 0; i < members.size(); ++i) {
      spec += (i ? "," : "") + std::string("{\"name\":") + Json(members[i].name) +
              ",\"hex\":" + Json(Hex(members[i].content)) + ",\"link\":" + Json(members[i].link) +
              "}";
    }
    spec += "],\"patch\":[";
    const auto& patches = zips[z].patches;
    for (std::size_t i = 0; i < patches.size(); ++i) {
      spec += (i ? "," : "") + std::string("[") + Json(Hex(patches[i].first)) + "," +
              Json(Hex(patches[i].second)) + "]";
    }
    spec += "]}";
    // Output folders must exist before python writes into them.
    fs::create_directories(zips[z].out.parent_path());
  }
  spec += "]";
  // The spec and the script go beside the first zip and are removed afterwards.
  fs::path folder = zips.front().out.parent_path();
  fs::path specFile = folder / "zips.json";
  WriteFile(specFile, spec);
  fs::path script = folder / "zips.py";
  WriteFile(script,
            "import zipfile,sys,json\n"
            "for s in json.load(open(sys.argv[1],encoding='utf-8')):\n"
            "  with zipfile.ZipFile(s['out'],'w',zipfile.ZIP_STORED) as z:\n"
            "    for m in s['members']:\n"
            "      if m['link']:\n"
            "        i=zipfile.ZipInfo(m['name']);i.create_system=3;i.external_attr=0o120777<<16\n"
            "        z.writestr(i,m['link'])\n"
            "      else:\n"
            "        z.writestr(m['name'],bytes.fromhex(m['hex']))\n"
            "  d=open(s['out'],'rb').read()\n"
            "  for a,b in s['patch']:\n"
            "    assert bytes.fromhex(a) in d\n"
            "    d=d.replace(bytes.fromhex(a),bytes.fromhex(b))\n"
            "  open(s['out'],'wb').write(d)\n");
  // Single quotes keep spaces in the paths intact for the shell.
  std::string command = "python3 '" + script.string() + "' '" + specFile.string() + "'";
  // A non-zero exit, such as a patch whose bytes are not found, fails the test.
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::remove(specFile);
  fs::remove(script);
}

void MakeZip(const fs::path& out, const std::vector<ZipMember>& members,
             const std::vector<std::pair<std::string, std::string>>& patches = {}) {
  MakeZips({{out, members, patches}});
}

// Same "name;CRC;size=" entry form as in the fetch tests, with the CRC as eight upper-case digits.
std::string Entry(const std::string& name, const std::string& bytes) {
  char crc[9];
  std::snprintf(
      crc, sizeof crc, "%08lX",
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return name + ";" + crc + ";" + std::to_string(bytes.size()) + "=\r\n";
}

// The wizard window only has to exist to receive the installer's posted result, so default
// handling suffices.
LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class PackageInstallerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Lets the installer child load its shared libraries from the build's binary folder.
    setenv("LD_LIBRARY_PATH", qnvtest::BinDir().c_str(), 1);
    // The installer runs from the program folder, which Run's default path names as
    // C:\suite\Update.
    fs::copy_file(fs::path(qnvtest::BinDir()) / "Update" / "unzip.exe", root.Program() / "unzip.exe");
    suite = root.Program().parent_path();
    // The old files show whether a package replaced a file or kept it.
    WriteFile(suite / "keep.dll", "old keep");
    WriteFile(suite / "lib" / "a.dll", "old a");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Plain;
    // The child gets no window handle, so it must find the window by this class name.
    windowClass.lpszClassName = "TfrmUpdateOnline";
    RegisterClassA(&windowClass);
    wizard = CreateWindowExA(0, "TfrmUpdateOnline", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr);
  }
  void TearDown() override { DestroyWindow(wizard); }

  // Places the zips in "Update\" and an index naming them in Temp.ini.
  void Package(const std::vector<std::string>& zips, const std::string& extra = "") {
    std::string index = "[P]\r\n*logfile=\r\np.log=\r\n*checkfile=\r\n";
    for (const std::string& zip : zips) {
      // Each CRC is taken from the zip's bytes at this moment. Changing a zip afterwards therefore
      // makes the installer's check fail.
      index += Entry(zip, ReadFile(root.Program() / "Update" / zip));
    }
    WriteFile(root.Program() / "Temp.ini", index + extra);
  }

  // Runs the installer as the wizard does; its exit code and the result it posted (or -99).
  std::pair<DWORD, long> Run(const std::string& folder = "C:\\suite\\Update\\unzip.exe",
                             const std::string& section = "P") {
    // Both the program path and the section are quoted, so a section with spaces stays one
    // argument.
    std::string line = "\"" + folder + "\" \"" + section + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(folder.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      ADD_FAILURE() << "cannot start " << folder;
      // ~0u and -99 mark "never ran" apart from any real exit code or result.
      return {~0u, -99};
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), DWORD{WAIT_OBJECT_0});
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    long result = -99;
    // The result is posted, so the queue is drained for up to two seconds after the exit. If
    // nothing arrives, the result stays -99.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (result == -99 && std::chrono::steady_clock::now() < deadline) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_UNZIP_RESULT && msg.wParam == 1) {
          result = static_cast<long>(msg.lParam);
        }
      }
      Sleep(10);
    }
    return {code, result};
  }

  [[nodiscard]] std::vector<std::string> LogLines() const {
    // The log is GBK and CRLF-separated. A final line without CRLF is still taken, and a trailing
    // CRLF adds no empty line.
    std::string log = text::Utf8FromGbk(ReadFile(root.Program() / "temp" / "p.log"));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < log.size()) {
      std::size_t end = log.find("\r\n", pos);
      lines.push_back(log.substr(pos, end - pos));
      pos = end == std::string::npos ? log.size() : end + 2;
    }
    return lines;
  }

  UpdateRoot root;
  fs::path suite;
  HWND wizard = nullptr;
};

// Members in nested folders must be created, files already present must be replaced, and names
// must be read both as GBK bytes without the UTF-8 flag and as flagged UTF-8. A non-zip file
// listed in the index is kept rather than unpacked.
TEST_F(PackageInstallerTest, AGoodPackageLandsByteForByte) {
  std::string a = Pattern(70000, 1);
  std::string b = Pattern(300, 2);
  // "中文.txt" without the UTF-8 flag: GBK bytes put in place of an ASCII name of the same length.
  std::string gbkName = text::GbkFromUtf8("中文.txt");
  // The patch requires equal length: "abcd.txt" and the GBK form of the name are both eight bytes.
  ASSERT_EQ(gbkName.size(), 8u);
  MakeZip(root.Program() / "Update" / "p1.zip",
          {{"lib/a.dll", a, ""},
           {"new/deep/b.bin", b, ""},
           {"abcd.txt", "gbk", ""},
           {"升级.txt", "utf8", ""}},
          {{"abcd.txt", gbkName}});
  WriteFile(root.Program() / "Update" / "readme.txt", "not a zip");
  Package({"p1.zip", "readme.txt"});
  auto [code, result] = Run();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(ReadFile(suite / "lib" / "a.dll") == a);
  EXPECT_TRUE(ReadFile(suite / "new" / "deep" / "b.bin") == b);
  EXPECT_EQ(ReadFile(suite / "中文.txt"), "gbk");
  EXPECT_EQ(ReadFile(suite / "升级.txt"), "utf8");
  EXPECT_EQ(ReadFile(suite / "keep.dll"), "old keep");
  // The installer unpacks into a staging folder that must be gone after success.
  EXPECT_FALSE(fs::exists(root.Program() / "unzip.staging"));
  std::vector<std::string> log = LogLines();
  EXPECT_EQ(log,
            (std::vector<std::string>{"替换 lib\\a.dll", "新增 new\\deep\\b.bin", "新增 中文.txt",
                                      "新增 升级.txt", "保留 readme.txt", "结果：成功"}));
}

// Each hostile name is produced by patching a harmless name of equal length. "zz/x" becomes
// "../x", "zx" becomes "/x", "zzzx" becomes "C:\x" (four bytes), and the ten-byte "azzzzzzzzx"
// becomes "a\..\..\x". Any such package must fail with nothing written and a last log line
// starting "失败：".
TEST_F(PackageInstallerTest, HostilePackagesAreRefusedWithNothingWritten) {
  std::string bad = Pattern(1000, 3);
  std::string flipped = bad;
  // Package computes the index CRC from the patched zip, so the index check passes. The failure
  // must then come from the member's own CRC stored inside the zip.
  flipped[500] ^= 0x40;
  struct Case {
    const char* name;
    std::vector<ZipMember> members;
    std::vector<std::pair<std::string, std::string>> patches;
    bool secondGoodFirst = false;
  } const kCases[] = {
      {"../x", {{"zz/x", "x", ""}}, {{"zz/x", "../x"}}},
      {"/x", {{"zx", "x", ""}}, {{"zx", "/x"}}},
      {"C:\\x", {{"zzzx", "x", ""}}, {{"zzzx", "C:\\x"}}},
      {"a\\..\\..\\x", {{"azzzzzzzzx", "x", ""}}, {{"azzzzzzzzx", "a\\..\\..\\x"}}},
      {"a symlink", {{"lib/link", "", "/etc/passwd"}}, {}},
      {"Update/Temp.ini", {{"Update/Temp.ini", "[x]\r\n", ""}}, {}},
      {"update/UPDATE/p.zip", {{"update/UPDATE/p.zip", "x", ""}}, {}},
      {"a flipped byte", {{"lib/a.dll", bad, ""}}, {{bad, flipped}}},
      {"a good archive followed by a bad one", {{"zz/x", "x", ""}}, {{"zz/x", "../x"}}, true},
  };
  fs::path made = root.DriveD() / "zips";
  // good.zip comes first, so case i is written as i.zip.
  std::vector<ZipSpec> specs = {{made / "good.zip", {{"lib/a.dll", "new a", ""}}, {}}};
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    specs.push_back({made / (std::to_string(i) + ".zip"), kCases[i].members, kCases[i].patches});
  }
  MakeZips(specs);
  std::size_t n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Update and temp are emptied per case so the zips and the log belong to that case alone.
    fs::remove_all(root.Program() / "Update");
    fs::remove_all(root.Program() / "temp");
    fs::create_directories(root.Program() / "Update");
    std::vector<std::string> zips;
    if (c.secondGoodFirst) {
      fs::copy_file(made / "good.zip", root.Program() / "Update" / "good.zip");
      zips.push_back("good.zip");
    }
    // n follows the case index, picking the i.zip made for this case.
    fs::copy_file(made / (std::to_string(n++) + ".zip"), root.Program() / "Update" / "bad.zip");
    zips.push_back("bad.zip");
    Package(zips);
    std::string before = ReadFile(root.Program() / "Temp.ini");
    auto [code, result] = Run();
    EXPECT_NE(code, 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(suite / "lib" / "a.dll"), "old a");
    EXPECT_EQ(ReadFile(root.Program() / "Temp.ini"), before);
    EXPECT_FALSE(fs::exists(suite / "x"));
    EXPECT_FALSE(fs::exists(suite / "lib" / "link"));
    EXPECT_FALSE(fs::exists(root.Program() / "unzip.staging"));
    std::vector<std::string> log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("失败：", 0), 0u) << log.back();
  }
}

// A folder named zzz.dll blocks writing that member. The other members, lib/a.dll and keep.dll,
// must also stay old, so the package is undone as a whole.
TEST_F(PackageInstallerTest, AFolderInTheWayRollsBackTheWholePackage) {
  fs::create_directories(suite / "zzz.dll");
  MakeZip(root.Program() / "Update" / "p.zip",
          {{"lib/a.dll", "new a", ""}, {"keep.dll", "new keep", ""}, {"zzz.dll", "x", ""}});
  Package({"p.zip"});
  auto [code, result] = Run();
  EXPECT_EQ(result, 0);
  EXPECT_NE(code, 0u);
  EXPECT_EQ(ReadFile(suite / "lib" / "a.dll"), "old a");
  EXPECT_EQ(ReadFile(suite / "keep.dll"), "old keep");
  EXPECT_TRUE(fs::is_directory(suite / "zzz.dll"));
}

// A member under drivers gives result 2, a restart, while still exiting 0. The later runs check,
// in turn, a zip changed after its CRC was recorded, the same program started from a folder not
// named Update, and a section that the index does not have. Each of these must give 0.
TEST_F(PackageInstallerTest, DriversNeedARestartAndChecksAndFoldersAreEnforced) {
  MakeZip(root.Program() / "Update" / "d.zip", {{"drivers/QNVD.SYS", "driver", ""}});
  Package({"d.zip"});
  auto [code, result] = Run();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(ReadFile(suite / "drivers" / "QNVD.SYS"), "driver");

  // A package file changed after the wizard checked it.
  WriteFile(root.Program() / "Update" / "d.zip", "PK\x03\x04 changed");
  auto [code2, result2] = Run();
  EXPECT_EQ(result2, 0);
  EXPECT_NE(code2, 0u);

  // The same program in a folder not named "Update".
  fs::create_directories(suite / "Other");
  fs::copy_file(root.Program() / "unzip.exe", suite / "Other" / "unzip.exe");
  // Temp.ini is copied so that only the folder name differs from a good run.
  WriteFile(suite / "Other" / "Temp.ini", ReadFile(root.Program() / "Temp.ini"));
  auto [code3, result3] = Run("C:\\suite\\Other\\unzip.exe");
  EXPECT_EQ(result3, 0);
  EXPECT_NE(code3, 0u);

  auto [code4, result4] = Run("C:\\suite\\Update\\unzip.exe", "no such package");
  EXPECT_EQ(result4, 0);
}

} // namespace
