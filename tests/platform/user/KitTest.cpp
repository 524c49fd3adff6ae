/*
 * Checks the test kit itself rather than a control. Every listed family, and the application font,
 * must resolve to the same one face. UiScript must turn an unexpected box, a box that never came,
 * a dialog still open after the watchdog's time, and a box of the wrong text into nonfatal gtest
 * failures carrying set phrases. The two shared libraries, listed with nm, must define no strong
 * symbol in common.
 */
#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <windows.h>

#include "qnvuser/User.h"
#include "testing/UiScript.h"
#include "tests/support/BuildTree.h"

namespace {

using qnvuser::testing::UiScript;

TEST(UserKit, FontsResolveToOneFaceOfStableMetrics) {
  for (const char* family : {"宋体", "SimSun", "新宋体", "MS Sans Serif", "sans-serif", "serif"}) {
    SCOPED_TRACE(family);
    QFont font(QString::fromUtf8(family), 9);
    EXPECT_EQ(QFontInfo(font).family().toStdString(), "WenQuanYi Zen Hei");
  }
  EXPECT_EQ(QFontInfo(QApplication::font()).family().toStdString(), "WenQuanYi Zen Hei");
}

// With no UiScript in scope, a message box is an unexpected nested loop; the kit must fail the
// test and make the box return 0.
void AnUnexpectedBox() {
  EXPECT_EQ(MessageBoxA(nullptr, "nobody expects me", "caption", MB_OKCANCEL), 0);
}

void ALeftOver() {
  UiScript script;
  // The script goes out of scope with its expected box never shown, which the kit reports as "did
  // not come".
  script.ExpectBox("never shown", "caption", IDOK);
}

void AWatchdog() {
  UiScript script;
  script.ExpectWindow("#32770", [](HWND) {});
  EXPECT_EQ(MessageBoxA(nullptr, "nobody answers me", "caption", MB_OK), 0);
}

void TheWrongBox() {
  UiScript script;
  script.ExpectBox("this text", "caption", IDOK);
  MessageBoxA(nullptr, "that text", "caption", MB_OK);
}

TEST(UserKit, ScriptFailures) {
  EXPECT_NONFATAL_FAILURE(AnUnexpectedBox(), "unexpected nested loop of #32770");
  EXPECT_NONFATAL_FAILURE(ALeftOver(), "did not come");
  ::setenv("QNV_UI_WATCHDOG_MS", "200", 1);
  EXPECT_NONFATAL_FAILURE(AWatchdog(), "still runs after 200 ms");
  ::unsetenv("QNV_UI_WATCHDOG_MS");
  EXPECT_NONFATAL_FAILURE(TheWrongBox(), "that text");
}

// Lists the library's defined dynamic symbols whose nm type is T, D, B or R. If popen fails, the
// result is an empty set.
std::set<std::string> StrongExports(const std::string& library) {
  std::set<std::string> names;
  std::string command = std::string("nm -D --defined-only ") + library;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return names;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64];
    char type[8];
    char name[4000];
    // Code and data of our own; weak and unique definitions are the compiler's shared template
    // code and statics, in every library that uses them.
    if (std::sscanf(line, "%63s %7s %3999s", address, type, name) == 3 &&
        (std::string(type) == "T" || std::string(type) == "D" || std::string(type) == "B" ||
         std::string(type) == "R")) {
      names.insert(name);
    }
  }
  ::pclose(pipe);
  return names;
}

TEST(UserKit, NoNameInBothLibraries) {
  std::set<std::string> win32 = StrongExports(qnvtest::BinDir() + "/libqnvwin32.so");
  std::set<std::string> user = StrongExports(qnvtest::BinDir() + "/libqnvuser.so");
  // These known names must be present, so an empty or unreadable listing fails here instead of
  // letting the loop below pass over nothing.
  ASSERT_TRUE(win32.count("DefWindowProcA") == 1 && win32.count("SendMessageA") == 1);
  ASSERT_TRUE(user.count("ShowWindow") == 1 && user.count("MessageBoxA") == 0);
  for (const std::string& name : user) {
    EXPECT_EQ(win32.count(name), 0u) << name;
  }
}

} // namespace
