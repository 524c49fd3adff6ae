// The kernel host under load: 16 programs reading four drives whole, device and file, while a
// 17th changes the discs of two of them and an 18th opens and closes the control device as fast
// as it can; then 500 handles of one program at once. Figures (requests per second, the p99 of
// a 64 KiB read with and without the load, the host's threads, descriptors and memory before,
// at the peak and after) go to the test's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "records/DriveProtocol.h"
#include "qnvwin32/Paths.h"
#include "testing/TestRoot.h"
#include "tests/platform/kernel/KernelHostRunner.h"
#include "tests/platform/win32/Spawn.h"
#include "windows.h"

namespace {

using Clock = std::chrono::steady_clock;
using kerneltest::Figures;
using kerneltest::KernelHost;
using kerneltest::ProcessFigures;
using qnvwin32::testing::TestRoot;

constexpr int kLoadSeconds = 15;
constexpr int kReaders = 16;

struct Disc {
  std::string iso;
  std::string data; // its SUB\DATA.BIN on the host
};

// A disc of one file of 1 MiB whose bytes depend on factor, made by xorriso.
Disc MakeDisc(const TestRoot& root, const std::string& name, int factor) {
  std::string tree = root.Scratch() + "/tree-" + name;
  std::filesystem::create_directories(tree + "/SUB");
  Disc disc{root.Scratch() + "/" + name + ".iso", tree + "/SUB/DATA.BIN"};
  {
    std::ofstream out(disc.data, std::ios::binary);
    for (int i = 0; i < (1 << 20); ++i) {
      out.put(static_cast<char>((i * factor) ^ (i >> 11)));
    }
  }
  std::string command = "xorriso -as mkisofs -quiet -V " + name + " -o '" + disc.iso + "' '" +
                        tree + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return disc;
}

HANDLE OpenDevice(const std::string& name) {
  return CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

void Insert(char letter, const std::string& iso) {
  HANDLE drive = OpenDevice(std::string(1, letter) + ":");
  ASSERT_NE(drive, INVALID_HANDLE_VALUE) << GetLastError();
  MountRecord record = kerneltest::PlainRecord(letter, qnvwin32::WindowsPathFromHost(iso));
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_VCD_INSERT_IMAGE, &record, sizeof record, nullptr, 0,
                              &returned, nullptr))
      << GetLastError();
  CloseHandle(drive);
}

double P99Ms(std::vector<long long> ns) {
  if (ns.empty()) {
    return 0;
  }
  std::sort(ns.begin(), ns.end());
  return static_cast<double>(ns[(ns.size() - 1) * 99 / 100]) / 1e6;
}

// 64 KiB reads of D: from this process, with nothing else running.
std::vector<long long> QuietLatencies() {
  HANDLE drive = OpenDevice("D:");
  EXPECT_NE(drive, INVALID_HANDLE_VALUE);
  std::vector<char> chunk(64 << 10);
  std::vector<long long> ns;
  for (int i = 0; i < 300; ++i) {
    SetFilePointer(drive, static_cast<LONG>((i % 16) * chunk.size()), nullptr, FILE_BEGIN);
    DWORD got = 0;
    auto start = Clock::now();
    EXPECT_TRUE(ReadFile(drive, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr));
    if (i >= 20) { // past the first reads, which open and park the image
      ns.push_back(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
  }
  CloseHandle(drive);
  return ns;
}

struct Report {
  std::size_t requests = 0;
  std::size_t changes = 0;
  std::vector<long long> latencies;
};

Report ReadReport(const std::string& path) {
  Report r;
  std::ifstream in(path);
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "requests") {
      r.requests += static_cast<std::size_t>(value);
    } else if (key == "changes") {
      r.changes += static_cast<std::size_t>(value);
    } else if (key == "latency") {
      r.latencies.push_back(value);
    }
  }
  return r;
}

std::string Describe(const ProcessFigures& f) {
  return std::to_string(f.threads) + " threads, " + std::to_string(f.descriptors) +
         " descriptors, " + std::to_string(f.residentKiB / 1024) + " MiB resident";
}

// The host after its clients went: its connection threads end on their own, a moment later.
ProcessFigures Settled(pid_t host, const ProcessFigures& before) {
  ProcessFigures now = Figures(host);
  for (auto until = Clock::now() + std::chrono::seconds(10);
       Clock::now() < until && now.threads > before.threads;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // nothing to wait on in /proc
    now = Figures(host);
  }
  return now;
}

TEST(KernelHostLoad, SixteenReadersAChangerAndAnOpenerGetTheirDiscsWhole) {
  TestRoot root;
  kerneltest::DriverInstall install;
  install.count = 4;
  install.symbol = "DEFG";
  kerneltest::InstallDriver(install);
  Disc d = MakeDisc(root, "DDISC", 131);
  Disc e = MakeDisc(root, "EDISC", 137);
  Disc f1 = MakeDisc(root, "F1DISC", 139);
  Disc f2 = MakeDisc(root, "F2DISC", 149);
  Disc g1 = MakeDisc(root, "G1DISC", 151);
  Disc g2 = MakeDisc(root, "G2DISC", 157);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  Insert('D', d.iso);
  Insert('E', e.iso);
  Insert('F', f1.iso);
  Insert('G', g1.iso);
  std::vector<long long> quiet = QuietLatencies();
  ProcessFigures before = Settled(host.Pid(), Figures(host.Pid()));

  auto spec = [](char letter, const Disc& a) {
    return std::string(1, letter) + ":" + a.iso + ":" + a.data;
  };
  std::vector<std::string> drives = {spec('D', d), spec('E', e),
                                     spec('F', f1) + ":" + f2.iso + ":" + f2.data,
                                     spec('G', g1) + ":" + g2.iso + ":" + g2.data};
  std::string seconds = std::to_string(kLoadSeconds);
  std::vector<std::pair<pid_t, std::string>> clients;
  auto start = Clock::now();
  for (int i = 0; i < kReaders; ++i) {
    std::string out = root.Scratch() + "/reader" + std::to_string(i);
    std::vector<std::string> args = {"reader", seconds, out};
    // Each begins at another drive, so that all four are read at once.
    for (std::size_t k = 0; k < drives.size(); ++k) {
      args.push_back(drives[(i + k) % drives.size()]);
    }
    clients.emplace_back(qnvwin32::testing::StartHelper("LoadClient", args), out);
  }
  std::string changes = root.Scratch() + "/changer";
  clients.emplace_back(qnvwin32::testing::StartHelper("LoadClient", {"changer", seconds, changes,
                                                                     "F:" + f1.iso + ":" + f2.iso,
                                                                     "G:" + g1.iso + ":" + g2.iso}),
                       changes);
  std::string opens = root.Scratch() + "/opener";
  clients.emplace_back(qnvwin32::testing::StartHelper("LoadClient", {"opener", seconds, opens}),
                       opens);
  ProcessFigures peak = before;
  while (Clock::now() - start < std::chrono::seconds(kLoadSeconds)) {
    ProcessFigures now = Figures(host.Pid());
    peak.threads = std::max(peak.threads, now.threads);
    peak.descriptors = std::max(peak.descriptors, now.descriptors);
    peak.residentKiB = std::max(peak.residentKiB, now.residentKiB);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a sample every 200 ms
  }
  Report total;
  std::vector<long long> loaded;
  for (auto& [pid, out] : clients) {
    ASSERT_GT(pid, 0);
    EXPECT_EQ(qnvwin32::testing::WaitHelper(pid), 0) << out << "\n" << host.Log();
    Report r = ReadReport(out);
    total.requests += r.requests;
    total.changes += r.changes;
    loaded.insert(loaded.end(), r.latencies.begin(), r.latencies.end());
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  ProcessFigures after = Settled(host.Pid(), before);

  std::cout << "requests served: " << total.requests << " in " << elapsed << " s, "
            << static_cast<double>(total.requests) / elapsed << " per second\n"
            << "media changes seen by readers or made: " << total.changes << "\n"
            << "p99 of a 64 KiB read: " << P99Ms(quiet) << " ms quiet, " << P99Ms(loaded)
            << " ms under load (" << loaded.size() << " reads)\n"
            << "host before: " << Describe(before) << "\nhost at peak: " << Describe(peak)
            << "\nhost after: " << Describe(after) << "\n";
  EXPECT_GT(total.requests, 0u);
  EXPECT_FALSE(loaded.empty());
  // Back within a small margin: the connection threads ended, the image files the kernel keeps
  // open for a moment are closed or few, and the buffers went back (the allocator may keep some).
  EXPECT_LE(after.threads, before.threads + 1);
  EXPECT_LE(after.descriptors, before.descriptors + 8);
  EXPECT_LE(after.residentKiB, before.residentKiB + 64 * 1024);
  std::string log = host.Log();
  for (const char* bad : {"error", "refused", "stopped", "took no part", "failed"}) {
    EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
  }
}

TEST(KernelHostLoad, FiveHundredHandlesOfOneProgramAtOnce) {
  constexpr int kHandles = 500;
  TestRoot root;
  kerneltest::InstallDriver();
  Disc d = MakeDisc(root, "DDISC", 131);
  KernelHost host(root.Path());
  ASSERT_TRUE(host.Ready()) << host.Log();
  Insert('D', d.iso);
  std::ifstream image(d.iso, std::ios::binary);
  std::vector<char> expected(2048);
  image.seekg(16 * 2048);
  image.read(expected.data(), 2048);
  ProcessFigures before = Settled(host.Pid(), Figures(host.Pid()));
  std::vector<HANDLE> handles;
  for (int i = 0; i < kHandles; ++i) {
    handles.push_back(OpenDevice(i % 2 == 0 ? "D:" : "QNVDRIVE"));
    ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE) << i << ": " << GetLastError();
  }
  ProcessFigures open = Figures(host.Pid());
  for (int i = 0; i < kHandles; i += 2) {
    std::vector<char> sector(2048);
    DWORD got = 0;
    SetFilePointer(handles[i], 16 * 2048, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(handles[i], sector.data(), 2048, &got, nullptr)) << GetLastError();
    EXPECT_TRUE(sector == expected) << i;
  }
  for (HANDLE h : handles) {
    EXPECT_TRUE(CloseHandle(h));
  }
  ProcessFigures after = Settled(host.Pid(), before);
  std::cout << "host before: " << Describe(before) << "\nwith " << kHandles
            << " handles: " << Describe(open) << "\nafter: " << Describe(after) << "\n";
  EXPECT_GE(open.threads, kHandles); // one thread serves each connection
  EXPECT_LE(after.threads, before.threads + 1);
}

} // namespace
