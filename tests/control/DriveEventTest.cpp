// The drive-event thread end to end: a kernel host with QNVDRIVE.SYS, a QNI audio image whose
// track files lie beside it, DLL_Init in a helper program of the root, and the CD-audio requests
// of a program sent from the test process. The media log tells what the player played; the
// Q channel tells what the driver learnt of it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "records/DriveProtocol.h"
#include "control/Qnvdctrl.h"
#include "qnvmedia/Playback.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "tests/player/TrackFiles.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

using fixtures::Bytes;
using kerneltest::KernelHost;
using qnvwin32::testing::TestRoot;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t CdromCode(std::uint32_t function) {
  return protocol::ControlCode(protocol::kFileDeviceCdRom, function, protocol::kMethodBuffered,
                               protocol::kFileReadAccess);
}
constexpr std::uint32_t kStopAudio = CdromCode(0x0002);
constexpr std::uint32_t kPauseAudio = CdromCode(0x0003);
constexpr std::uint32_t kResumeAudio = CdromCode(0x0004);
constexpr std::uint32_t kPlayAudioMsf = CdromCode(0x0006);
constexpr std::uint32_t kReadQChannel = CdromCode(0x000B);
constexpr std::uint32_t kEjectMedia = CdromCode(0x0202);
static_assert(kPlayAudioMsf == 0x24018 && kReadQChannel == 0x2402C && kEjectMedia == 0x24808);
constexpr std::uint8_t kAudioInProgress = 0x11;

// Programs that end at once: under AddressSanitizer, which sees a use after the end, the most
// (a sanitized process takes a good part of a second to start and end).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QNV_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define QNV_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QNV_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QNV_TEST_TSAN 1
#endif
#if defined(QNV_TEST_ASAN)
constexpr int kEndingRuns = 40;
#elif defined(QNV_TEST_TSAN)
constexpr int kEndingRuns = 4;
#else
constexpr int kEndingRuns = 20;
#endif
constexpr int kEndingAtOnce = 4;

// Track 2 from frame 1000, track 3 from 1900, 12 seconds each; the files are 12 s long.
fixtures::QniImage AudioImage() {
  fixtures::QniImage image;
  image.imageType = kQniAudioCd;
  image.sectorCount = 2800;
  image.tracks = {{2, 1000, 1900, "a2.wav"}, {3, 1900, 2800, "a3.wav"}};
  return image;
}

bool Ask(char letter, std::uint32_t code, const Bytes& in, Bytes* out = nullptr) {
  std::string name = std::string("\\\\.\\") + letter + ":";
  HANDLE drive =
      CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD returned = 0;
  Bytes ignored;
  Bytes& answer = out != nullptr ? *out : ignored;
  BOOL ok = DeviceIoControl(drive, code, const_cast<std::uint8_t*>(in.data()),
                            static_cast<DWORD>(in.size()), answer.empty() ? nullptr : answer.data(),
                            static_cast<DWORD>(answer.size()), &returned, nullptr);
  CloseHandle(drive);
  return ok != FALSE;
}

// A play from a frame of the disc (MSF of frame + 150 is what a program sends).
bool Play(char letter, std::uint32_t frame) {
  return Ask(letter, kPlayAudioMsf,
             {static_cast<std::uint8_t>(frame / 4500), static_cast<std::uint8_t>(frame / 75 % 60),
              static_cast<std::uint8_t>(frame % 75), 74, 0, 0});
}

struct QPosition {
  std::uint8_t status = 0;
  int relative = -1; // frames into the track
};

QPosition QChannel(char letter) {
  Bytes q(24, 0);
  QPosition p;
  if (!Ask(letter, kReadQChannel, {1, 0}, &q)) {
    return p;
  }
  p.status = q[1];
  p.relative = q[13] * 4500 + q[14] * 75 + q[15];
  return p;
}

// A helper program of the root: its standard input is a pipe that stays open until Close, and
// what it prints is kept.
class EventClient {
public:
  explicit EventClient(std::vector<std::string> words) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
      return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string path = qnvwin32::testing::HelperPath("EventClient");
    std::vector<char*> argv{path.data()};
    for (std::string& w : words) {
      argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~EventClient() { Close(); }
  EventClient(const EventClient&) = delete;
  EventClient& operator=(const EventClient&) = delete;

  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Ends it (it returns from WinMain) and gives its exit status.
  int Close() {
    if (in_ >= 0) {
      ::close(in_);
      in_ = -1;
    }
    if (out_ >= 0) {
      char buffer[256];
      for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
          output_.append(buffer, static_cast<std::size_t>(n));
        } else if (errno != EINTR) {
          break;
        }
      }
      ::close(out_);
      out_ = -1;
    }
    if (pid_ > 0) {
      status_ = qnvwin32::testing::WaitHelper(pid_);
      pid_ = -1;
    }
    return status_;
  }
  // After Close: how long its end waited for its threads, in ms (-1: it did not say).
  [[nodiscard]] int EndedMs() const {
    std::size_t at = output_.find("ended=");
    return at == std::string::npos ? -1 : std::atoi(output_.c_str() + at + 6);
  }

private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string output_;
};

struct DriveEventTest : ::testing::Test {
  void SetUp() override {
    kerneltest::InstallDriver();
    // The library loads QNSOUNDR after the program's folder from the system folder.
    std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
    ASSERT_EQ(::symlink((qnvtest::BinDir() + "/libQNSOUNDR.so").c_str(),
                        (system + "/libQNSOUNDR.so").c_str()),
              0);
    qnvmedia::PlaybackConfig config;
    config.output = qnvmedia::AudioOutputKind::Silent;
    config.clock = 4;
    config.log = true;
    ASSERT_TRUE(qnvmedia::SavePlaybackConfig(config));
    music = root.DriveC("music");
    std::filesystem::create_directories(music);
    WriteImageAndTracks(music);
  }

  static void WriteImageAndTracks(const std::string& folder) {
    Bytes image = fixtures::WriteQni(AudioImage());
    std::ofstream(folder + "/audio.qni", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    tracktest::WriteWav(folder + "/a2.wav", 12);
    tracktest::WriteWav(folder + "/a3.wav", 12);
  }

  // Waits (bounded) until the log has at least `from` + 1 lines and one of them, from line
  // `from` on, starts with prefix; its index, or -1.
  static int AwaitLine(const std::string& prefix, std::size_t from = 0, int timeoutMs = 5000) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      std::vector<std::string> log = qnvmedia::PlaybackLog();
      for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].rfind(prefix, 0) == 0) {
          return static_cast<int>(i);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < until);
    return -1;
  }

  static std::vector<std::string> LogFrom(std::size_t from) {
    std::vector<std::string> log = qnvmedia::PlaybackLog();
    return {log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()};
  }

  TestRoot root;
  std::string music;
};

TEST_F(DriveEventTest, TracksPlayAndTheQChannelFollowsThem) {
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_EQ(InsertImage('D', R"(C:\music\audio.qni)", 0), 0);
  EventClient client({"init", "wait"});

  // Frame 1149 is 149 frames into track 2: the player starts at second 1.
  ASSERT_TRUE(Play('D', 1149));
  int run = AwaitLine("Run ");
  ASSERT_GE(run, 0);
  EXPECT_EQ(LogFrom(0),
            (std::vector<std::string>{R"(RenderFile C:\music\a2.wav)", "Seek 1.000", "Run 1.000"}));
  // The thread reports every 500 ms what the output played (4 s a second here).
  QPosition q;
  auto until = Clock::now() + std::chrono::seconds(5);
  do {
    q = QChannel('D');
  } while (q.relative < 4 * 75 && Clock::now() < until);
  EXPECT_EQ(q.status, kAudioInProgress);
  EXPECT_GE(q.relative, 4 * 75);

  // Pause: the file is stopped and closed; resume plays again from the last reported position,
  // which lies between what the Q channel said before and where the output stopped.
  ASSERT_TRUE(Ask('D', kPauseAudio, {}));
  int stop = AwaitLine("Stop ", static_cast<std::size_t>(run));
  ASSERT_GE(stop, 0);
  double stoppedAt = std::stod(qnvmedia::PlaybackLog()[static_cast<std::size_t>(stop)].substr(5));
  ASSERT_TRUE(Ask('D', kResumeAudio, {}));
  int resumed = AwaitLine("Run ", static_cast<std::size_t>(stop));
  ASSERT_GE(resumed, 0);
  std::vector<std::string> resume = LogFrom(static_cast<std::size_t>(stop) + 1);
  ASSERT_EQ(resume.size(), 3u);
  EXPECT_EQ(resume[0], R"(RenderFile C:\music\a2.wav)");
  ASSERT_EQ(resume[1].rfind("Seek ", 0), 0u);
  double from = std::stod(resume[1].substr(5));
  EXPECT_EQ(from, static_cast<int>(from)) << "whole seconds";
  EXPECT_GE(from, q.relative / 75);
  EXPECT_LE(from, stoppedAt);
  EXPECT_EQ(resume[2], "Run " + resume[1].substr(5));

  // A play while a track plays closes the first file before it opens the second.
  ASSERT_TRUE(Play('D', 1900 + 8 * 75));
  int second = AwaitLine(R"(RenderFile C:\music\a3.wav)", static_cast<std::size_t>(resumed));
  ASSERT_GE(second, 0);
  std::vector<std::string> between = LogFrom(static_cast<std::size_t>(resumed) + 1);
  between.resize(static_cast<std::size_t>(second - resumed - 1));
  ASSERT_FALSE(between.empty());
  EXPECT_EQ(between.back().rfind("Stop ", 0), 0u);

  // Track 3 plays from second 8 to its stop time at 11 s; the driver then learns -1 and leaves
  // its playing state, and no output follows the end.
  int ended = AwaitLine("Played ", static_cast<std::size_t>(second));
  ASSERT_GE(ended, 0);
  EXPECT_EQ(qnvmedia::PlaybackLog()[static_cast<std::size_t>(ended)],
            "Played " + std::to_string(3 * tracktest::kRate) + " to 11.000");
  until = Clock::now() + std::chrono::seconds(3);
  while (QChannel('D').status == kAudioInProgress && Clock::now() < until) {
  }
  EXPECT_NE(QChannel('D').status, kAudioInProgress);
  EXPECT_EQ(AwaitLine("Run ", static_cast<std::size_t>(ended), 1200), -1);

  // Stop of a track that ended: the file is closed.
  ASSERT_TRUE(Play('D', 1149));
  int again = AwaitLine("Run ", static_cast<std::size_t>(ended));
  ASSERT_GE(again, 0);
  ASSERT_TRUE(Ask('D', kStopAudio, {}));
  EXPECT_GE(AwaitLine("Stop ", static_cast<std::size_t>(again)), 0);
  EXPECT_EQ(client.Close(), 0);
}

TEST_F(DriveEventTest, TrackFilesPlayFromEveryFormOfTheImagePath) {
  std::string share = root.Scratch() + "/share";
  std::filesystem::create_directories(share);
  WriteImageAndTracks(share);
  root.AddShare(R"(\\disks\music)", share);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  EventClient client({"init", "wait"});
  struct Case {
    const char* name;
    std::string image;
    std::string track;
  } const kCases[] = {
      {"backslashes", R"(C:\music\audio.qni)", R"(C:\music\a2.wav)"},
      {"slashes", "C:/music/audio.qni", "C:/music/a2.wav"},
      {"a UNC share", R"(\\disks\music\audio.qni)", R"(\\disks\music\a2.wav)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::size_t from = qnvmedia::PlaybackLog().size();
    ASSERT_EQ(InsertImage('E', c.image.c_str(), 0), 0);
    ASSERT_TRUE(Play('E', 1149));
    int run = AwaitLine("Run ", from);
    ASSERT_GE(run, 0);
    EXPECT_EQ(LogFrom(from).front(), "RenderFile " + c.track);
    ASSERT_TRUE(Ask('E', kStopAudio, {}));
    ASSERT_GE(AwaitLine("Stop ", static_cast<std::size_t>(run)), 0);
  }
  EXPECT_EQ(client.Close(), 0);
}

// The main program's window, in this process: it records the ejects it receives.
std::vector<WPARAM> gEjected;

LRESULT CALLBACK MainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 0x40B) {
    gEjected.push_back(wParam);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The class is registered once per process; the window is the test's.
HWND CreateMainWindow() {
  static const bool registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MainWindow;
    windowClass.lpszClassName = "TfmQNVDR";
    return RegisterClassA(&windowClass) != 0;
  }();
  if (!registered) {
    return nullptr;
  }
  return CreateWindowExA(0, "TfmQNVDR", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Pumps this thread's queue until an eject arrived or the time ran out.
void PumpUntilEjected(int timeoutMs) {
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  MSG msg;
  while (gEjected.empty() && Clock::now() < until) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
    }
    pollfd p{qnvwin32::MessageQueueFd(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
}

TEST_F(DriveEventTest, EjectsReachTheMainWindowWhenThereIsOne) {
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_EQ(InsertImage('D', R"(C:\music\audio.qni)", 0), 0);
  EventClient client({"init", "wait"});
  // No window: the eject is dropped and the image stays.
  ASSERT_TRUE(Ask('D', kEjectMedia, {}));
  // The thread fetches at once when idle within 500 ms; a play after the eject shows it went on.
  ASSERT_TRUE(Play('D', 1149));
  ASSERT_GE(AwaitLine("Run "), 0);
  char path[260] = {};
  EXPECT_EQ(QueryImageFilePath('D', path, sizeof path), 1);
  EXPECT_STREQ(path, R"(C:\music\audio.qni)");

  gEjected.clear();
  HWND main = CreateMainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(Ask('D', kEjectMedia, {}));
  PumpUntilEjected(5000);
  EXPECT_EQ(gEjected, std::vector<WPARAM>{'D'});
  EXPECT_TRUE(DestroyWindow(main));
  EXPECT_EQ(client.Close(), 0);
}

TEST_F(DriveEventTest, WithoutThePlayerPlaysAreDroppedAndEjectsStillForwarded) {
  root.Hide("QNSOUNDR.dll");
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_EQ(InsertImage('D', R"(C:\music\audio.qni)", 0), 0);
  EventClient client({"init", "wait"});
  gEjected.clear();
  HWND main = CreateMainWindow();
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(Play('D', 1149));
  ASSERT_TRUE(Ask('D', kEjectMedia, {}));
  PumpUntilEjected(5000);
  EXPECT_EQ(gEjected, std::vector<WPARAM>{'D'});
  EXPECT_TRUE(qnvmedia::PlaybackLog().empty());
  EXPECT_TRUE(DestroyWindow(main));
  EXPECT_EQ(client.Close(), 0);
}

// The tasks of a process, from /proc.
int TaskCount(pid_t pid) {
  std::error_code error;
  auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
  int n = 0;
  for (auto it = tasks; !error && it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

TEST_F(DriveEventTest, TheThreadEndsWhenTheKernelHostGoesAway) {
  auto host = std::make_unique<KernelHost>(root.Path());
  ASSERT_TRUE(host->Ready()) << host->Log();
  EventClient client({"init", "wait"});
  ASSERT_GT(client.Pid(), 0);
  // Once DLL_Init returned the thread runs.
  auto until = Clock::now() + std::chrono::seconds(5);
  while (TaskCount(client.Pid()) < 2 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int before = TaskCount(client.Pid());
  ASSERT_GE(before, 2);
  host->Stop();
  auto stopped = Clock::now();
  int after = before;
  while (after >= before && Clock::now() - stopped < std::chrono::seconds(3)) {
    after = TaskCount(client.Pid());
  }
  EXPECT_LT(after, before);
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(1));
  EXPECT_EQ(client.Close(), 0);
}

// A program may end at any moment of its threads' work: it ends as soon as it returns, its
// threads stopped, and nothing crashes (the asan preset runs this too).
TEST_F(DriveEventTest, ProgramsEndWhileTheirThreadsRun) {
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_EQ(InsertImage('D', R"(C:\music\audio.qni)", 0), 0);
  ASSERT_TRUE(Play('D', 1149));
  int slowest = -1;
  for (int i = 0; i < kEndingRuns; i += kEndingAtOnce) {
    SCOPED_TRACE(i);
    if (i % 8 == 4) {
      // Some of them end while a track plays.
      ASSERT_TRUE(Play('D', 1149));
    }
    std::vector<std::unique_ptr<EventClient>> clients;
    for (int j = 0; j < kEndingAtOnce; ++j) {
      clients.push_back(std::make_unique<EventClient>(std::vector<std::string>{"init"}));
    }
    for (auto& client : clients) {
      ASSERT_EQ(client->Close(), 0);
      ASSERT_GE(client->EndedMs(), 0);
      slowest = std::max(slowest, client->EndedMs());
    }
  }
  // The threads stop at the process's end within a second, never after the stand-in's 2 s.
  EXPECT_LT(slowest, 1000);
}

// Two DLL_Init calls give two threads that share the driver's one event slot and the player's
// one lock. Each event reaches whichever thread fetches it first, so a stop may reach the thread
// that holds no file; every play is played all the same.
TEST_F(DriveEventTest, TwoThreadsShareTheEventsAndThePlayer) {
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  ASSERT_EQ(InsertImage('D', R"(C:\music\audio.qni)", 0), 0);
  EventClient client({"init", "init", "wait"});
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    std::size_t from = qnvmedia::PlaybackLog().size();
    bool second = i % 2 == 1;
    ASSERT_TRUE(Play('D', second ? 1900 + 75 : 1149));
    int render =
        AwaitLine(second ? R"(RenderFile C:\music\a3.wav)" : R"(RenderFile C:\music\a2.wav)", from);
    ASSERT_GE(render, 0);
    ASSERT_GE(AwaitLine("Run ", static_cast<std::size_t>(render)), 0);
    ASSERT_TRUE(Ask('D', kStopAudio, {}));
  }
  EXPECT_EQ(client.Close(), 0);
}

} // namespace
