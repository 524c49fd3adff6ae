// What the kernel host hands the NT kernel stand-in: kernel file names mapped to the root's host
// files, with the names the driver opens for every request kept while they stay true.
#include "HostAdapters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "testing/TestRoot.h"
#include "tests/support/KernelFiles.h"

namespace {

using qnvwin32::testing::TestRoot;

// Writes the text as the file's whole content, truncating any earlier one, so each read back
// returns exactly what was last written.
void Write(const std::string& path, const char* text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every case opens the same kernel name twice, before and after its change; only the second read's
// data differs between cases.
TEST(RootPathMap, AKernelNameMapsAsTheRootMapsItNowWhenOpenedAgain) {
  struct Case {
    const char* name;
    const char* ntName; // on Y:, the folder "one" of the scratch folder
    std::function<void(const TestRoot& root)> change;
    const char* data;
  } const kCases[] = {
      {"unchanged", R"(\??\Y:\disc.iso)", [](const TestRoot&) {}, "one"},
      {"the letter moved to another folder", R"(\??\Y:\disc.iso)",
       [](const TestRoot& root) {
         // Rewrites the saved machine so that drive Y points at the folder "two", which the next
         // open is expected to follow.
         qnvwin32::MachineConfig machine = qnvwin32::Machine();
         for (qnvwin32::DriveEntry& drive : machine.drives) {
           if (drive.letter == 'Y') {
             drive.target = root.Scratch() + "/two";
           }
         }
         ASSERT_TRUE(qnvwin32::SaveMachine(machine));
       },
       "two"},
      {"the file gone, another spelling there", R"(\??\Y:\disc.iso)",
       [](const TestRoot& root) {
         // With the exact spelling removed, the expected "upper" shows the name is matched by
         // case-folding against what the folder holds now.
         std::filesystem::remove(root.Scratch() + "/one/disc.iso");
         Write(root.Scratch() + "/one/DISC.ISO", "upper");
       },
       "upper"},
      {"found by its folded name, then the name as written made", R"(\??\Y:\Disc.iso)",
       [](const TestRoot& root) { Write(root.Scratch() + "/one/Disc.iso", "as written"); },
       "as written"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRoot root;
    // Each folder's disc.iso holds its own folder's name, so the data read tells which folder the
    // kernel name reached.
    for (const char* folder : {"one", "two"}) {
      std::filesystem::create_directories(root.Scratch() + "/" + folder);
      Write(root.Scratch() + "/" + folder + "/disc.iso", folder);
    }
    root.AddDrive({'Y', qnvwin32::DriveKind::HostFolder, root.Scratch() + "/one"});
    nt::Kernel kernel;
    kernel.SetPathMap(std::make_shared<qnvkernel::RootPathMap>());
    // For "Disc.iso" only the lower-case file exists yet, so this read also returns "one".
    kerneltest::KernelRead before = kerneltest::ReadKernelFile(c.ntName);
    EXPECT_EQ(before.status, STATUS_SUCCESS);
    EXPECT_EQ(before.data, "one");
    c.change(root);
    kerneltest::KernelRead after = kerneltest::ReadKernelFile(c.ntName);
    EXPECT_EQ(after.status, STATUS_SUCCESS);
    EXPECT_EQ(after.data, c.data);
  }
}

} // namespace
