// The class library's costs against their bare counterparts in the same run: a profile write into
// a 2,000-key file (what each key of a library save costs) against writing the same bytes once
// with WriteFile.
#include <benchmark/benchmark.h>
#include <string>
#include <windows.h>

#include "testing/TestRoot.h"

namespace {

constexpr int kKeys = 2000;
constexpr const char* kFile = "C:\\bench.ini";

struct ProfileFile {
  qnvwin32::testing::TestRoot root;
  ProfileFile() {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "key" + std::to_string(i);
      std::string value = "C:\\images\\disc " + std::to_string(i) + ".qni";
      WritePrivateProfileStringA(i < kKeys / 2 ? "first" : "second", key.c_str(), value.c_str(),
                                 kFile);
    }
  }
};

ProfileFile& TheFile() {
  static ProfileFile file;
  return file;
}

void WritePrivateProfileString2000Keys(benchmark::State& state) {
  TheFile();
  int n = 0;
  for (auto _ : state) {
    std::string value = "C:\\images\\changed " + std::to_string(n++ % 10) + ".qni";
    if (!WritePrivateProfileStringA("second", "key1500", value.c_str(), kFile)) {
      state.SkipWithError("write failed");
      return;
    }
  }
}

void WriteFileSameBytes(benchmark::State& state) {
  TheFile();
  std::string bytes(65536, '\0');
  HANDLE in = CreateFileA(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD size = 0;
  ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &size, nullptr);
  CloseHandle(in);
  bytes.resize(size);
  for (auto _ : state) {
    HANDLE out = CreateFileA("C:\\copy.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(out, bytes.data(), size, &done, nullptr);
    CloseHandle(out);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(WritePrivateProfileString2000Keys);
BENCHMARK(WriteFileSameBytes);
BENCHMARK_MAIN();
