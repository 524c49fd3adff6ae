// A program's command line for tests that make its form in their own process.
#pragma once

#include <string>

namespace qnvwin32::testing {

// GetCommandLineA (and so the class library's parameters) answers this line afterwards.
void SetCommandLine(const std::string& line);

} // namespace qnvwin32::testing
