// The independent tools' view of an ISO image: xorriso, bsdtar and 7z list and extract it,
// isoinfo reads its descriptors and path tables. Every complaint of a tool becomes one problem
// line, so a test shows all of them at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qnvtest {

struct OracleReport {
  std::vector<std::string> problems;
  std::string xorrisoListing;       // -find / -exec lsdl
  std::string bsdtarListing;        // -tvf
  std::string sevenZipListing;      // l -slt
  std::string isoinfoDescriptors;   // -d
  std::string isoinfoPaths;         // -p
  std::string isoinfoJolietPaths;   // -J -p
  std::string isoinfoJolietListing; // -J -l
};

// Checks image with every tool and extracts it into workDir/xorriso, workDir/bsdtar and
// workDir/7z, which must agree with each other and, when expectedTree is given, with it.
// expectedSectors is the volume size isoinfo must report (0: not checked).
OracleReport CheckIsoWithOracles(const std::string& image, const std::string& workDir,
                                 std::uint64_t expectedSectors,
                                 const std::string& expectedTree = "");

} // namespace qnvtest
