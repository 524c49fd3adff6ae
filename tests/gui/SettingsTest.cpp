/*
 * Exercises the settings load and save against a registry kept under a TestRoot and a recording
 * control library. Each test creates a TestRoot first, writes the product key and the Run key
 * through the helpers below, then calls LoadSettings or SaveSettings. It reads the hive back with
 * Values, whose entries take the form type number, colon, data. Loading also reinserts images
 * remembered under drive-letter values through the control library, whose calls land in
 * Recorded().log, so the tests check both the returned options and which insertions happened.
 */
#include "gui/logic/Settings.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <windows.h>

#include "testing/TestRoot.h"
#include "tests/gui/RecordingControlLibrary.h"
#include "tests/gui/RegistryValues.h"

namespace {

using qnvmain::LoadSettings;
using qnvmain::Options;
using qnvmain::SaveSettings;
using qnvmaintest::Recorded;
using qnvmaintest::RecordingControlLibrary;
using qnvmaintest::Values;
using qnvwin32::testing::TestRoot;

// The key under HKEY_LOCAL_MACHINE that holds the stored toggles and the remembered drive images.
constexpr char kProduct[] = "SOFTWARE\\!Velm\\QNVDRIVE";
// The per-machine Run key: only its named value, not the stored RunInStartup, tells a load whether
// the program starts with Windows.
constexpr char kRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The executable path a save writes into the Run value; the load tests write the same text, so a
// present value looks exactly as a save leaves it.
constexpr char kExe[] = "C:\\Program Files\\QNVDRIVE\\QNVDRIVE.exe";

// Returns the created or opened key, checking with EXPECT rather than ASSERT because gtest's fatal
// assertions only compile in functions returning void.
HKEY CreateKey(const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  return key;
}

// A failed write ends only this helper, not the calling test, since ASSERT returns from the
// function it sits in.
void SetDword(HKEY key, const char* name, DWORD value) {
  ASSERT_EQ(
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
      ERROR_SUCCESS);
}

// The stored size counts the terminating NUL, so "0" takes 2 bytes and an empty string takes 1.
void SetText(HKEY key, const char* name, const std::string& value) {
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
}

// The options a fresh form starts with (every toggle designed off).
const Options kDesigned{};

// One REG_DWORD to store: its value name and number.
struct Stored {
  const char* name;
  DWORD value;
};

// Creates the product key when absent and writes each DWORD, opening and closing its own handle.
void WriteProduct(std::initializer_list<Stored> dwords) {
  HKEY key = CreateKey(kProduct);
  for (const Stored& s : dwords) {
    SetDword(key, s.name, s.value);
  }
  RegCloseKey(key);
}

// A complete set of stored values with the toggles off; iconindex 2 loads as scheme 3, as the "all
// read" case shows.
const std::initializer_list<Stored> kAllOff = {
    {"RunInStartup", 0}, {"displaycomment", 0}, {"autorun", 0}, {"AutoOpen", 0},
    {"advertising", 0},  {"iconindex", 2},      {"wizard", 0}};

// A missing key yields runInStartup from the Run value and every other toggle on with scheme 1,
// not the passed kDesigned. A value missing part-way yields the same fallback except that
// productInfoDisplay is off. Schemes follow iconindex: 2 reads as 3, 3 as 4 and 7 as 0. A nonzero
// advertising such as 5 turns on both productInfoDisplay and bannerShown.
TEST(LoadSettings, ReadsTheKeyOrFallsBack) {
  struct Case {
    const char* name;
    bool keyMissing;
    std::vector<Stored> dwords;
    bool runValue;
    Options options;
    bool banner;
    int scheme;
  } const kCases[] = {
      {"key missing", true, {}, false, {false, true, true, true, true, true, 1}, false, 1},
      {"key missing, Run value", true, {}, true, {true, true, true, true, true, true, 1}, false, 1},
      {"all read", false, kAllOff, false, {false, false, false, false, false, false, 3}, false, 3},
      {"all read, banner, scheme 4",
       false,
       {{"RunInStartup", 1},
        {"displaycomment", 1},
        {"autorun", 0},
        {"AutoOpen", 1},
        {"advertising", 5},
        {"iconindex", 3},
        {"wizard", 1}},
       false,
       {false, true, false, true, true, true, 4},
       true,
       4},
      // The stored RunInStartup counts for nothing: the Run value alone decides.
      {"all read, Run value",
       false,
       kAllOff,
       true,
       {true, false, false, false, false, false, 3},
       false,
       3},
      {"iconindex 7 checks no scheme",
       false,
       {{"RunInStartup", 0},
        {"displaycomment", 0},
        {"autorun", 0},
        {"AutoOpen", 0},
        {"advertising", 0},
        {"iconindex", 7},
        {"wizard", 0}},
       false,
       {false, false, false, false, false, false, 0},
       false,
       0},
      // A missing value mid-way: the fallback, and still the Run test.
      {"advertising missing",
       false,
       {{"RunInStartup", 0}, {"displaycomment", 0}, {"autorun", 0}, {"AutoOpen", 0}},
       true,
       {true, true, true, true, false, true, 1},
       false,
       1},
      {"wizard missing",
       false,
       {{"RunInStartup", 0},
        {"displaycomment", 0},
        {"autorun", 0},
        {"AutoOpen", 0},
        {"advertising", 1},
        {"iconindex", 3}},
       false,
       {false, true, true, true, false, true, 1},
       false,
       1},
  };
  // The options are compared field by field, so a failing case names the exact toggle.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new TestRoot per case keeps one case's values out of the next, so "key missing" really
    // finds no product key.
    TestRoot root;
    RecordingControlLibrary control;
    if (!c.keyMissing) {
      HKEY key = CreateKey(kProduct);
      for (const Stored& s : c.dwords) {
        SetDword(key, s.name, s.value);
      }
      RegCloseKey(key);
    }
    // The Run value is written apart from the product key, so it can appear even when that key is
    // missing.
    if (c.runValue) {
      HKEY run = CreateKey(kRun);
      SetText(run, "QNVDRIVE", kExe);
      RegCloseKey(run);
    }
    qnvmain::LoadedSettings loaded = LoadSettings(kDesigned, control.Table());
    EXPECT_EQ(loaded.options.runInStartup, c.options.runInStartup);
    EXPECT_EQ(loaded.options.commentDisplay, c.options.commentDisplay);
    EXPECT_EQ(loaded.options.autoRun, c.options.autoRun);
    EXPECT_EQ(loaded.options.browserWhenInsert, c.options.browserWhenInsert);
    EXPECT_EQ(loaded.options.productInfoDisplay, c.options.productInfoDisplay);
    EXPECT_EQ(loaded.options.wizardOnStart, c.options.wizardOnStart);
    EXPECT_EQ(loaded.options.coolSkin, c.options.coolSkin);
    EXPECT_EQ(loaded.bannerShown, c.banner);
    EXPECT_EQ(loaded.iconScheme, c.scheme);
  }
}

// A REG_SZ autorun where a REG_DWORD is expected fails the read like a missing value, so the
// fallback turns autoRun on and sets scheme 1.
TEST(LoadSettings, AValueOfAnotherTypeTakesTheFallback) {
  TestRoot root;
  RecordingControlLibrary control;
  WriteProduct(kAllOff);
  HKEY key = CreateKey(kProduct);
  SetText(key, "autorun", "0");
  SetText(key, "E:", "C:\\img\\a.iso");
  RegCloseKey(key);
  qnvmain::LoadedSettings loaded = LoadSettings(kDesigned, control.Table());
  EXPECT_TRUE(loaded.options.autoRun);
  EXPECT_EQ(loaded.options.coolSkin, 1);
  // No remembered image is inserted after a failed read; the value stays for the next start.
  EXPECT_TRUE(Recorded().log.empty());
  EXPECT_EQ(Values(kProduct)["E:"], "1:C:\\img\\a.iso");
}

// Only letters the recording library reports as virtual are reinserted. E and F get an InsertImage
// and lose their values, F's even though it names no image. G's empty path inserts nothing and
// keeps its value, and H, not a virtual drive, stays as stored.
TEST(LoadSettings, ReinsertsRememberedImagesAndDeletesTheirValues) {
  TestRoot root;
  RecordingControlLibrary control;
  // E, F and G are the virtual drives; notImages makes gone.iso count as no image.
  Recorded().virtualLetters = "EFG";
  Recorded().notImages = {"C:\\img\\gone.iso"};
  WriteProduct(kAllOff);
  HKEY key = CreateKey(kProduct);
  SetText(key, "E:", "C:\\img\\a.iso");
  SetText(key, "F:", "C:\\img\\gone.iso"); // names no image: still consumed
  SetText(key, "G:", "");
  SetText(key, "H:", "C:\\img\\h.iso"); // no such virtual drive
  RegCloseKey(key);
  (void)LoadSettings(kDesigned, control.Table());
  EXPECT_EQ(Recorded().log, (std::vector<std::string>{"InsertImage E C:\\img\\a.iso 0",
                                                      "InsertImage F C:\\img\\gone.iso 0"}));
  auto values = Values(kProduct);
  EXPECT_FALSE(values.contains("E:"));
  EXPECT_FALSE(values.contains("F:"));
  EXPECT_EQ(values["G:"], "1:");
  EXPECT_EQ(values["H:"], "1:C:\\img\\h.iso");
}

// REG_DWORD is type 4 and REG_SZ type 1, so "4:1" is a DWORD 1. The save writes "autoopen" in
// lower case, which is the same value as the "AutoOpen" the load reads, since registry value names
// ignore case.
TEST(SaveSettings, WritesNamesTypesAndTheRunValue) {
  TestRoot root;
  RecordingControlLibrary control;
  Recorded().virtualLetters = "EF";
  Recorded().inserted['E'] = "C:\\img\\光盘.iso";
  // Aggregate order is runInStartup, commentDisplay, autoRun, browserWhenInsert,
  // productInfoDisplay, wizardOnStart, coolSkin, as the expected DWORDs bear out; scheme 3 is
  // saved as iconindex 2.
  Options options{true, false, true, false, true, false, 3};
  // SaveSettings answers 1 here and also when nothing can be written, as the unwritable-registry
  // test shows.
  EXPECT_EQ(SaveSettings(options, control.Table(), kExe), 1);
  // Every virtual drive gets a value: E holds its inserted image, F an empty string.
  EXPECT_EQ(Values(kProduct), (std::map<std::string, std::string>{
                                  {"RunInStartup", "4:1"},
                                  {"autorun", "4:1"},
                                  {"displaycomment", "4:0"},
                                  {"autoopen", "4:0"},
                                  {"wizard", "4:0"},
                                  {"advertising", "4:1"},
                                  {"iconindex", "4:2"},
                                  {"E:", "1:C:\\img\\光盘.iso"},
                                  {"F:", "1:"},
                              }));
  EXPECT_EQ(Values(kRun)["QNVDRIVE"], std::string("1:") + kExe);

  // Turning runInStartup off deletes the Run value rather than leaving it behind.
  options.runInStartup = false;
  options.coolSkin = 0; // none checked (iconindex 7 at the start) is written as 0
  EXPECT_EQ(SaveSettings(options, control.Table(), kExe), 1);
  EXPECT_FALSE(Values(kRun).contains("QNVDRIVE"));
  EXPECT_EQ(Values(kProduct)["iconindex"], "4:0");
}

// Each save records the drive's current image, so the save after the eject overwrites "E:" with an
// empty string, and an empty value reinserts nothing on the next load.
TEST(SaveSettings, AnImageEjectedSinceTheLastSaveIsNotRemembered) {
  TestRoot root;
  RecordingControlLibrary control;
  Options options{};
  Recorded().inserted['E'] = "C:\\img\\a.iso"; // inserted, then a toggle saves
  SaveSettings(options, control.Table(), kExe);
  EXPECT_EQ(Values(kProduct)["E:"], "1:C:\\img\\a.iso");
  Recorded().inserted.clear(); // ejected; the exit saves again
  SaveSettings(options, control.Table(), kExe);
  EXPECT_EQ(Values(kProduct)["E:"], "1:");
  // The next start inserts nothing.
  Recorded().log.clear();
  (void)LoadSettings(kDesigned, control.Table());
  EXPECT_TRUE(Recorded().log.empty());
}

// With only RunInStartup stored, the load falls back but still reads the Run value; saving those
// options must then keep the Run value instead of deleting it.
TEST(SaveSettings, TheRunValueSurvivesAStartWhoseReadFailed) {
  TestRoot root;
  RecordingControlLibrary control;
  WriteProduct({{"RunInStartup", 0}}); // stale, and the rest missing: the read fails early
  HKEY run = CreateKey(kRun);
  SetText(run, "QNVDRIVE", kExe);
  RegCloseKey(run);
  qnvmain::LoadedSettings loaded = LoadSettings(kDesigned, control.Table());
  EXPECT_TRUE(loaded.options.runInStartup);
  SaveSettings(loaded.options, control.Table(), kExe);
  EXPECT_EQ(Values(kRun)["QNVDRIVE"], std::string("1:") + kExe);
}

// With the hive lock replaced by a directory, registry writes fail. SaveSettings still returns 1
// without throwing and leaves both keys untouched, and SaveDriveNames stays silent too.
TEST(SaveSettings, AnUnwritableRegistryIsSwallowed) {
  TestRoot root;
  RecordingControlLibrary control;
  Recorded().inserted['E'] = "C:\\img\\a.iso";
  // No change to the machine hive can take its lock any more.
  std::string lock = root.Path() + "/registry/HKLM.hive.lock";
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);
  Options options{true, true, true, true, true, true, 1};
  int answer = 0;
  EXPECT_NO_THROW(answer = SaveSettings(options, control.Table(), kExe));
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(Values(kProduct).empty());
  EXPECT_FALSE(Values(kRun).contains("QNVDRIVE"));
  EXPECT_NO_THROW(qnvmain::SaveDriveNames({"E: 软件"}));
}

// Each caption's letter becomes a value name and the text after its colon, leading space included,
// its data. A caption with nothing after the colon gets no value, and values from earlier saves
// such as H are removed.
TEST(SaveDriveNames, RebuildsTheSubkeyFromTheCaptions) {
  TestRoot root;
  HKEY key = CreateKey("SOFTWARE\\!Velm\\QNVDRIVE\\我的光盘库");
  SetText(key, "H", " old");
  RegCloseKey(key);
  qnvmain::SaveDriveNames({"E: 常用软件", "F:", "G: x"});
  EXPECT_EQ(Values("SOFTWARE\\!Velm\\QNVDRIVE\\我的光盘库"),
            (std::map<std::string, std::string>{{"E", "1: 常用软件"}, {"G", "1: x"}}));
  // A list holding only empty captions leaves the subkey with no values at all.
  qnvmain::SaveDriveNames({"F:"});
  EXPECT_TRUE(Values("SOFTWARE\\!Velm\\QNVDRIVE\\我的光盘库").empty());
}

} // namespace
