// The image library's load, save and search additions on 10,000 records over 5,000 40-sector ISO
// images and 5,000 one-block QNI images (hard links of one file each, so the images cost no
// disk), each against its bare counterpart in the same run:
//   LoadImageLibrary      against an IniDocument parse of the same 10,001 files read whole;
//   the same load with every image missing;
//   SaveImageLibrary      into an empty folder against writing the same bytes once with
//                         CreateFileA and WriteFile, and over the unchanged files it loaded;
//   10,000 AddFoundImageFile calls into the loaded library against the same into an empty one
//   (the found files bear the records' names, so every name is made unique);
//   FillDiscList of the main window (offscreen) with the 10,000 loaded records against the same
//   bare parse.
// Each benchmark is one run: the figures are of one load, one save, one search.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <windows.h>

#include "gui/ControlLibrary.h"
#include "gui/Mainwnd.h"
#include "gui/logic/LibraryAdd.h"
#include "gui/logic/LibraryDisk.h"
#include "gui/logic/LibraryFiles.h"
#include "gui/logic/LibraryLoad.h"
#include "gui/logic/LibrarySave.h"
#include "qnvwin32/Paths.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/TestRoot.h"
#include "tests/support/ImageFixtures.h"
#include "text/IniDocument.h"

namespace {

using namespace qnvmain;

constexpr int kRecords = 10000;
constexpr char kProgram[] = "C:\\QNV";
constexpr char kMissingProgram[] = "C:\\QNVMISSING";

std::string Host(const std::string& windowsPath) {
  return qnvwin32::ResolvePath(windowsPath).host;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD put = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
            put == bytes.size();
  return CloseHandle(file) && ok;
}

std::string ImagePath(const char* folder, int i) {
  char name[64];
  std::snprintf(name, sizeof name, "\\disc%05d.%s", i, i % 2 == 0 ? "iso" : "qni");
  return folder + std::string(name);
}

struct Library {
  qnvwin32::testing::TestRoot root;
  std::string listFolder = ListFolder(kProgram);
  std::string missingFolder = ListFolder(kMissingProgram);
  std::vector<std::string> listFiles; // the index and the record files
  std::vector<std::string> savedBytes;
  bool ready = false;

  Library() {
    for (const char* folder : {"C:\\QNV", "C:\\QNV\\qnvdrnet", "C:\\QNVMISSING",
                               "C:\\QNVMISSING\\qnvdrnet", "C:\\Images", "C:\\Found"}) {
      if (!CreateDirectoryA(folder, nullptr)) {
        return;
      }
    }
    fixtures::Bytes iso = fixtures::PlainIso(40);
    fixtures::QniImage qni;
    qni.sectorCount = 24;
    fixtures::Bytes qniBytes = fixtures::WriteQni(qni);
    std::string isoHost = Host("C:\\") + "/master.iso";
    std::string qniHost = Host("C:\\") + "/master.qni";
    if (!WriteWhole("C:\\master.iso", std::string(iso.begin(), iso.end())) ||
        !WriteWhole("C:\\master.qni", std::string(qniBytes.begin(), qniBytes.end()))) {
      return;
    }
    for (int i = 0; i < kRecords; ++i) {
      for (const char* folder : {"C:\\Images", "C:\\Found"}) {
        std::string link = Host(folder) + ImagePath("", i).replace(0, 1, "/");
        if (::link(i % 2 == 0 ? isoHost.c_str() : qniHost.c_str(), link.c_str()) != 0) {
          return;
        }
      }
    }
    // The list files as a save writes them, and a second list whose images are all missing.
    ImageLibrary library;
    ImageLibrary missing;
    for (int i = 0; i < kRecords; ++i) {
      std::string path = ImagePath("C:\\Images", i);
      ImageRecord* added = AddFoundImageFile(library, "C:\\Images\\", path.substr(10),
                                             {".ISO", ".QNI"}, Control(), Win32LibraryDisk());
      if (added == nullptr) {
        return;
      }
      auto gone = std::make_unique<ImageRecord>(*added);
      gone->path = ImagePath("C:\\Gone", i);
      missing.Add(std::move(gone));
    }
    LibrarySaver saver;
    if (saver.SaveImageLibrary(library, listFolder, Win32LibraryDisk()) != SaveResult::Saved ||
        saver.SaveImageLibrary(missing, missingFolder, Win32LibraryDisk()) != SaveResult::Saved) {
      return;
    }
    listFiles.push_back(listFolder + kIndexFileName);
    for (const auto& record : library.Records()) {
      listFiles.push_back(record->recordFile);
    }
    for (const std::string& file : listFiles) {
      std::optional<std::string> bytes = Win32LibraryDisk().ReadFile(file, kListFileReadLimit);
      if (!bytes) {
        return;
      }
      savedBytes.push_back(*bytes);
    }
    ready = true;
  }
};

Library& TheLibrary() {
  static Library library;
  return library;
}

#define NEED_LIBRARY(state)                                                                        \
  Library& lib = TheLibrary();                                                                     \
  if (!lib.ready) {                                                                                \
    (state).SkipWithError("the library could not be made");                                        \
    return;                                                                                        \
  }

void BareParseOfTheListFiles(benchmark::State& state) {
  NEED_LIBRARY(state);
  for (auto _ : state) {
    std::size_t sections = 0;
    for (const std::string& file : lib.listFiles) {
      std::optional<std::string> bytes = Win32LibraryDisk().ReadFile(file, kListFileReadLimit);
      sections += text::IniDocument::FromBytes(*bytes).SectionNames().size();
    }
    benchmark::DoNotOptimize(sections);
  }
}

void LoadImageLibraryOf(benchmark::State& state, bool imagesMissing) {
  NEED_LIBRARY(state);
  for (auto _ : state) {
    ImageLibrary loaded = LoadImageLibrary(imagesMissing ? lib.missingFolder : lib.listFolder,
                                           Win32LibraryDisk(), Control());
    if (loaded.Count() != kRecords) {
      state.SkipWithError("records missing");
      return;
    }
  }
}
void LoadImageLibraryWithItsImages(benchmark::State& state) {
  LoadImageLibraryOf(state, false);
}
void LoadImageLibraryWithTheImagesMissing(benchmark::State& state) {
  LoadImageLibraryOf(state, true);
}

void BareWriteOfTheSameBytes(benchmark::State& state) {
  NEED_LIBRARY(state);
  CreateDirectoryA("C:\\Bare", nullptr);
  for (auto _ : state) {
    for (std::size_t i = 0; i < lib.savedBytes.size(); ++i) {
      if (!WriteWhole("C:\\Bare\\" + std::to_string(i) + ".lst", lib.savedBytes[i])) {
        state.SkipWithError("write failed");
        return;
      }
    }
  }
}

// Into a folder of its own, as the bare writes go: every record file is new.
void SaveImageLibraryIntoAnEmptyFolder(benchmark::State& state) {
  NEED_LIBRARY(state);
  ImageLibrary loaded = LoadImageLibrary(lib.listFolder, Win32LibraryDisk(), Control());
  CreateDirectoryA("C:\\QNVNEW", nullptr);
  CreateDirectoryA("C:\\QNVNEW\\qnvdrnet", nullptr);
  LibrarySaver saver;
  for (auto _ : state) {
    if (saver.SaveImageLibrary(loaded, ListFolder("C:\\QNVNEW"), Win32LibraryDisk()) !=
        SaveResult::Saved) {
      state.SkipWithError("save failed");
      return;
    }
  }
}

// Over the files it was loaded from: every record file already holds its bytes.
void SaveImageLibraryUnchanged(benchmark::State& state) {
  NEED_LIBRARY(state);
  ImageLibrary loaded = LoadImageLibrary(lib.listFolder, Win32LibraryDisk(), Control());
  LibrarySaver saver;
  for (auto _ : state) {
    if (saver.SaveImageLibrary(loaded, lib.listFolder, Win32LibraryDisk()) != SaveResult::Saved) {
      state.SkipWithError("save failed");
      return;
    }
  }
}

void AddFoundImageFiles(benchmark::State& state, bool intoLoaded) {
  NEED_LIBRARY(state);
  for (auto _ : state) {
    state.PauseTiming();
    ImageLibrary library;
    if (intoLoaded) {
      library = LoadImageLibrary(lib.listFolder, Win32LibraryDisk(), Control());
    }
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) {
      std::string path = ImagePath("C:\\Found", i);
      if (AddFoundImageFile(library, "C:\\Found\\", path.substr(9), {".ISO", ".QNI"}, Control(),
                            Win32LibraryDisk()) == nullptr) {
        state.SkipWithError("not added");
        return;
      }
    }
  }
}
void AddFoundImageFileIntoAnEmptyLibrary(benchmark::State& state) {
  AddFoundImageFiles(state, false);
}
void AddFoundImageFileIntoTheLoadedLibrary(benchmark::State& state) {
  AddFoundImageFiles(state, true);
}

void FillDiscListOfTheLoadedRecords(benchmark::State& state) {
  NEED_LIBRARY(state);
  // The window loads the library from its program folder, as at a start.
  SetCurrentDirectoryA(kProgram);
  qnvmain::TfmQNVDR* form = nullptr;
  vcl::Application->CreateForm(form);
  form->Show();
  while (!form->Library.Ready()) {
    vcl::Application->ProcessMessages();
  }
  if (form->Library.Count() != kRecords) {
    state.SkipWithError("records missing");
    return;
  }
  for (auto _ : state) {
    form->FillDiscList();
  }
  if (form->listvVirtualCDs->Items->Count != kRecords) {
    state.SkipWithError("entries missing");
  }
}

BENCHMARK(BareParseOfTheListFiles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoadImageLibraryWithItsImages)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoadImageLibraryWithTheImagesMissing)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BareWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SaveImageLibraryIntoAnEmptyFolder)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(SaveImageLibraryUnchanged)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AddFoundImageFileIntoAnEmptyLibrary)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(AddFoundImageFileIntoTheLoadedLibrary)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FillDiscListOfTheLoadedRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // No driver here: the window's "no virtual drive" box goes to stderr, answered at once.
  qnvwin32::SetMessageBoxPresenter(nullptr);
  QApplication::setStyle("Windows");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
