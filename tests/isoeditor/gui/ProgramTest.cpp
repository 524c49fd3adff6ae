// The built DiscForge in the test's root: its exit codes, the visible start, extracting on
// start, and batch making by several instances, with the instances' faults (a dead or hung
// collector, a sender holding the mutex, relative paths).
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/types.h>

#include "EditorKit.h"
#include "IsoFixtures.h"
#include "tests/support/BuildTree.h"
#include "testing/UiScript.h"

namespace {

using editortest::DiffTrees;
using editortest::HostOf;
using editortest::ImageProblems;
using editortest::MakeIsoOf;
using editortest::MakeSourceFolder;
using editortest::WriteFileOnC;
using qnvuser::testing::Root;

// The caption of the editor's dialogs, which AnswerUntilExit searches for.
constexpr const char* kCaption = "虚拟光盘编辑器";
// Stands for "still running", as no exit code is expected to have this value.
constexpr DWORD kNoExit = 0xFFFFFFFF;

// The built program is reached through drive Z:, with forward slashes turned into backslashes.
std::string ProgramPath() {
  std::string path = "Z:" + qnvtest::BinDir() + "/DiscForge";
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

struct Instance {
  PROCESS_INFORMATION info{};
  bool started = false;
};

Instance Start(const std::string& arguments, const char* folder = nullptr) {
  ::setenv("QNV_MESSAGEBOX", "stderr", 1);
  // The program path is quoted so that spaces in it do not split the command line.
  std::string line = "\"" + ProgramPath() + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  Instance run;
  run.started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                               &startup, &run.info) != 0;
  EXPECT_TRUE(run.started) << line << ": " << GetLastError();
  return run;
}

// The exit code, or kNoExit after ms; the handles are closed once it ended.
DWORD WaitExit(Instance& run, DWORD ms) {
  // A process that is still running keeps its handles, so a later WaitExit or Stop can still reach
  // it.
  if (!run.started || WaitForSingleObject(run.info.hProcess, ms) != WAIT_OBJECT_0) {
    return kNoExit;
  }
  DWORD code = kNoExit;
  GetExitCodeProcess(run.info.hProcess, &code);
  CloseHandle(run.info.hProcess);
  CloseHandle(run.info.hThread);
  run.started = false;
  return code;
}

// Every dialog of the editor is answered with its button (IDOK or IDCANCEL) until the process
// ends; its exit code, or kNoExit after ms.
DWORD AnswerUntilExit(Instance& run, WORD button, DWORD ms) {
  // Every 200 ms it clicks the chosen button in every dialog with the editor's caption, then
  // checks whether the process ended. The total wait rounds up to whole 200 ms steps.
  DWORD waited = 0;
  while (waited < ms) {
    for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", kCaption); w != nullptr;
         w = FindWindowExA(nullptr, w, "#32770", kCaption)) {
      // WM_COMMAND carries the button id in the low word and BN_CLICKED in the high word, as a
      // real click would.
      PostMessageA(w, WM_COMMAND, static_cast<WPARAM>(button) | (WPARAM{BN_CLICKED} << 16), 0);
    }
    if (WaitForSingleObject(run.info.hProcess, 200) == WAIT_OBJECT_0) {
      return WaitExit(run, 0);
    }
    waited += 200;
  }
  return kNoExit;
}

// The first frame of the editor within ms, once its instance has let go of the table's mutex
// (and, with visible, once it shows).
HWND WaitFrame(DWORD ms, bool visible = false) {
  // Returns null when no frame appears in time, or when the named mutex cannot be taken within 5
  // s. Taking the mutex shows the instance has finished its work on the table.
  for (DWORD waited = 0; waited < ms; waited += 50) {
    HWND frame = FindWindowA("DiscForgeFrame", nullptr);
    if (frame != nullptr && (!visible || IsWindowVisible(frame))) {
      HANDLE mutex = CreateMutexA(nullptr, FALSE, "velmisoeditor20");
      bool free = mutex != nullptr && WaitForSingleObject(mutex, 5000) == WAIT_OBJECT_0;
      if (free) {
        ReleaseMutex(mutex);
      }
      CloseHandle(mutex);
      return free ? frame : nullptr;
    }
    Sleep(50);
  }
  return nullptr;
}

// Counts every top-level editor frame, visible or hidden.
int Frames() {
  int count = 0;
  for (HWND w = FindWindowExA(nullptr, nullptr, "DiscForgeFrame", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "DiscForgeFrame", nullptr)) {
    ++count;
  }
  return count;
}

void Stop(Instance& run) {
  if (run.started) {
    ::kill(static_cast<pid_t>(run.info.dwProcessId), SIGKILL);
    WaitExit(run, 10000);
  }
}

TEST(IsoEditorGuiProgram, RefusedCommandLinesEndWithoutAWindow) {
  for (const char* arguments : {"-x", "-O a", "-e", "-d \"\"", "-f"}) {
    SCOPED_TRACE(arguments);
    Instance run = Start(arguments);
    // Each of these command lines is refused by ParseCommandLine, and the program exits with 3
    // without creating a frame.
    EXPECT_EQ(WaitExit(run, 20000), 3u);
    EXPECT_EQ(FindWindowA("DiscForgeFrame", nullptr), nullptr);
  }
}

TEST(IsoEditorGuiProgram, APlainStartShowsTheFrameAndClosesWithZero) {
  Instance run = Start("");
  HWND frame = WaitFrame(5000, true);
  ASSERT_NE(frame, nullptr);
  char title[128] = {};
  GetWindowTextA(frame, title, sizeof title);
  EXPECT_STREQ(title, "未命名 - 虚拟光盘编辑器");
  EXPECT_TRUE(IsWindowVisible(frame));
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(run, 10000), 0u);
}

// With OK answered, the program exits 0 after extracting to the suggested a.iso0. A file that is
// not an image makes it exit 1. Cancelling exits 2.
TEST(IsoEditorGuiProgram, ExpandOnStartExtractsTheImage) {
  MakeSourceFolder("C:\\src");
  std::filesystem::create_directories(HostOf("C:\\cd"));
  ASSERT_TRUE(MakeIsoOf(HostOf("C:\\src"), HostOf("C:\\cd\\a.iso")));
  WriteFileOnC("C:\\cd\\notes.iso", std::string(70000, 'n'));
  {
    Instance run = Start("-e C:\\cd\\a.iso");
    EXPECT_EQ(AnswerUntilExit(run, IDOK, 30000), 0u);
    EXPECT_EQ(DiffTrees(HostOf("C:\\cd\\a.iso0"), HostOf("C:\\src")), "")
        << "the image's own path exists: the suggestion is the path and 0";
  }
  {
    Instance run = Start("-e C:\\cd\\notes.iso");
    EXPECT_EQ(AnswerUntilExit(run, IDOK, 30000), 1u) << "no image: text 47, exit 1";
  }
  {
    Instance run = Start("-e C:\\cd\\a.iso");
    EXPECT_EQ(AnswerUntilExit(run, IDCANCEL, 30000), 2u);
  }
}

// The first start collects, and the four later ones hand their paths to it and exit 0. The
// collector makes one image of all five files. A start after the collector has ended makes its own
// image beside its file.
TEST(IsoEditorGuiProgram, FiveStartsMakeOneImageAndALaterOneItsOwn) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("C:\\batch\\file" + std::to_string(i) + ".txt");
    WriteFileOnC(names.back(), "file " + std::to_string(i) + "\n");
  }
  Instance collector = Start("-f " + names[0]);
  ASSERT_NE(WaitFrame(10000), nullptr);
  std::vector<Instance> senders;
  for (int i = 1; i < 5; ++i) {
    senders.push_back(Start("-f " + names[static_cast<std::size_t>(i)]));
  }
  for (Instance& sender : senders) {
    EXPECT_EQ(WaitExit(sender, 20000), 0u) << "handed over";
  }
  // The collecting frame stays hidden.
  EXPECT_FALSE(IsWindowVisible(FindWindowA("DiscForgeFrame", nullptr)));
  EXPECT_EQ(AnswerUntilExit(collector, IDOK, 30000), 0u);
  std::filesystem::create_directories(HostOf("C:\\expected"));
  for (int i = 0; i < 5; ++i) {
    std::filesystem::copy(HostOf(names[static_cast<std::size_t>(i)]), HostOf("C:\\expected"));
  }
  // One image, named after whichever path came last.
  std::vector<std::string> images;
  for (const auto& entry : std::filesystem::directory_iterator(HostOf("C:\\batch"))) {
    if (entry.path().extension() == ".iso") {
      images.push_back(entry.path().string());
    }
  }
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(ImageProblems(images[0], HostOf("C:\\expected")), "");
  // Later, a start of its own.
  Instance later = Start("-f " + names[5]);
  EXPECT_EQ(AnswerUntilExit(later, IDOK, 30000), 0u);
  EXPECT_TRUE(std::filesystem::exists(HostOf(names[5] + ".iso")));
}

// A sender started in C:\data with the relative path "photos" must hand on the full path. The
// image then holds the folder photos beside one.txt and is named after photos.
TEST(IsoEditorGuiProgram, AFolderFromARelativePathIsTheImagesOneFolder) {
  MakeSourceFolder("C:\\data\\photos");
  WriteFileOnC("C:\\x\\one.txt", "one\n");
  Instance collector = Start("-f C:\\x\\one.txt");
  ASSERT_NE(WaitFrame(10000), nullptr);
  // "photos" from C:\data, handed to a collector whose folder is another: the path handed on is
  // the whole one.
  Instance sender = Start("-d photos", "C:\\data");
  EXPECT_EQ(WaitExit(sender, 20000), 0u);
  EXPECT_EQ(AnswerUntilExit(collector, IDOK, 30000), 0u);
  std::filesystem::create_directories(HostOf("C:\\expected\\photos"));
  std::filesystem::copy(HostOf("C:\\data\\photos"), HostOf("C:\\expected\\photos"),
                        std::filesystem::copy_options::recursive);
  std::filesystem::copy(HostOf("C:\\x\\one.txt"), HostOf("C:\\expected"));
  EXPECT_EQ(ImageProblems(HostOf("C:\\data\\photos.iso"), HostOf("C:\\expected")), "");
}

TEST(IsoEditorGuiProgram, AFolderCollectedAloneIsTheImagesOneFolder) {
  MakeSourceFolder("C:\\data\\photos");
  Instance run = Start("-d C:\\data\\photos");
  // A folder collected alone becomes one folder inside the image, not the image root.
  EXPECT_EQ(AnswerUntilExit(run, IDOK, 30000), 0u) << "the suggestion C:\\data\\photos.iso made";
  std::filesystem::create_directories(HostOf("C:\\expected\\photos"));
  std::filesystem::copy(HostOf("C:\\data\\photos"), HostOf("C:\\expected\\photos"),
                        std::filesystem::copy_options::recursive);
  EXPECT_EQ(ImageProblems(HostOf("C:\\data\\photos.iso"), HostOf("C:\\expected")), "");
}

// The dead collector's slot keeps a collecting mode but a dead handle. The next start must not
// send to it, so it makes its own image holding only two.txt.
TEST(IsoEditorGuiProgram, ADeadCollectorsSlotTakesNoPaths) {
  WriteFileOnC("C:\\x\\one.txt", "one\n");
  WriteFileOnC("C:\\x\\two.txt", "two\n");
  // A visible editor keeps the table mapped: the dead collector's slot stays in it.
  Instance editor = Start("");
  HWND visible = WaitFrame(10000, true);
  ASSERT_NE(visible, nullptr);
  Instance dead = Start("-f C:\\x\\one.txt");
  // Waits up to 200 × 50 ms for the second frame to appear.
  for (int i = 0; i < 200 && Frames() < 2; ++i) {
    Sleep(50);
  }
  ASSERT_EQ(Frames(), 2);
  ASSERT_NE(WaitFrame(10000), nullptr);
  Stop(dead);
  Instance next = Start("-f C:\\x\\two.txt");
  EXPECT_EQ(AnswerUntilExit(next, IDOK, 30000), 0u);
  std::filesystem::create_directories(HostOf("C:\\expected"));
  std::filesystem::copy(HostOf("C:\\x\\two.txt"), HostOf("C:\\expected"));
  EXPECT_EQ(ImageProblems(HostOf("C:\\x\\two.txt.iso"), HostOf("C:\\expected")), "");
  PostMessageA(visible, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitExit(editor, 10000), 0u);
}

// While the test holds the mutex, the collector must still accept a path sent directly with
// WM_COPYDATA and answer TRUE.
TEST(IsoEditorGuiProgram, ACollectorServesSendsWhileASenderHoldsTheMutex) {
  WriteFileOnC("C:\\x\\one.txt", "one\n");
  WriteFileOnC("C:\\x\\two.txt", "two\n");
  Instance collector = Start("-f C:\\x\\one.txt");
  HWND frame = WaitFrame(10000);
  ASSERT_NE(frame, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "velmisoeditor20");
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 10000), DWORD{WAIT_OBJECT_0});
  Sleep(1500); // past the quiet second: the collector's ticks find the mutex held
  std::string path = "C:\\x\\two.txt";
  // The length counts the terminating NUL, so the receiver gets a complete C string.
  COPYDATASTRUCT data{0, static_cast<DWORD>(path.size() + 1), path.data()};
  DWORD_PTR answer = 0;
  // SMTO_ABORTIFHUNG makes the call return 0 instead of waiting if the collector is hung.
  EXPECT_NE(SendMessageTimeoutA(frame, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                SMTO_BLOCK | SMTO_ABORTIFHUNG, 10000, &answer),
            0);
  EXPECT_EQ(answer, TRUE);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  EXPECT_EQ(AnswerUntilExit(collector, IDOK, 30000), 0u);
  std::filesystem::create_directories(HostOf("C:\\expected"));
  std::filesystem::copy(HostOf("C:\\x\\one.txt"), HostOf("C:\\expected"));
  std::filesystem::copy(HostOf("C:\\x\\two.txt"), HostOf("C:\\expected"));
  EXPECT_EQ(ImageProblems(HostOf("C:\\x\\two.txt.iso"), HostOf("C:\\expected")), "");
}

// SIGSTOP freezes the collector, so the sender's hand-over times out and it exits 1. After
// SIGCONT, the collector finishes normally with 0.
TEST(IsoEditorGuiProgram, ASenderToAHungCollectorGivesUp) {
  WriteFileOnC("C:\\x\\one.txt", "one\n");
  WriteFileOnC("C:\\x\\two.txt", "two\n");
  Instance collector = Start("-f C:\\x\\one.txt");
  ASSERT_NE(WaitFrame(10000), nullptr);
  ::kill(static_cast<pid_t>(collector.info.dwProcessId), SIGSTOP);
  Instance sender = Start("-f C:\\x\\two.txt");
  EXPECT_EQ(WaitExit(sender, 20000), 1u) << "the hand-over timed out";
  ::kill(static_cast<pid_t>(collector.info.dwProcessId), SIGCONT);
  EXPECT_EQ(AnswerUntilExit(collector, IDOK, 30000), 0u);
}

} // namespace
