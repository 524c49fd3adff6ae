/*
 * Covers the helper routines: the failure texts for insertion and image-making codes, with unknown
 * codes falling back to generic texts; ReportImageType, which shows a box and returns 1 only for
 * type 0; OpenFoundFile, which inserts a found file's image into a drive and opens the file there
 * through the shell, or puts the old disc back when the image is refused; and OpenDriveFolder on
 * the NT family.
 */
#include "gui/Functions.h"

#include <gtest/gtest.h>
#include <string>
#include <vcl.h>
#include <vector>

#include "qnvwin32/Shell.h"
#include "testing/UiScript.h"
#include "tests/gui/MainTesting.h"
#include "tests/gui/RecordingControlLibrary.h"

namespace {

using namespace vcl;
using qnvmaintest::Recorded;
using qnvmaintest::RecordingControlLibrary;
using qnvuser::testing::UiScript;

TEST(Functions, TheTextsOfTheFailureCodes) {
  struct Case {
    int code;
    const char* insert;
    // Codes 3 to 5 share the generic insertion text, while 0 and -2 get the generic text for both.
    const char* make;
  } const kCases[] = {
      {1, "非法虚拟光盘错误！", "内存错误，无法压缩！"},
      {2, "找不到设备！", "光盘错误，无法创建！"},
      {3, "出现错误！", "目标文件错误，无法创建！"},
      {4, "出现错误！", "压缩错误，无法继续创建！"},
      {5, "出现错误！", "不能以指定模式创建，请选择其它方式制作！"},
      {0, "出现错误！", "出现错误，无法创建！"},
      {-2, "出现错误！", "出现错误，无法创建！"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(qnvmain::InsertImageErrorText(c.code), c.insert);
    EXPECT_EQ(qnvmain::MakeImageErrorText(c.code), c.make);
  }
}

TEST(Functions, OnlyNoImageIsReported) {
  for (int type : {1, 2, 3, 4}) {
    // Types 1 to 4 are accepted and return 0.
    EXPECT_EQ(qnvmain::ReportImageType(nullptr, type), 0) << type;
  }
  UiScript ui;
  ui.ExpectBox("非法虚拟光盘文件，无法导入！", "非法文件", IDOK);
  EXPECT_EQ(qnvmain::ReportImageType(nullptr, 0), 1);
}

using qnvmaintest::ShellCalls;

TEST(Functions, AFoundFileOpensFromItsImageAndAFailurePutsTheOldDiscBack) {
  RecordingControlLibrary control;
  auto* owner = new TForm(nullptr);
  auto* hits = new TListView(owner);
  hits->Parent = owner;
  hits->ViewStyle = TViewStyle::vsReport;
  TListItem* hit = hits->Items->Add();
  hit->Caption = "读我.txt";
  hit->SubItems->Add("C:\\img\\软件.iso");
  hit->SubItems->Add("\\文档\\");
  struct Case {
    const char* name;
    bool selected;
    std::vector<std::string> notImages;
    bool failureBox;
    std::vector<std::string> log;
    std::vector<std::string> shell;
    std::string inserted; // in E afterwards
  } const kCases[] = {
      {"no hit selected", false, {}, false, {}, {}, "C:\\old.iso"},
      {"opened",
       true,
       {},
       false,
       {"InsertImage E C:\\img\\软件.iso 0"},
       {"open E:\\文档\\读我.txt"},
       "C:\\img\\软件.iso"},
      {"not an image",
       true,
       {"C:\\img\\软件.iso"},
       true,
       {"InsertImage E C:\\img\\软件.iso 0", "InsertImage E C:\\old.iso 0"},
       {},
       "C:\\old.iso"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorded().log.clear();
    // E starts with an old disc, so a failed opening can show that disc being put back.
    Recorded().inserted = {{'E', "C:\\old.iso"}};
    // Paths the recording library refuses as images.
    Recorded().notImages = c.notImages;
    hits->Selected = c.selected ? hit : nullptr;
    ShellCalls shell;
    UiScript ui;
    if (c.failureBox) {
      ui.ExpectBox("无法打开指定文件！", "错误", IDOK);
    }
    // With no hit selected, nothing is inserted and the shell is not called.
    qnvmain::OpenFoundFile(hits, 'E', owner);
    EXPECT_EQ(Recorded().log, c.log);
    EXPECT_EQ(shell.calls, c.shell);
    EXPECT_EQ(Recorded().inserted['E'], c.inserted);
  }
  delete owner;
}

TEST(Functions, OnTheNtFamilyADrivesFolderOpensAtOnce) {
  // The check only holds on the NT family, so it stops here on any other platform.
  ASSERT_EQ(qnvmain::GetPlatformId(), VER_PLATFORM_WIN32_NT);
  ShellCalls shell;
  qnvmain::OpenDriveFolder(nullptr, "E:\\");
  EXPECT_EQ(shell.calls, std::vector<std::string>{"open E:\\"});
}

} // namespace
