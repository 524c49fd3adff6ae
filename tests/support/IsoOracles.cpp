/*
 * Runs four outside ISO readers on one image and collects every complaint in an OracleReport
 * instead of stopping at the first one. xorriso, bsdtar and 7z each list the image and extract it
 * into their own folder below workDir. isoinfo prints the volume descriptors, the directory
 * listings and the path tables. The helpers Expect, ExpectNoWarning and Diff each turn a failing
 * exit status, stderr text, a warning word or a tree difference into one problem line. The
 * extracted trees are compared last, so every extraction has to finish before the diffs run.
 */
#include "tests/support/IsoOracles.h"

#include <filesystem>

#include "tests/support/RunTool.h"

namespace qnvtest {

namespace {

// A nonzero exit becomes one problem that carries the tool's stderr. Only when quietStderr is set
// does stderr text on a successful run also count as a problem.
void Expect(OracleReport& report, const std::string& what, const ToolResult& r, bool quietStderr) {
  if (r.exitCode != 0) {
    report.problems.push_back(what + ": exit " + std::to_string(r.exitCode) + ": " + r.err);
  } else if (quietStderr && !r.err.empty()) {
    report.problems.push_back(what + ": stderr: " + r.err);
  }
}

void ExpectNoWarning(OracleReport& report, const std::string& what, const ToolResult& r) {
  Expect(report, what, r, false);
  // Scans stdout and stderr separately and adds one problem for each stream that contains WARNING,
  // Warnings: or ERROR, even when the exit status was 0.
  for (const std::string* text : {&r.out, &r.err}) {
    if (text->find("WARNING") != std::string::npos ||
        text->find("Warnings:") != std::string::npos || text->find("ERROR") != std::string::npos) {
      report.problems.push_back(what + ": " + *text);
    }
  }
}

void Diff(OracleReport& report, const std::string& a, const std::string& b) {
  ToolResult r = RunTool({"diff", "-r", a, b});
  // diff -r exits nonzero both when the trees differ and when it cannot run. Either case is
  // reported with the tool's whole output.
  if (r.exitCode != 0) {
    report.problems.push_back("diff -r " + a + " " + b + ": " + r.out + r.err);
  }
}

} // namespace

OracleReport CheckIsoWithOracles(const std::string& image, const std::string& workDir,
                                 std::uint64_t expectedSectors, const std::string& expectedTree) {
  namespace fs = std::filesystem;
  OracleReport report;
  std::string xorrisoDir = workDir + "/xorriso";
  std::string bsdtarDir = workDir + "/bsdtar";
  std::string sevenZipDir = workDir + "/7z";
  // Errors from directory creation are written to ec and are not checked.
  std::error_code ec;
  fs::create_directories(workDir, ec);
  // bsdtar -C changes into its target folder, so that folder must exist before extraction.
  fs::create_directories(bsdtarDir, ec);

  // With -return_with WARNING 32, xorriso exits with 32 on a warning or anything worse, so Expect
  // catches warnings through the exit code.
  ToolResult r = RunTool({"xorriso", "-return_with", "WARNING", "32", "-indev", image, "-find", "/",
                          "-exec", "lsdl", "--"});
  Expect(report, "xorriso -find", r, false);
  report.xorrisoListing = r.out;
  r = RunTool({"xorriso", "-return_with", "WARNING", "32", "-osirrox", "on", "-indev", image,
               "-extract", "/", xorrisoDir});
  Expect(report, "xorriso -extract", r, false);
  // xorriso leaves folders of an image without Rock Ridge read-only.
  RunTool({"chmod", "-R", "u+rwX", xorrisoDir});

  r = RunTool({"bsdtar", "-tvf", image});
  Expect(report, "bsdtar -tvf", r, true);
  report.bsdtarListing = r.out;
  r = RunTool({"bsdtar", "-xf", image, "-C", bsdtarDir});
  Expect(report, "bsdtar -xf", r, true);
  RunTool({"chmod", "-R", "u+rwX", bsdtarDir});

  r = RunTool({"7z", "l", "-slt", image});
  ExpectNoWarning(report, "7z l", r);
  report.sevenZipListing = r.out;
  r = RunTool({"7z", "x", "-y", "-o" + sevenZipDir, image});
  ExpectNoWarning(report, "7z x", r);
  // Makes sure the folder exists even when 7z extracted nothing, so chmod and the diffs still find
  // a tree.
  fs::create_directories(sevenZipDir, ec);
  RunTool({"chmod", "-R", "u+rwX", sevenZipDir});

  r = RunTool({"isoinfo", "-d", "-i", image});
  Expect(report, "isoinfo -d", r, true);
  report.isoinfoDescriptors = r.out;
  // The trailing newline keeps an expected size of 12 from matching a reported 123.
  if (expectedSectors != 0 && r.out.find("Volume size is: " + std::to_string(expectedSectors) +
                                         "\n") == std::string::npos) {
    report.problems.push_back("isoinfo -d: volume size: " + r.out);
  }
  if (r.out.find("Logical block size is: 2048") == std::string::npos ||
      r.out.find("Joliet with UCS level 3 found") == std::string::npos) {
    report.problems.push_back("isoinfo -d: " + r.out);
  }
  // The plain -l listing is checked only for its exit status and stderr. Its output is not stored,
  // so its out pointer is null.
  struct Listing {
    std::vector<std::string> args;
    std::string* out;
  } const listings[] = {{{"-l"}, nullptr},
                        {{"-J", "-l"}, &report.isoinfoJolietListing},
                        {{"-p"}, &report.isoinfoPaths},
                        {{"-J", "-p"}, &report.isoinfoJolietPaths}};
  for (const Listing& l : listings) {
    std::vector<std::string> argv{"isoinfo"};
    argv.insert(argv.end(), l.args.begin(), l.args.end());
    argv.insert(argv.end(), {"-i", image});
    r = RunTool(argv);
    std::string what = "isoinfo";
    for (const std::string& a : l.args) {
      what += " " + a;
    }
    Expect(report, what, r, true);
    if (l.out != nullptr) {
      *l.out = r.out;
    }
  }

  // Both comparisons start from the xorriso tree, so a file missing from either of the other trees
  // shows up as a difference.
  Diff(report, xorrisoDir, bsdtarDir);
  Diff(report, xorrisoDir, sevenZipDir);
  // An empty expectedTree skips the comparison against a known folder.
  if (!expectedTree.empty()) {
    Diff(report, expectedTree, xorrisoDir);
  }
  return report;
}

} // namespace qnvtest
