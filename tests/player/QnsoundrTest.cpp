// The music player over generated WAV and MP3 files on the silent output, with the media log as
// the record of what the output played and an answerer in place of the message boxes.
#include "player/Qnsoundr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qnvmedia/Playback.h"
#include "qnvmedia/StepFailures.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"
#include "tests/player/TrackFiles.h"
#include "tests/support/RunTool.h"

namespace {

using qnvwin32::testing::TestRoot;

using tracktest::kRate;
using tracktest::WriteWav;

struct Box {
  std::string text;
  bool captionNone;
  bool ownerNone;
  UINT type;
};

struct PlayerTest : ::testing::Test {
  void SetUp() override {
    qnvmedia::PlaybackConfig config;
    config.output = qnvmedia::AudioOutputKind::Silent;
    config.clock = 20;
    config.log = true;
    ASSERT_TRUE(qnvmedia::SavePlaybackConfig(config));
    qnvwin32::SetMessageBoxPresenter(
        [this](HWND owner, std::string_view text, std::string_view caption, UINT type) {
          // A null caption is shown as Windows shows it.
          boxes.push_back({std::string(text), caption == "Error", owner == nullptr, type});
          return IDOK;
        });
    std::filesystem::create_directories(root.DriveC("music"));
    WriteWav(root.DriveC("music/a1.wav"), 5);
  }
  void TearDown() override {
    qnvmedia::ClearStepFailures();
    qnvwin32::SetMessageBoxPresenter(nullptr);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Box& b : boxes) {
      texts.push_back(b.text);
    }
    return texts;
  }
  // Waits (bounded) until the log holds a line that starts with prefix.
  std::string AwaitLine(const std::string& prefix) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      for (const std::string& line : qnvmedia::PlaybackLog()) {
        if (line.rfind(prefix, 0) == 0) {
          return line;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
  }

  TestRoot root;
  std::vector<Box> boxes;
};

TEST_F(PlayerTest, WavAndMp3Tracks) {
  std::string mp3 = root.DriveC("music/a1.mp3");
  qnvtest::ToolResult lame =
      qnvtest::RunTool({"lame", "--quiet", "-b", "128", root.DriveC("music/a1.wav"), mp3});
  ASSERT_EQ(lame.exitCode, 0) << lame.err;
  struct Case {
    const char* name;
    const char* path;
    int frames; // 5 s
    int slack;  // one MP3 frame of 1152 samples is 1.96 CD frames
  } const kCases[] = {
      {"WAV", R"(C:\music\a1.wav)", 375, 0},
      {"MP3", R"(C:\MUSIC\A1.MP3)", 375, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove((root.Path() + "/playback.log").c_str());
    MusicHandle* h = CD_OpenFile(c.path);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->state, 1u);
    EXPECT_STREQ(h->path, c.path);
    int info[2] = {-2, -2};
    ASSERT_TRUE(CD_GetInfo(h, info));
    EXPECT_NEAR(info[0], c.frames, c.slack);
    EXPECT_EQ(info[1], 0);
    // Frame 149 starts at second 1, and the graph stops a second before the end.
    ASSERT_TRUE(CD_Play(h, 149));
    EXPECT_EQ(h->state, 3u);
    std::string played = AwaitLine("Played ");
    ASSERT_FALSE(played.empty());
    // 3 s from second 1 to the stop time at 4 s, all of it played.
    EXPECT_EQ(played, "Played " + std::to_string(3 * kRate) + " to 4.000");
    EXPECT_EQ(CD_GetCurPosition(h), -1);
    // The end rewinds silently: the next query answers 0 and nothing more is played.
    EXPECT_EQ(CD_GetCurPosition(h), 0);
    ASSERT_TRUE(CD_CloseFile(h));
    std::vector<std::string> expected = {"RenderFile " + std::string(c.path),
                                         "Seek 1.000",
                                         "Run 1.000",
                                         played,
                                         "Seek 0.000",
                                         "Stop 0.000"};
    EXPECT_EQ(qnvmedia::PlaybackLog(), expected);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(PlayerTest, StopKeepsThePositionThePlayReached) {
  qnvmedia::PlaybackConfig config = qnvmedia::LoadPlaybackConfig();
  config.clock = 1;
  ASSERT_TRUE(qnvmedia::SavePlaybackConfig(config));
  MusicHandle* h = CD_OpenFile(R"(C:\music\a1.wav)");
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(CD_Play(h, 75 * 2));
  int position = CD_GetCurPosition(h);
  EXPECT_GE(position, 150);
  EXPECT_LT(position, 150 + 75);
  EXPECT_TRUE(CD_Stop(h));
  EXPECT_EQ(h->state, 1u);
  EXPECT_FALSE(CD_Stop(h));
  int stopped = CD_GetCurPosition(h);
  EXPECT_GE(stopped, position);
  EXPECT_EQ(CD_GetCurPosition(h), stopped);
  // Played samples end where the stop found the sound.
  std::string played = AwaitLine("Played ");
  EXPECT_NE(played, "");
  EXPECT_TRUE(CD_CloseFile(h));
}

TEST_F(PlayerTest, OnlyTheCurrentHandleIsAccepted) {
  MusicHandle* h = CD_OpenFile(R"(C:\music\a1.wav)");
  ASSERT_NE(h, nullptr);
  MusicHandle other = *h;
  int info[2] = {7, 7};
  EXPECT_FALSE(CD_Play(&other, 0));
  EXPECT_FALSE(CD_Stop(&other));
  EXPECT_EQ(CD_GetCurPosition(&other), -1);
  EXPECT_FALSE(CD_GetInfo(&other, info));
  EXPECT_FALSE(CD_CloseFile(&other));
  EXPECT_FALSE(CD_Play(nullptr, 0));
  EXPECT_FALSE(CD_GetInfo(nullptr, info));
  EXPECT_EQ(CD_GetCurPosition(nullptr), -1);
  EXPECT_EQ(info[0], 7);
  // None of these touched the graph: nothing was logged after the render.
  EXPECT_EQ(qnvmedia::PlaybackLog().size(), 1u);
  // Only CD_GetInfo tells of a refused handle.
  EXPECT_EQ(Texts(), std::vector<std::string>{"MusicGetInfo in CD_GetInfo Error"});
  EXPECT_TRUE(CD_CloseFile(h));
}

TEST_F(PlayerTest, EachFailedStepShowsItsBox) {
  struct Case {
    const char* name;
    const char* step;
    bool opens;
    std::vector<std::string> texts;
  } const kCases[] = {
      {"no graph",
       "create {E436EBB3-524F-11CE-9F53-0020AF0BA770}",
       false,
       {"Get m_pGraph is NULL, CoInitialize error", "MusicCreate in CD_OpenFile error"}},
      {"no control",
       "QueryInterface IMediaControl",
       false,
       {"Get MediaControl Error", "MusicCreate in CD_OpenFile error"}},
      {"render", "IGraphBuilder::RenderFile", false, {"RenderFile Error"}},
      {"no position",
       "QueryInterface IMediaPosition",
       true,
       {"Query IMediaPosition in CD_Play error", "Quary IMediaPosition error",
        "MusicGetInfo in CD_GetInfo Error", "Quary IMediaPosition error"}},
      {"duration",
       "IMediaPosition::get_Duration",
       true,
       {"Get Duration Length error", "MusicGetInfo in CD_GetInfo Error",
        "Get Duration Length error"}},
      {"position",
       "IMediaPosition::get_CurrentPosition",
       true,
       {"Get Current Position error", "MusicGetInfo in CD_GetInfo Error",
        "Get Current Position error"}},
      {"seek", "IMediaPosition::put_CurrentPosition", true, {}},
      {"stop time", "IMediaPosition::put_StopTime", true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    qnvmedia::FailStep(c.step);
    MusicHandle* h = CD_OpenFile(R"(C:\music\a1.wav)");
    int info[2] = {};
    if (c.opens) {
      ASSERT_NE(h, nullptr);
      CD_Play(h, 0);
      CD_GetInfo(h, info);
      CD_GetCurPosition(h);
      EXPECT_TRUE(CD_CloseFile(h));
    } else {
      EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(Texts(), c.texts);
    for (const Box& b : boxes) {
      EXPECT_TRUE(b.ownerNone && b.captionNone);
      EXPECT_EQ(b.type, static_cast<UINT>(MB_OK));
    }
    qnvmedia::ClearStepFailures();
    // The failure left nothing half open: the next file opens and plays.
    boxes.clear();
    h = CD_OpenFile(R"(C:\music\a1.wav)");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CD_Play(h, 0));
    EXPECT_TRUE(CD_CloseFile(h));
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(PlayerTest, FilesThatDoNotRenderFailAtOpen) {
  std::ofstream(root.DriveC("music/empty.wav")).flush();
  std::ofstream(root.DriveC("music/text.mp3")) << "not a track at all\n";
  struct Case {
    const char* name;
    const char* path;
  } const kCases[] = {
      {"missing", R"(C:\music\none.wav)"},
      {"empty", R"(C:\music\empty.wav)"},
      {"not audio", R"(C:\music\text.mp3)"},
      {"no file but a folder", R"(C:\music)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    EXPECT_EQ(CD_OpenFile(c.path), nullptr);
    EXPECT_EQ(Texts(), std::vector<std::string>{"RenderFile Error"});
    // The next open of a good file plays.
    boxes.clear();
    MusicHandle* h = CD_OpenFile(R"(C:/music/A1.WAV)");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CD_Play(h, 0));
    EXPECT_GE(CD_GetCurPosition(h), 0);
    EXPECT_TRUE(CD_CloseFile(h));
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(PlayerTest, AnOpenWithoutACloseReplacesTheCurrentFile) {
  WriteWav(root.DriveC("music/a2.wav"), 3);
  MusicHandle* first = CD_OpenFile(R"(C:\music\a1.wav)");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(CD_Play(first, 0));
  // The first handle is freed unstopped; the new file plays alone in a graph of its own.
  MusicHandle* second = CD_OpenFile(R"(C:\music\a2.wav)");
  ASSERT_NE(second, nullptr);
  int info[2] = {};
  ASSERT_TRUE(CD_GetInfo(second, info));
  EXPECT_EQ(info[0], 3 * 75);
  EXPECT_TRUE(CD_Play(second, 0));
  EXPECT_TRUE(CD_CloseFile(second));
  EXPECT_TRUE(boxes.empty());
}

// Whether this process holds a descriptor of the host file.
bool HostFileOpen(const std::string& host) {
  std::error_code error;
  std::filesystem::path wanted = std::filesystem::canonical(host, error);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    if (std::filesystem::read_symlink(fd.path(), error) == wanted) {
      return true;
    }
  }
  return false;
}

// A render that fails part way leaves its graph holding the file it opened: the player drops
// that graph, so the next file renders alone and the failed one is closed.
TEST_F(PlayerTest, ARenderThatFailsPartWayLeavesNothingOpen) {
  WriteWav(root.DriveC("music/a2.wav"), 3);
  qnvmedia::FailStep("IGraphBuilder::RenderFile after the source");
  EXPECT_EQ(CD_OpenFile(R"(C:\music\a1.wav)"), nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{"RenderFile Error"});
  qnvmedia::ClearStepFailures();
  EXPECT_FALSE(HostFileOpen(root.DriveC("music/a1.wav")));
  MusicHandle* h = CD_OpenFile(R"(C:\music\a2.wav)");
  ASSERT_NE(h, nullptr);
  int info[2] = {};
  ASSERT_TRUE(CD_GetInfo(h, info));
  EXPECT_EQ(info[0], 3 * 75) << "the new file's length";
  EXPECT_TRUE(CD_CloseFile(h));
  std::vector<std::string> renders;
  for (const std::string& line : qnvmedia::PlaybackLog()) {
    if (line.rfind("RenderFile ", 0) == 0) {
      renders.push_back(line);
    }
  }
  EXPECT_EQ(renders, (std::vector<std::string>{R"(RenderFile C:\music\a1.wav)",
                                               R"(RenderFile C:\music\a2.wav)"}));
}

} // namespace
