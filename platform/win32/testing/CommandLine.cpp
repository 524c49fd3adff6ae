/*
 * Hands the test's command line to ReplaceCommandLine from the process library.
 */
#include "testing/CommandLine.h"

#include "qnvwin32/Process.h"

namespace qnvwin32::testing {

void SetCommandLine(const std::string& line) {
  ReplaceCommandLine(line);
}

} // namespace qnvwin32::testing
