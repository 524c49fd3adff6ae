// The MP3 encoder library, reached by ordinal as the image maker reaches it; ffprobe reads what
// it wrote.
#include "control/encoder/Qnauenc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/support/ImageFixtures.h"
#include "windows.h"
#include "tests/support/BuildTree.h"

namespace {

using qnvwin32::testing::TestRoot;

// Holds the three entry points. They stay null if the library does not load, so the tests assert
// them before calling.
struct Encoder {
  QnauencOpenProc open = nullptr;
  QnauencEncodeProc encode = nullptr;
  QnauencCloseProc close = nullptr;
};

// The library from the system folder, as a program finds it.
Encoder LoadEncoder() {
  std::string system = qnvwin32::ResolvePath(qnvwin32::SystemFolder()).host;
  // Links the built shared library into the resolved system folder so that LoadLibraryA can find
  // it by its DLL name.
  std::filesystem::create_symlink(qnvtest::BinDir() + "/libQNAUENC.so",
                                  system + "/libQNAUENC.so");
  HMODULE module = LoadLibraryA("QNAUENC.DLL");
  Encoder e;
  if (module == nullptr) {
    return e;
  }
  // The exports are taken by ordinal: 4 opens, 2 encodes and 3 closes.
  e.open = reinterpret_cast<QnauencOpenProc>(GetProcAddress(module, MAKEINTRESOURCEA(4)));
  e.encode = reinterpret_cast<QnauencEncodeProc>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
  e.close = reinterpret_cast<QnauencCloseProc>(GetProcAddress(module, MAKEINTRESOURCEA(3)));
  return e;
}

// A 440 Hz tone on the left, 660 Hz on the right, 44,100 Hz interleaved stereo.
std::vector<short> Tone(int frames) {
  std::vector<short> pcm(static_cast<std::size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // Amplitude 8000 stays well inside the 16-bit range. i / 44100.0 is the time in seconds.
    pcm[2 * i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    pcm[2 * i + 1] = static_cast<short>(8000 * std::sin(2 * M_PI * 660 * i / 44100.0));
  }
  return pcm;
}

// The path is single-quoted for the shell, and ffprobe prints plain key=value lines for the first
// audio stream.
std::string Probe(const std::string& hostPath, const char* entries) {
  return fixtures::RunCommand(std::string("ffprobe -v error -select_streams a:0 -show_entries ") +
                              entries + " -of default=noprint_wrappers=1 '" + hostPath + "'");
}

double ProbedDuration(const std::string& hostPath) {
  std::string out = Probe(hostPath, "format=duration");
  // Parses the text after the first '='. Output that is not a number gives 0 and fails the
  // duration check.
  return std::atof(out.substr(out.find('=') + 1).c_str());
}

struct QnauencTest : ::testing::Test {
  TestRoot root;
  // root is declared first, so it is built before LoadEncoder runs.
  Encoder e = LoadEncoder();
};

// Channel mode 3 gives one channel, while modes 0 and 1 give two. Bit rates are given in kbit/s
// and read back in bit/s.
TEST_F(QnauencTest, EncodesWhatFfprobeReadsWithTheGivenSettings) {
  ASSERT_NE(e.open, nullptr);
  ASSERT_NE(e.encode, nullptr);
  ASSERT_NE(e.close, nullptr);
  struct Case {
    int bitrate, channelMode, sampleRate;
    const char* expected;
  } const kCases[] = {
      {128, 1, 44100, "sample_rate=44100\nchannels=2\nbit_rate=128000\n"},
      {192, 0, 48000, "sample_rate=48000\nchannels=2\nbit_rate=192000\n"},
      {64, 3, 22050, "sample_rate=22050\nchannels=1\nbit_rate=64000\n"},
  };
  // Three seconds, fed as the image maker feeds a track: a block of 24 sectors at a time in full
  // calls and a shorter one at each block's end, the first block odd-sized.
  std::vector<short> pcm = Tone(3 * 44100);
  // Gives each case its own output file.
  int i = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    std::string host = root.Scratch() + "/track" + std::to_string(i++) + ".mp3";
    QnauencEncoder* encoder = nullptr;
    // A positive return is the largest sample count that one encode call takes.
    int chunk = e.open(qnvwin32::WindowsPathFromHost(host).c_str(), &encoder, c.bitrate,
                       c.channelMode, c.sampleRate);
    ASSERT_GT(chunk, 0);
    ASSERT_NE(encoder, nullptr);
    // 24 sectors of 2352 bytes are 56448 bytes, or 28224 16-bit samples.
    const std::size_t kBlock = 24 * 2352 / 2;
    std::size_t at = 0;
    // The first block has 28225 samples, so every later block starts at an odd offset.
    std::size_t block = kBlock + 1;
    while (at < pcm.size()) {
      std::size_t end = std::min(pcm.size(), at + block);
      while (at < end) {
        // Full calls take chunk samples, and the last call of each block takes the remainder.
        int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(chunk), end - at));
        ASSERT_EQ(e.encode(encoder, pcm.data() + at, n), 1);
        at += static_cast<std::size_t>(n);
      }
      block = kBlock;
    }
    ASSERT_EQ(e.close(encoder), 1);
    EXPECT_EQ(Probe(host, "stream=codec_name"), "codec_name=mp3\n");
    EXPECT_EQ(Probe(host, "stream=sample_rate,channels,bit_rate"), c.expected);
    // Allows the decoded length to differ from 3 s by up to 0.06 s.
    EXPECT_NEAR(ProbedDuration(host), 3.0, 0.06);
  }
}

// A refused open returns 0, sets the encoder to null and leaves no file behind.
TEST_F(QnauencTest, RefusedSettingsAndPathsCreateNoFile) {
  ASSERT_NE(e.open, nullptr);
  struct Case {
    const char* name;
    int bitrate, channelMode, sampleRate;
    bool folderExists;
  } const kCases[] = {
      {"dual channel", 128, 2, 44100, true},    {"no such mode", 128, 4, 44100, true},
      {"no bit rate", 0, 1, 44100, true},       {"a rate MP3 has not", 128, 1, 12345678, true},
      {"folder missing", 128, 1, 44100, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string folder = root.Scratch() + (c.folderExists ? "" : "/missing");
    std::string host = folder + "/refused.mp3";
    QnauencEncoder* encoder = reinterpret_cast<QnauencEncoder*>(this);
    EXPECT_EQ(e.open(qnvwin32::WindowsPathFromHost(host).c_str(), &encoder, c.bitrate,
                     c.channelMode, c.sampleRate),
              0);
    EXPECT_EQ(encoder, nullptr);
    EXPECT_FALSE(std::filesystem::exists(host));
  }
  // Calls with a null encoder return 0.
  EXPECT_EQ(e.encode(nullptr, nullptr, 0), 0);
  EXPECT_EQ(e.close(nullptr), 0);
}

} // namespace
