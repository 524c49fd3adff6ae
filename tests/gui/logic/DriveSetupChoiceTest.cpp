// The drive setup's letters and checks as tables, and its write into the product key.
#include <gtest/gtest.h>
#include <map>
#include <windows.h>

#include "gui/logic/DriveSetupChoice.h"
#include "gui/logic/Settings.h"
#include "testing/TestRoot.h"

namespace {

using namespace qnvmain;

std::vector<DriveRow> Rows(const std::string& letters, const std::string& checked = "") {
  std::vector<DriveRow> rows;
  for (char c : letters) {
    rows.push_back({c, checked.find(c) != std::string::npos});
  }
  return rows;
}

// CandidateLetters asks the callback about each root from D to Z, which is 23 roots with D first,
// and keeps a letter whose type is CD-ROM or no root directory. Here Z is fixed and so is dropped,
// and the rest run from D through Y.
TEST(MainDriveSetupChoice, CandidatesAreFreeLettersAndCdDrives) {
  std::map<char, unsigned> types = {{'C', DRIVE_FIXED}, {'D', DRIVE_CDROM}, {'E', DRIVE_CDROM},
                                    {'Z', DRIVE_FIXED}, {'H', DRIVE_NO_ROOT_DIR}};
  std::vector<std::string> asked;
  std::vector<char> letters = CandidateLetters([&](const std::string& root) {
    asked.push_back(root);
    auto it = types.find(root[0]);
    return it != types.end() ? it->second : DRIVE_NO_ROOT_DIR;
  });
  EXPECT_EQ(std::string(letters.begin(), letters.end()), "DEFGHIJKLMNOPQRSTUVWXY");
  ASSERT_EQ(asked.size(), 23u);
  EXPECT_EQ(asked.front(), "D:\\");
  // Removable, remote and fixed drives are all outside the kept types, so every letter is dropped.
  std::vector<char> none = CandidateLetters([](const std::string& root) {
    return root[0] == 'F' ? DRIVE_REMOVABLE : root[0] == 'G' ? DRIVE_REMOTE : DRIVE_FIXED;
  });
  EXPECT_TRUE(none.empty()) << "other drive types are no rows";
}

// From the table: with the box set, the first `physical` rows are skipped and up to n letters
// follow. With it unset, letters start at the first row. So EFG with physical 1 and n 3 gives only
// FG, and physical 5 over two rows gives nothing.
TEST(MainDriveSetupChoice, LettersOfBothViews) {
  struct Case {
    const char* rows;
    const char* checked;
    std::size_t physical;
    int n;
    bool boxSet;
    const char* expect;
  } const kCases[] = {
      {"EFG", "", 1, 1, true, "F"},   {"EFG", "", 1, 1, false, "E"},
      {"EFG", "", 1, 2, true, "FG"},  {"EFG", "", 1, 3, true, "FG"},
      {"DEFG", "", 2, 2, true, "FG"}, {"EF", "", 5, 1, true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.rows) + " n " + std::to_string(c.n));
    EXPECT_EQ(CollectStandardLetters(Rows(c.rows), c.physical, c.n, c.boxSet), c.expect);
  }
  // Checked letters come back in row order, not in the order given: GE checked over EFG yields EG.
  EXPECT_EQ(CollectCheckedLetters(Rows("EFG", "GE")), "EG");
  EXPECT_EQ(CollectCheckedLetters(Rows("EFG")), "");
}

// The result is the first argument less the second, but never under 1: 22-1 is 21, 23-0 is 23, and
// both 2-3 and 3-3 give 1.
TEST(MainDriveSetupChoice, MaximumAndChecks) {
  EXPECT_EQ(UpDownMaximum(22, 1), 21);
  EXPECT_EQ(UpDownMaximum(23, 0), 23);
  EXPECT_EQ(UpDownMaximum(2, 3), 1) << "never below the minimum";
  EXPECT_EQ(UpDownMaximum(3, 3), 1);
  // The all-letters refusal comes for (2,3,1) and (3,1,3), a third argument of 0 gets the not-set
  // refusal, and (3,1,2) passes with no text.
  EXPECT_EQ(CheckChoice(2, 3, 1),
            "虚拟光驱占用了全部盘符，物理光驱将会无法使用，请减少虚拟光驱数目！");
  EXPECT_EQ(CheckChoice(3, 1, 0), "还没设置虚拟光驱，您将无法使用，请首先设置虚拟光驱！");
  EXPECT_EQ(CheckChoice(3, 1, 2), std::nullopt);
  EXPECT_EQ(CheckChoice(3, 1, 3),
            "虚拟光驱占用了全部盘符，物理光驱将会无法使用，请减少虚拟光驱数目！");
}

// Runs under a TestRoot, with the subkey under HKEY_LOCAL_MACHINE being kProductKey minus its
// first character.
TEST(MainDriveSetupChoice, WritesTheCountAsBinaryAndTheLetters) {
  qnvwin32::testing::TestRoot root;
  const char* subkey = kProductKey + 1;
  EXPECT_FALSE(WriteDriveSetup(2, "EF")) << "the key is never created";
  HKEY created = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &created), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &created, nullptr),
            ERROR_SUCCESS);
  // A REG_DWORD count is planted first, so the test shows that the write changes the value's type
  // as well as its number.
  DWORD old = 1;
  ASSERT_EQ(RegSetValueExA(created, "NumOfCDROMs", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&old), sizeof old),
            ERROR_SUCCESS);
  ASSERT_TRUE(WriteDriveSetup(2, "FE"));
  BYTE data[16] = {};
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(created, "NumOfCDROMs", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(size, 4u);
  // The count is stored as four little-endian bytes: 02 00 00 00.
  EXPECT_EQ(std::vector<BYTE>(data, data + 4), (std::vector<BYTE>{2, 0, 0, 0}));
  char symbol[16] = {};
  size = sizeof symbol;
  ASSERT_EQ(RegQueryValueExA(created, "Symbol", nullptr, &type, reinterpret_cast<BYTE*>(symbol),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The letters are stored as given, FE staying FE, not sorted.
  EXPECT_STREQ(symbol, "FE");
  RegCloseKey(created);
}

} // namespace
