// Runs an independent tool (xorriso, isoinfo, 7z, bsdtar ...) and collects what it said.
#pragma once

#include <string>
#include <vector>

namespace qnvtest {

struct ToolResult {
  int exitCode = -1; // -1 when the tool could not be started or did not exit normally
  std::string out;
  std::string err;
};

// argv[0] is looked up on PATH. The tool runs with LC_ALL=C.UTF-8, so names print as UTF-8.
ToolResult RunTool(const std::vector<std::string>& argv);

} // namespace qnvtest
