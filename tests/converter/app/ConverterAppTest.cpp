// The converter program's form, offscreen: the start and its command line, the panels, the
// progress callback, conversions through the real conversion library (single files, batches,
// cancels, failures), the skin change broadcast, and the program itself as a child process.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "converter/app/Cnvmain.h"
#include "converter/lib/AviKernel.h"
#include "qnvwin32/Paths.h"
#include "records/DriveProtocol.h"
#include "testing/CommandLine.h"
#include "testing/Shell.h"
#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/support/BuildTree.h"
#include "tests/support/VideoCd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Root;
using qnvuser::testing::UiScript;
using vcl::testing::Find;

std::string FixtureDir() {
  return qnvtest::BuildTreeDir() + "/tests/fixtures";
}

std::string PalTrack(int seconds = 4) {
  return videocd::CachedVcdMpeg(FixtureDir(), videocd::TvSystem::Pal, seconds);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Probe(const std::string& file, const std::string& args) {
  return videocd::RunCommand("ffprobe -v error " + args + " -of default=nw=1:nk=1 '" + file + "'");
}

// Lines of the skin log ("1 <pid>", "6 <pid>") as their first characters.
std::string SkinCalls(const std::string& log) {
  std::string calls;
  std::istringstream in(ReadText(log));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      calls += line[0];
    }
  }
  return calls;
}

// Each test's program folder "C:\prog" holds the skin double and, unless a test removes it,
// sKIN.INI; the form is made as the program makes it.
class ConverterApp : public ::testing::Test {
protected:
  // Each test gets a program folder: programHost is the host folder behind C:\prog. The skin
  // double is linked in as libFacette.so and logs one line per call to the file that QNV_SKIN_LOG
  // names.
  void SetUp() override {
    programHost = Root().DriveC("prog");
    fs::create_directories(programHost);
    fs::create_symlink(qnvtest::BinDir() + "/libSkinDouble.so", programHost + "/libFacette.so");
    skinLog = Root().Scratch() + "/skin.log";
    ::setenv("QNV_SKIN_LOG", skinLog.c_str(), 1);
    // ProgramDir points the form at C:\prog, so the sKIN.INI that Ini writes under programHost is
    // the one that is read. ClientColor goes back to 0 so no colour carries over from an earlier
    // test.
    ProgramDir = "C:\\prog";
    ClientColor = 0;
    Ini("[Client]\nColor=15138553\n");
    // This is the bare program name, with no drive letter and no --noskin, until MakeForm sets
    // another.
    qnvwin32::testing::SetCommandLine("QNVDCONV.EXE");
  }
  void TearDown() override {
    // The fixture owns only the last form that MakeForm made. Earlier forms were already deleted
    // there.
    delete form;
    form = nullptr;
    ::unsetenv("QNV_SKIN_LOG");
  }

  // This replaces sKIN.INI as a whole, so each case reads only its own text.
  void Ini(const std::string& text) const { WriteText(programHost + "/sKIN.INI", text); }

  // The command line is set before the form is created, because the form reads it when it is made;
  // the drive-letter and --noskin cases depend on this order. The previous form is deleted first,
  // so form always names the one shown form.
  TfmVcd2Mpeg4* MakeForm(const std::string& line = "QNVDCONV.EXE") {
    qnvwin32::testing::SetCommandLine(line);
    delete form;
    form = vcl::CreateForm<TfmVcd2Mpeg4>(vcl::Application);
    form->Show();
    return form;
  }

  // A file of the fixture as a Windows path on C:.
  std::string OnC(const std::string& host, const std::string& name) const {
    // Copies the host file to DriveC(name), overwriting it, and returns the Windows path with
    // slashes turned round. For example, "in/AVSEQ01.DAT" gives "C:\in\AVSEQ01.DAT".
    fs::create_directories(fs::path(Root().DriveC(name)).parent_path());
    fs::copy_file(host, Root().DriveC(name), fs::copy_options::overwrite_existing);
    std::string windows = "C:\\" + name;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
  }

  // Returns the index 0, 1 or 2 of the only visible panel, or -1 when none or more than one is
  // visible. A check against one panel number therefore also proves the other two hidden.
  static int VisiblePanel(TfmVcd2Mpeg4* f) {
    int visible = -1;
    int count = 0;
    vcl::TPanel* panels[] = {f->Panel1, f->Panel2, f->Panel3};
    for (int i = 0; i < 3; ++i) {
      if (panels[i]->Visible) {
        visible = i;
        ++count;
      }
    }
    return count == 1 ? visible : -1;
  }

  // Runs the click with the boxes expected, sampling the form each time the gauge moves.
  struct Sample {
    // This is VisiblePanel's result; 2 is the progress panel, and ClickSampling keeps no other.
    int panel;
    // CGauge1's Progress at the moment of the sample.
    int gauge;
    std::string label2;
  };
  // Runs the click, sampling the form every 20 ms on the GUI thread while it converts; during
  // = the action for each sample (one screenshot of the progress panel mid-way is taken).
  std::vector<Sample> ClickSampling(vcl::TButton* button,
                                    const std::function<void(const Sample&)>& during = nullptr) {
    // Click does not return until the conversion has ended. The timer's timeouts therefore arrive
    // while the click pumps messages, and every sample comes from inside the click. Samples taken
    // while panel 2 is not the only visible panel are dropped before during runs.
    std::vector<Sample> samples;
    bool shot = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      Sample s{VisiblePanel(form), form->CGauge1->Progress, form->Label2->Caption};
      if (s.panel != 2) {
        return;
      }
      samples.push_back(s);
      // At most one screenshot is taken: at the first kept sample whose gauge has reached 20.
      if (!shot && s.gauge >= 20) {
        shot = true;
        qnvuser::testing::Screenshot("progress");
      }
      if (during) {
        during(s);
      }
    });
    // The timer starts before the click and stops after it, so no sample is taken once Click has
    // returned.
    timer.start(20);
    button->Click();
    timer.stop();
    return samples;
  }

  std::string programHost;
  std::string skinLog;
  TfmVcd2Mpeg4* form = nullptr;
};

// ---- start, command line, panels ----

TEST_F(ConverterApp, TheCommandLineChoosesThePanelAndTheList) {
  // E: holds an MPEGAV folder with a subfolder named SUB.DAT, two .DAT files whose extensions
  // differ in case, and a .txt file. Only the two files may be listed.
  std::string e = Root().Scratch() + "/e";
  fs::create_directories(e + "/MPEGAV/SUB.DAT");
  WriteText(e + "/MPEGAV/A.DAT", "a");
  WriteText(e + "/MPEGAV/b.dat", "b");
  WriteText(e + "/MPEGAV/notes.txt", "c");
  Root().AddDrive({'E', qnvwin32::DriveKind::HostFolder, e});
  // In the cases below, a bare or quoted letter lists E:'s tracks on panel 1. No letter, two
  // letters or --noskin alone gives F: and panel 0. G, a letter with no drive added here, gives
  // panel 1 with an empty list.
  struct Case {
    const char* line;
    const char* label1;
    int panel;
    std::set<std::string> list;
  } const kCases[] = {
      {"QNVDCONV.EXE", "F:", 0, {}},
      {"QNVDCONV.EXE E", "E:", 1, {"E:\\MPEGAV\\A.DAT", "E:\\MPEGAV\\b.dat"}},
      {"QNVDCONV.EXE \"E\"", "E:", 1, {"E:\\MPEGAV\\A.DAT", "E:\\MPEGAV\\b.dat"}},
      {"QNVDCONV.EXE E F", "F:", 0, {}},
      {"QNVDCONV.EXE --noskin", "F:", 0, {}},
      {"QNVDCONV.EXE G", "G:", 1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    TfmVcd2Mpeg4* f = MakeForm(c.line);
    EXPECT_EQ(f->Label1->Caption(), c.label1);
    EXPECT_EQ(VisiblePanel(f), c.panel);
    // The captions are gathered into a set so that order does not matter. Every item must start
    // checked.
    std::set<std::string> listed;
    for (int i = 0; i < f->ListView1->Items->Count; ++i) {
      vcl::TListItem* item = f->ListView1->Items->Items(i);
      listed.insert(item->Caption);
      EXPECT_TRUE(item->Checked) << item->Caption();
    }
    EXPECT_EQ(listed, c.list);
    // The count is compared as well, since the set would hide two items with the same caption.
    EXPECT_EQ(f->ListView1->Items->Count, static_cast<int>(c.list.size()));
  }
}

TEST_F(ConverterApp, ThePanelsShareTheClientAreaAndTheColourFollowsTheIni) {
  TfmVcd2Mpeg4* f = MakeForm();
  EXPECT_EQ(f->Caption(), "VCD转化成DivX (MPEG4)");
  EXPECT_EQ(f->BorderStyle(), vcl::TFormBorderStyle::bsDialog);
  EXPECT_EQ(f->Position(), vcl::TPosition::poDesktopCenter);
  for (vcl::TPanel* panel : {f->Panel1, f->Panel2, f->Panel3}) {
    SCOPED_TRACE(panel->Name());
    EXPECT_EQ(panel->Left(), 0);
    EXPECT_EQ(panel->Top(), 0);
    EXPECT_EQ(panel->Width(), f->Panel1->Width());
    EXPECT_EQ(panel->Height(), f->Panel1->Height());
  }
  EXPECT_EQ(f->ClientWidth(), f->Panel1->Width());
  EXPECT_EQ(f->ClientHeight(), f->Panel1->Height());
  // ShowPanel with 1, 2 or 0 leaves just that panel visible. The out-of-range values 3 and -1 that
  // follow each fall back to panel 0.
  for (int n : {1, 2, 0}) {
    f->ShowPanel(n);
    EXPECT_EQ(VisiblePanel(f), n);
  }
  for (int n : {3, -1}) {
    f->ShowPanel(n);
    EXPECT_EQ(VisiblePanel(f), 0) << n;
  }
  // The form's own colour is kept before ReadClientColor fills ClientColor. The next form takes
  // 15138553 from the ini, and with ClientColor back at 0 a new form keeps its own colour.
  vcl::TColor own = f->Color;
  ASSERT_TRUE(ReadClientColor(&ClientColor));
  EXPECT_EQ(ClientColor, 15138553);
  EXPECT_EQ(MakeForm()->Color(), 15138553);
  ClientColor = 0;
  EXPECT_EQ(MakeForm()->Color(), own) << "no colour keeps the form's own";

  // Find looks the list up by its name under the form, so this also checks that the name resolves
  // to a TListView.
  auto* list = Find<vcl::TListView>(form, "ListView1");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ViewStyle(), vcl::TViewStyle::vsReport);
  ASSERT_EQ(list->Columns->Count, 1);
  EXPECT_EQ(list->Columns->Items(0)->Caption(), "文件列表");
  EXPECT_EQ(list->Columns->Items(0)->Width(), 250);
  EXPECT_TRUE(list->Checkboxes());
  EXPECT_TRUE(list->ReadOnly());
  EXPECT_TRUE(list->RowSelect());
  EXPECT_EQ(form->OpenDialog1->DefaultExt(), "*.DAT");
  EXPECT_EQ(form->OpenDialog1->Filter(), "Video CD文件|*.DAT");
  EXPECT_EQ(form->OpenDialog1->Options(), vcl::ofFileMustExist | vcl::ofPathMustExist);
  EXPECT_EQ(form->SaveDialog1->DefaultExt(), "*.AVI");
  EXPECT_EQ(form->SaveDialog1->Filter(), "DivX (MPEG4)文件|*.AVI");
  EXPECT_EQ(form->SaveDialog1->Options(), vcl::ofOverwritePrompt | vcl::ofPathMustExist);
}

// Each case starts color at 77. A text that is not a number, a text too large for 32 bits, or a
// text with trailing letters still returns true but stores 0. A file without [Client] returns
// false and also stores 0.
TEST_F(ConverterApp, TheClientColourIsADecimalNumberOf32Bits) {
  struct Case {
    const char* ini;
    bool read;
    vcl::TColor color;
  } const kCases[] = {
      {"[Client]\nColor=15138553\n", true, 15138553},
      {"[Client]\nColor=-2147483643\n", true, -2147483643},
      {"[Client]\nColor=abc\n", true, 0},
      {"[Client]\nColor=99999999999999\n", true, 0},
      {"[Client]\nColor=1234567890123456789012345678901234567890\n", true, 0},
      {"[Client]\nColor=12ab\n", true, 0},
      {"[Other]\nColor=5\n", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ini);
    Ini(c.ini);
    vcl::TColor color = 77;
    EXPECT_EQ(ReadClientColor(&color), c.read);
    EXPECT_EQ(color, c.color);
  }
  // With no sKIN.INI at all, the result is false and the colour is still overwritten with 0.
  fs::remove(programHost + "/sKIN.INI");
  vcl::TColor color = 77;
  EXPECT_FALSE(ReadClientColor(&color));
  EXPECT_EQ(color, 0);
}

// The traced cases show ConversionProgress recording 0 to 100 as the percent and answering 1. A
// 101 sets finished and done. 113 answers 0, sets cancelled and keeps the last percent. 102 sets
// done without finished. After BtnCancel, 5 answers 0 and the percent stays 4, yet 101 still
// answers 1 and sets finished.
TEST_F(ConverterApp, TheProgressCallbackOnlyRecords) {
  TfmVcd2Mpeg4* f = MakeForm();
  TConversionFlags& flags = f->flags;
  // A negative value stands for clicking BtnCancel instead of calling the callback; answer is the
  // callback's expected return.
  struct Step {
    LONG value;
    LONG answer;
    LONG percent;
    bool cancelled;
    bool finished;
    bool done;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } const kCases[] = {
      {"percents then 101",
       {{0, 1, 0, false, false, false},
        {57, 1, 57, false, false, false},
        {100, 1, 100, false, false, false},
        {101, 1, 100, false, true, true}}},
      {"an error code then 102",
       {{3, 1, 3, false, false, false},
        {113, 0, 3, true, false, false},
        {102, 0, 3, true, false, true}}},
      {"a cancel, then 101",
       {{4, 1, 4, false, false, false},
        {-1, 0, 4, true, false, false}, // the user's cancel
        {5, 0, 4, true, false, false},
        {101, 1, 4, true, true, true}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The form's flags live as long as the form, so each case clears them before its steps run.
    flags.cancelled = false;
    flags.finished = false;
    flags.done = false;
    flags.percent = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.value);
      if (s.value < 0) {
        f->BtnCancel->Click();
      } else {
        EXPECT_EQ(ConversionProgress(s.value), s.answer);
      }
      EXPECT_EQ(flags.percent.load(), s.percent);
      EXPECT_EQ(flags.cancelled.load(), s.cancelled);
      EXPECT_EQ(flags.finished.load(), s.finished);
      EXPECT_EQ(flags.done.load(), s.done);
    }
  }
}

// ---- conversions through the real library ----

class ConverterAppConversion : public ConverterApp {
protected:
  // Each conversion test starts with a 4-second PAL track copied to C:\in\AVSEQ01.DAT; track holds
  // that Windows path.
  void SetUp() override {
    ConverterApp::SetUp();
    track = OnC(PalTrack(), "in/AVSEQ01.DAT");
  }
  std::string track;
};

// Converting one file: panel 2 shows during the click and panel 0 after it. The gauge never falls
// and never passes 100, Label2 names the file, and the result is an AVI with mpeg4 video and an
// audio stream. No ".part" file remains.
TEST_F(ConverterAppConversion, ASingleFileConvertsWithItsProgress) {
  TfmVcd2Mpeg4* f = MakeForm();
  qnvuser::testing::Screenshot("single file");
  // Long enough for several percents.
  f->Edit1->Text = OnC(PalTrack(20), "long/AVSEQ01.DAT");
  f->Edit2->Text = "C:\\out\\new.avi";
  // The target's folder is made beforehand; this test is not about a missing output folder.
  fs::create_directories(Root().DriveC("out"));
  UiScript ui;
  ui.ExpectBox("文件已经转换成功！", "信息", IDOK);
  std::vector<Sample> samples = ClickSampling(f->BtnConvert);
  EXPECT_EQ(VisiblePanel(f), 0);
  ASSERT_FALSE(samples.empty());
  int previous = 0;
  for (const Sample& s : samples) {
    EXPECT_EQ(s.panel, 2);
    EXPECT_GE(s.gauge, previous);
    EXPECT_LE(s.gauge, 100);
    EXPECT_EQ(s.label2, "正在转换AVSEQ01.DAT，进度为：");
    previous = s.gauge;
  }
  // previous now holds the last sample's gauge, so 0 here means no sample ever saw progress.
  EXPECT_GT(previous, 0) << "the gauge never moved";
  std::string out = Root().DriveC("out/new.avi");
  EXPECT_EQ(Probe(out, "-show_entries format=format_name"), "avi\n");
  EXPECT_EQ(Probe(out, "-select_streams v -show_entries stream=codec_name"), "mpeg4\n");
  EXPECT_FALSE(Probe(out, "-select_streams a -show_entries stream=codec_name").empty());
  EXPECT_FALSE(fs::exists(out + ".part"));
}

// When the target exists, IDNO leaves its old text in place and converts nothing. IDYES replaces
// it with an mpeg4 AVI and is followed by the success box.
TEST_F(ConverterAppConversion, AnExistingTargetIsKeptOrConvertedOver) {
  struct Case {
    const char* name;
    int answer;
    bool converted;
  } const kCases[] = {{"否 keeps it", IDNO, false}, {"是 converts over it", IDYES, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The old target is rewritten in each case, since the IDYES case replaces it.
    WriteText(Root().DriveC("old.avi"), "the old target");
    TfmVcd2Mpeg4* f = MakeForm();
    f->Edit1->Text = track;
    f->Edit2->Text = "C:\\old.avi";
    UiScript ui;
    ui.ExpectBox("文件已经存在！是否覆盖？", "转化", c.answer);
    if (c.converted) {
      ui.ExpectBox("文件已经转换成功！", "信息", IDOK);
    }
    f->BtnConvert->Click();
    EXPECT_EQ(ReadText(Root().DriveC("old.avi")) == "the old target", !c.converted);
    if (c.converted) {
      EXPECT_EQ(
          Probe(Root().DriveC("old.avi"), "-select_streams v -show_entries stream=codec_name"),
          "mpeg4\n");
    }
    EXPECT_EQ(VisiblePanel(f), 0);
  }
}

// A source that does not exist gets its own box and never reaches the library, which the idle
// Label2 caption proves. Unusable sources and a missing compressor each end in the failure box,
// with done set, finished clear, and neither the target nor its ".part" left behind.
TEST_F(ConverterAppConversion, FailuresEndWithTheirBoxAndNoTarget) {
  TfmVcd2Mpeg4* f = MakeForm();
  f->Edit2->Text = "C:\\out.avi";
  std::string out = Root().DriveC("out.avi");
  // The source is gone: nothing starts.
  f->Edit1->Text = "C:\\in\\AVSEQ09.DAT";
  {
    UiScript ui;
    ui.ExpectBox("指定的VCD文件不存在！请检查文件的有效性！", "转化", IDOK);
    f->BtnConvert->Click();
  }
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(f->Label2->Caption(), "正在转换文件...") << "no conversion began";
  // A text file, and a machine without either compressor: the library's code, then 102.
  struct Case {
    const char* name;
    std::string source;
    const char* mediaIni;
  } const kCases[] = {
      {"text as a track",
       OnC(videocd::CachedFile(FixtureDir(), "echo not a track > {}", ".txt"), "in/TEXT.DAT"),
       nullptr},
      {"WAV as a track",
       OnC(videocd::CachedFile(
               FixtureDir(),
               "ffmpeg -nostdin -v error -y -f lavfi -i sine=sample_rate=44100 -t 2 {}", ".wav"),
           "in/WAV.DAT"),
       nullptr},
      {"MPEG-2 as a track",
       OnC(videocd::CachedFile(
               FixtureDir(),
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=480x576:rate=25 "
               "-f lavfi -i sine=sample_rate=44100 -t 2 -target pal-svcd {}",
               ".mpg"),
           "in/SVCD.DAT"),
       nullptr},
      {"no compressor of either name", track, "[video compressors]\nOther = mpeg4,XVID\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.mediaIni != nullptr) {
      // media.ini is written only in the last case, so the earlier cases run without this text.
      WriteText(Root().Path() + "/media.ini", c.mediaIni);
    }
    f->Edit1->Text = c.source;
    UiScript ui;
    ui.ExpectBox("文件转换未成功！", "信息", IDOK);
    f->BtnConvert->Click();
    // done without finished is what the progress test shows for the library's 102.
    EXPECT_FALSE(f->flags.finished);
    EXPECT_TRUE(f->flags.done);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
  }
}

// The library's worker held in its set-up (the effect filter's parameters) until the test lets
// it go, so a cancel meets a conversion that is still alive.
std::mutex gHoldMutex;
std::condition_variable gHoldChanged;
bool gHeld = false;    // guarded by gHoldMutex
bool gRelease = false; // guarded by gHoldMutex

// Stands in for the effect-parameter callback. It marks the worker as held, wakes any waiter, then
// waits up to 20 s for a release before giving the library's default answer. The bound keeps a
// missed release from holding the worker for good.
BOOL WINAPI HeldParams(LONG* kind, LONGLONG* value, double* limit) {
  std::unique_lock lock(gHoldMutex);
  gHeld = true;
  gHoldChanged.notify_all();
  gHoldChanged.wait_for(lock, std::chrono::seconds(20), [] { return gRelease; });
  return qncvkrn::DefaultEffectParams(kind, value, limit);
}

// Sets gRelease under the mutex and wakes the waiting worker. Because it only ever sets true,
// calling it more than once does no harm.
void ReleaseWorker() {
  std::lock_guard lock(gHoldMutex);
  gRelease = true;
  gHoldChanged.notify_all();
}

// The globals are reset because they outlive each test. Once the worker is held, the test clicks
// Cancel and releases the worker 300 ms later. The box handler records flags.done the moment the
// info box appears, which proves the box waited for the library's last report.
TEST_F(ConverterAppConversion, ACancelWaitsForTheLibrarysLastReport) {
  gHeld = false;
  gRelease = false;
  qncvkrn::SetKernelCallbacks(HeldParams, nullptr, nullptr);
  TfmVcd2Mpeg4* f = MakeForm();
  std::string old = Root().DriveC("old.avi");
  WriteText(old, "the old target");
  f->Edit1->Text = track;
  f->Edit2->Text = "C:\\old.avi";
  UiScript ui;
  ui.ExpectBox("文件已经存在！是否覆盖？", "转化", IDYES);
  bool doneAtBox = false;
  // "#32770" is the standard dialog class that message boxes use; the caption is checked inside
  // the handler.
  ui.ExpectWindow("#32770", [&](HWND box) {
    char text[128] = {};
    GetWindowTextA(box, text, sizeof text);
    EXPECT_STREQ(text, "信息");
    doneAtBox = f->flags.done;
    // The worker is also released here and after the click, so it is never left waiting if the
    // timer release has not run yet.
    ReleaseWorker();
    qnvuser::EndModalLoop(box, IDOK);
  });
  bool cancelled = false;
  ClickSampling(f->BtnConvert, [&](const Sample&) {
    bool held = false;
    {
      std::lock_guard lock(gHoldMutex);
      held = gHeld;
    }
    if (held && !cancelled) {
      cancelled = true;
      f->BtnCancel->Click();
      // Let the worker go a while later: the box must wait for its last report.
      QTimer::singleShot(300, [] { ReleaseWorker(); });
    }
  });
  ReleaseWorker();
  // Default callbacks are restored so that later tests convert without the hold.
  qncvkrn::SetKernelCallbacks(nullptr, nullptr, nullptr);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(doneAtBox) << "the box came before the library's last report";
  EXPECT_FALSE(f->flags.finished);
  EXPECT_EQ(ReadText(old), "the old target");
  EXPECT_FALSE(fs::exists(old + ".part"));
}

// A user close during a conversion must not hide the form while the conversion lives. After the
// click, done is set and finished clear; the form then closes with no box and leaves no output.
TEST_F(ConverterAppConversion, ACloseWhileConvertingCancelsAndClosesOnceItEnded) {
  TfmVcd2Mpeg4* f = MakeForm();
  f->Edit1->Text = OnC(PalTrack(20), "in/AVSEQ02.DAT");
  f->Edit2->Text = "C:\\closed.avi";
  std::string out = Root().DriveC("closed.avi");
  bool closed = false;
  bool visibleAfterClose = false;
  ClickSampling(f->BtnConvert, [&](const Sample&) {
    if (!closed) {
      closed = true;
      qnvuser::testing::CloseByUser(f->Handle);
      visibleAfterClose = IsWindowVisible(f->Handle) != FALSE;
    }
  });
  ASSERT_TRUE(closed);
  EXPECT_TRUE(visibleAfterClose) << "the form closed while its conversion lived";
  EXPECT_TRUE(f->flags.done);
  EXPECT_FALSE(f->flags.finished);
  // No box (none is expected): the form closes once the wait has ended.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(f->Handle); }));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out + ".part"));
}

// The session's end (the application window's WM_ENDSESSION) while a file converts: a cancel,
// and no box.
TEST_F(ConverterAppConversion, TheSessionsEndWhileConvertingCancels) {
  // WM_ENDSESSION with wParam TRUE, sent to the application window mid-conversion, terminates the
  // application and cancels the conversion. The test expects no box and no output.
  TfmVcd2Mpeg4* f = MakeForm();
  f->Edit1->Text = OnC(PalTrack(20), "in/AVSEQ02.DAT");
  f->Edit2->Text = "C:\\ended.avi";
  std::string out = Root().DriveC("ended.avi");
  bool ended = false;
  ClickSampling(f->BtnConvert, [&](const Sample&) {
    if (!ended) {
      ended = true;
      SendMessageA(vcl::Application->Handle, WM_ENDSESSION, TRUE, 0);
    }
  });
  ASSERT_TRUE(ended);
  EXPECT_TRUE(vcl::Application->Terminated);
  EXPECT_TRUE(f->flags.done);
  EXPECT_FALSE(f->flags.finished);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out + ".part"));
}

// E: holds a Video CD's MPEGAV folder of four short tracks.
class ConverterAppBatch : public ConverterApp {
protected:
  // E: is a host folder whose MPEGAV folder holds four copies of one 2-second track, named
  // AVSEQ01.DAT to AVSEQ04.DAT.
  void SetUp() override {
    ConverterApp::SetUp();
    std::string e = Root().Scratch() + "/e";
    fs::create_directories(e + "/MPEGAV");
    std::string track = PalTrack(2);
    for (int i = 1; i <= 4; ++i) {
      fs::copy_file(track, e + "/MPEGAV/AVSEQ0" + std::to_string(i) + ".DAT");
    }
    Root().AddDrive({'E', qnvwin32::DriveKind::HostFolder, e});
    mpegav = e + "/MPEGAV";
  }
  // The list's items by their file names, in the list's order.
  static std::vector<std::string> Names(TfmVcd2Mpeg4* f) {
    // Only the file names are kept, so tests can build the matching .AVI names in the output
    // folder.
    std::vector<std::string> names;
    for (int i = 0; i < f->ListView1->Items->Count; ++i) {
      names.push_back(vcl::ExtractFileName(f->ListView1->Items->Items(i)->Caption));
    }
    return names;
  }
  std::string mpegav;
};

// The third item is unchecked and the output folder has a non-ASCII name. Each checked file
// becomes its name with .AVI in that folder, the unchecked one yields nothing, and the form
// returns to panel 1 with Label1 still "E:".
TEST_F(ConverterAppBatch, CheckedFilesConvertIntoTheFolder) {
  TfmVcd2Mpeg4* f = MakeForm("QNVDCONV.EXE E");
  std::vector<std::string> names = Names(f);
  ASSERT_EQ(names.size(), 4u);
  qnvuser::testing::Screenshot("directory");
  f->ListView1->Items->Items(2)->Checked = false;
  f->Edit3->Text = "C:\\批量";
  UiScript ui;
  ui.ExpectBox("文件转换成功!", "信息", IDOK);
  std::vector<Sample> samples = ClickSampling(f->BtnConvertDirectory);
  for (const Sample& s : samples) {
    EXPECT_EQ(s.panel, 2);
  }
  EXPECT_EQ(VisiblePanel(f), 1);
  EXPECT_EQ(f->Label1->Caption(), "E:") << "the drive label keeps its drive";
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    std::string avi = Root().DriveC("批量/" + vcl::ChangeFileExt(names[i], ".AVI"));
    if (i == 2) {
      EXPECT_FALSE(fs::exists(avi));
    } else {
      EXPECT_EQ(Probe(avi, "-select_streams v -show_entries stream=codec_name"), "mpeg4\n");
    }
  }
}

// The second file is replaced with text. The batch stops at it, so only the first AVI exists,
// while the third and fourth files, which are valid, are never converted.
TEST_F(ConverterAppBatch, AFailedFileStopsTheBatch) {
  TfmVcd2Mpeg4* f = MakeForm("QNVDCONV.EXE E");
  std::vector<std::string> names = Names(f);
  ASSERT_EQ(names.size(), 4u);
  WriteText(mpegav + "/" + names[1], "not a track\n");
  f->Edit3->Text = "C:\\out";
  UiScript ui;
  ui.ExpectBox("转换失败!", "信息", IDOK);
  f->BtnConvertDirectory->Click();
  EXPECT_EQ(VisiblePanel(f), 1);
  std::string out = Root().DriveC("out/");
  EXPECT_TRUE(fs::exists(out + vcl::ChangeFileExt(names[0], ".AVI")));
  for (std::size_t i = 1; i < names.size(); ++i) {
    EXPECT_FALSE(fs::exists(out + vcl::ChangeFileExt(names[i], ".AVI"))) << names[i];
  }
}

// A file removed after listing gets the missing-file box in its turn, and the batch still ends
// with the success box. Every other file is converted.
TEST_F(ConverterAppBatch, AFileGoneBeforeItsTurnGetsItsBoxAndTheBatchGoesOn) {
  TfmVcd2Mpeg4* f = MakeForm("QNVDCONV.EXE E");
  std::vector<std::string> names = Names(f);
  ASSERT_EQ(names.size(), 4u);
  fs::remove(mpegav + "/" + names[1]);
  f->Edit3->Text = "C:\\out";
  UiScript ui;
  ui.ExpectBox("指定的VCD文件不存在！请检查文件的有效性！", "转化", IDOK);
  ui.ExpectBox("文件转换成功!", "信息", IDOK);
  f->BtnConvertDirectory->Click();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(fs::exists(Root().DriveC("out/" + vcl::ChangeFileExt(names[i], ".AVI"))), i != 1)
        << names[i];
  }
}

// A folder field that names an existing file fails the first conversion and leaves that file's
// contents untouched.
TEST_F(ConverterAppBatch, AFolderFieldNamingAFileFailsTheFirstConversion) {
  TfmVcd2Mpeg4* f = MakeForm("QNVDCONV.EXE E");
  WriteText(Root().DriveC("afile"), "a file");
  f->Edit3->Text = "C:\\afile";
  UiScript ui;
  ui.ExpectBox("转换失败!", "信息", IDOK);
  f->BtnConvertDirectory->Click();
  EXPECT_EQ(ReadText(Root().DriveC("afile")), "a file");
  EXPECT_EQ(VisiblePanel(f), 1);
}

// An empty folder field does nothing: there is no box, panel 1 stays, and Label2 keeps its idle
// caption.
TEST_F(ConverterAppBatch, AnEmptyFolderFieldDoesNothing) {
  TfmVcd2Mpeg4* f = MakeForm("QNVDCONV.EXE E");
  f->Edit3->Text = "";
  f->BtnConvertDirectory->Click(); // an unexpected box would fail the test
  EXPECT_EQ(VisiblePanel(f), 1);
  EXPECT_EQ(f->Label2->Caption(), "正在转换文件...");
}

// ---- a Video CD in a virtual drive ----

// Sends a request to the virtual drive D: (the driver's first letter); false with its error.
bool DriveRequest(DWORD code, const void* in, DWORD size) {
  // Opens D: for each request and closes it afterwards. It sends only an input buffer and asks for
  // no output.
  HANDLE drive = CreateFileA("\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD returned = 0;
  bool done = DeviceIoControl(drive, code, const_cast<void*>(in), size, nullptr, 0, &returned,
                              nullptr) != FALSE;
  CloseHandle(drive);
  return done;
}

// Builds a BIN image from the tracks' bytes and asks the driver to mount it at D:. The offset 16 *
// 2352 = 37632 is the start of the anchor sector 16 at 2352 bytes a sector.
void InsertVideoCd(const std::string& image, const std::vector<std::string>& tracks) {
  std::vector<std::vector<std::uint8_t>> payloads;
  for (const std::string& track : tracks) {
    payloads.push_back(videocd::ReadAll(track));
  }
  videocd::WriteAll(image, videocd::VideoCdBin(payloads).bin);
  MountRecord record = kerneltest::PlainRecord('D', qnvwin32::WindowsPathFromHost(image));
  record.sectorSize = 2352;
  record.anchorSector = 16;
  record.typeOrOffset = 16 * 2352;
  ASSERT_TRUE(DriveRequest(IOCTL_VCD_INSERT_IMAGE, &record, sizeof record)) << GetLastError();
}

HANDLE gReferenceDone = nullptr;
// Signals gReferenceDone at 101 or above and always answers 1, so the library keeps going to the
// end.
LONG WINAPI ReferenceProgress(LONG value) {
  if (value >= 101) {
    SetEvent(gReferenceDone);
  }
  return 1;
}

// Tracks read through the virtual drive are listed from D:\MPEGAV and converted in a batch. Each
// AVI must have mpeg4 352x288 at 25 fps, the source's frame count, and 44100 Hz 16-bit stereo PCM
// audio. It must also be byte-equal to a direct VCD2DivX conversion of the same track stored as a
// file on C:.
TEST_F(ConverterApp, TheTracksOfAVideoCdInAVirtualDriveConvert) {
  kerneltest::InstallDriver();
  kerneltest::KernelHost host(Root().Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  const std::vector<std::string> tracks = {PalTrack(4), PalTrack(3)};
  ASSERT_NO_FATAL_FAILURE(InsertVideoCd(Root().Scratch() + "/vcd.bin", tracks));
  TfmVcd2Mpeg4* f = MakeForm("QNVDCONV.EXE D");
  ASSERT_EQ(f->ListView1->Items->Count, 2);
  EXPECT_EQ(f->ListView1->Items->Items(0)->Caption(), "D:\\MPEGAV\\AVSEQ01.DAT");
  EXPECT_EQ(f->ListView1->Items->Items(1)->Caption(), "D:\\MPEGAV\\AVSEQ02.DAT");
  f->Edit3->Text = "C:\\out";
  {
    UiScript ui;
    ui.ExpectBox("文件转换成功!", "信息", IDOK);
    f->BtnConvertDirectory->Click();
  }
  // The event is auto-reset, so each track's wait consumes only its own signal.
  gReferenceDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    SCOPED_TRACE(i);
    std::string avi = Root().DriveC("out/AVSEQ0" + std::to_string(i + 1) + ".AVI");
    EXPECT_EQ(
        Probe(avi, "-select_streams v -show_entries stream=codec_name,width,height,r_frame_rate"),
        "mpeg4\n352\n288\n25/1\n");
    EXPECT_EQ(
        Probe(avi, "-count_frames -select_streams v -show_entries stream=nb_read_frames"),
        Probe(tracks[i], "-count_frames -select_streams v -show_entries stream=nb_read_frames"));
    EXPECT_EQ(Probe(avi, "-select_streams a -show_entries stream=codec_name,sample_rate,channels"),
              "pcm_s16le\n44100\n2\n");
    // What the library makes of the same track from C:.
    videocd::WriteAll(Root().DriveC("ref.DAT"), videocd::CdxaFile(videocd::ReadAll(tracks[i])));
    // The previous track's reference is removed, so the wait that follows can only see this
    // track's file.
    fs::remove(Root().DriveC("ref.avi"));
    ASSERT_TRUE(VCD2DivX("C:\\ref.DAT", "C:\\ref.avi", ReferenceProgress));
    ASSERT_EQ(WaitForSingleObject(gReferenceDone, 120000), DWORD{WAIT_OBJECT_0});
    // After the done signal, this pumps messages until ref.avi exists, before the two files are
    // compared.
    PumpUntil([&] { return fs::exists(Root().DriveC("ref.avi")); });
    EXPECT_TRUE(ReadText(avi) == ReadText(Root().DriveC("ref.avi"))) << "not cmp-equal";
  }
  CloseHandle(gReferenceDone);

  // The disc leaves the drive while its track converts.
  char letter = 'D';
  // Takes the first disc out; the drive letter is the request's whole 1-byte input.
  ASSERT_TRUE(DriveRequest(IOCTL_VCD_REMOVE_IMAGE, &letter, 1));
  ASSERT_NO_FATAL_FAILURE(InsertVideoCd(Root().Scratch() + "/long.bin", {PalTrack(20)}));
  f = MakeForm("QNVDCONV.EXE D");
  ASSERT_EQ(f->ListView1->Items->Count, 1);
  f->Edit3->Text = "C:\\gone";
  UiScript ui;
  ui.ExpectBox("转换失败!", "信息", IDOK);
  bool removed = false;
  // The image is removed once the gauge has passed 0, so the track is mid-conversion. The batch
  // must fail and leave neither the AVI nor its ".part".
  ClickSampling(f->BtnConvertDirectory, [&](const Sample& s) {
    if (!removed && s.gauge > 0) {
      removed = true;
      EXPECT_TRUE(DriveRequest(IOCTL_VCD_REMOVE_IMAGE, &letter, 1));
    }
  });
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fs::exists(Root().DriveC("gone/AVSEQ01.AVI")));
  EXPECT_FALSE(fs::exists(Root().DriveC("gone/AVSEQ01.AVI.part")));
}

// ---- the skin change ----

WNDPROC gFormProc = nullptr;
// Records each WM_NCPAINT's parameters. Every message still goes on to the saved form procedure,
// so the form behaves as before.
std::vector<std::pair<WPARAM, LPARAM>> gNcPaints;
LRESULT CALLBACK RecordNcPaint(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCPAINT) {
    gNcPaints.emplace_back(wParam, lParam);
  }
  return CallWindowProcA(gFormProc, window, msg, wParam, lParam);
}

// The form's procedure is swapped for RecordNcPaint to watch frame repaints. A skin change sent
// while idle logs one skin call "6", reloads the colour, and repaints the whole frame once (wParam
// 1). A change posted mid-conversion is handled during the click, and the conversion still
// finishes.
TEST_F(ConverterAppConversion, ASkinChangeReloadsTheSkinAndTheColour) {
  TfmVcd2Mpeg4* f = MakeForm();
  gNcPaints.clear();
  gFormProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(f->Handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordNcPaint)));
  UINT skinChanged = RegisterWindowMessageA("QNVDR_GUI");
  // Idle; the message's parameters are not used.
  Ini("[Client]\nColor=255\n");
  // The arguments 7 and 99 give the same result as 0 and 0 further down, so the handler does not
  // use them.
  SendMessageA(f->Handle, skinChanged, 7, 99);
  EXPECT_EQ(SkinCalls(skinLog), "6");
  EXPECT_EQ(f->Color(), 255);
  EXPECT_EQ(gNcPaints, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}}));
  // Mid-conversion, posted as a broadcast arrives; the conversion goes on to its end.
  Ini("[Client]\nColor=65280\n");
  f->Edit1->Text = track;
  f->Edit2->Text = "C:\\skin.avi";
  UiScript ui;
  ui.ExpectBox("文件已经转换成功！", "信息", IDOK);
  bool posted = false;
  ClickSampling(f->BtnConvert, [&](const Sample&) {
    if (!posted) {
      posted = true;
      PostMessageA(f->Handle, skinChanged, 0, 0);
    }
  });
  EXPECT_EQ(SkinCalls(skinLog), "66");
  EXPECT_EQ(f->Color(), 65280);
  EXPECT_TRUE(fs::exists(Root().DriveC("skin.avi")));
  // No sKIN.INI: its box, and the colour 0.
  fs::remove(programHost + "/sKIN.INI");
  UiScript again;
  again.ExpectBox("FAil INI", "", IDOK);
  // Without sKIN.INI, the change shows the "FAil INI" box with an empty caption and sets the
  // colour to 0.
  SendMessageA(f->Handle, skinChanged, 0, 0);
  EXPECT_EQ(f->Color(), 0);
  // The form's own procedure is restored before TearDown deletes the form.
  SetWindowLongPtrA(f->Handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gFormProc));
}

// ---- the program itself ----

// QNVDCONV copied into the root's program folder with the build's libraries linked beside it,
// the skin double as its Facette.dll; each run's boxes go to a file as stderr lines.
class ConverterAppProgram : public ConverterApp {
protected:
  // Every build output is linked into the program folder except QNVDCONV, any skin.ini in any
  // case, and libFacette.so. QNVDCONV is copied rather than linked, and the skin double takes
  // libFacette.so's name. Each case writes or removes its own sKIN.INI.
  void SetUp() override {
    ConverterApp::SetUp();
    folder = Root().DriveC("Program Files/QNVDRIVE");
    fs::create_directories(folder);
    for (const fs::directory_entry& entry : fs::directory_iterator(qnvtest::BinDir())) {
      std::string name = entry.path().filename().string();
      // The main program's default look is no part of this folder: each case makes its own; the
      // skin library is the double below.
      if (name != "QNVDCONV" && vcl::UpperCase(name) != "SKIN.INI" && name != "libFacette.so") {
        fs::create_symlink(entry.path(), folder + "/" + name);
      }
    }
    fs::copy_file(qnvtest::BinDir() + "/QNVDCONV", folder + "/QNVDCONV");
    fs::create_symlink(qnvtest::BinDir() + "/libSkinDouble.so", folder + "/libFacette.so");
    errors = Root().Scratch() + "/stderr.txt";
  }
  void TearDown() override {
    // A child still running after a failed check is killed and reaped, so no process outlives the
    // test.
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    ConverterApp::TearDown();
  }

  // argv points into path and args, which live until posix_spawn returns. QNV_MESSAGEBOX is set
  // only around the spawn so that only the child inherits it. stderr is opened truncated, so
  // errors holds just this run's boxes.
  void Start(std::vector<std::string> args) {
    std::string path = folder + "/QNVDCONV";
    std::vector<char*> argv{path.data()};
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ::setenv("QNV_MESSAGEBOX", "stderr", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    ASSERT_EQ(::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::unsetenv("QNV_MESSAGEBOX");
  }
  // The exit code once the child ended within the time, else -1.
  int ExitWithin(int ms) {
    int status = 0;
    // Polls with WNOHANG while pumping messages. On success child becomes -1, so TearDown kills
    // nothing. A child ended by a signal counts as -1.
    bool ended = PumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, ms);
    if (!ended) {
      return -1;
    }
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Keeps only lines whose text after the first two characters is the child's pid. With child
  // 1234, "1 1234" gives "1", while lines from the test process itself are skipped.
  std::string SkinLogOfChild() const {
    std::string calls;
    std::istringstream in(ReadText(skinLog));
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 2 && line.substr(2) == std::to_string(child)) {
        calls += line[0];
      }
    }
    return calls;
  }

  std::string folder;
  std::string errors;
  pid_t child = -1;
};

// Each start is checked for its skin calls: "1" when skinned, none with --noskin. A missing
// sKIN.INI writes a "FAil INI" line to stderr. Where the ini exists, a broadcast skin change adds
// "6". A posted WM_CLOSE must end the program with code 0 within 10 s.
TEST_F(ConverterAppProgram, StartsSkinnedFollowsSkinChangesAndEndsAtClose) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ini;
    const char* skin;
    bool failIni;
  } const kCases[] = {
      {"plain", {}, true, "1", false},
      {"--noskin", {"--noskin"}, true, "", false},
      {"a drive letter", {"E"}, true, "1", false},
      {"no sKIN.INI", {}, false, "1", true},
  };
  UINT skinChanged = RegisterWindowMessageA("QNVDR_GUI");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.ini) {
      WriteText(folder + "/sKIN.INI", "[Client]\nColor=15138553\n");
    } else {
      fs::remove(folder + "/sKIN.INI");
    }
    Start(c.args);
    HWND app = nullptr;
    HWND main = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
          app = FindWindowA("TApplication", "VCD转成MPEG4");
          main = FindWindowA("TfmVcd2Mpeg4", nullptr);
          return app != nullptr && main != nullptr;
        },
        20000));
    EXPECT_EQ(SkinLogOfChild(), c.skin);
    EXPECT_EQ(ReadText(errors).find(": FAil INI\n") != std::string::npos, c.failIni)
        << ReadText(errors);
    if (!c.failIni) {
      // SendNotifyMessageA to HWND_BROADCAST returns without waiting for the windows, so the log
      // is polled until the "6" appears.
      SendNotifyMessageA(HWND_BROADCAST, skinChanged, 0, 15138553);
      EXPECT_TRUE(PumpUntil([&] { return SkinLogOfChild() == std::string(c.skin) + "6"; }))
          << SkinLogOfChild();
    }
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitWithin(10000), 0);
    // The skin log is removed so that each case starts from an empty log.
    fs::remove(skinLog);
  }
}

} // namespace
