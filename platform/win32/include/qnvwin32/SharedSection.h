// A program file's shared data section: the bytes every running process of the same program
// file on the same root sees at once, as Windows maps a section marked shared into each process
// of the image. The section starts zeroed when no process of the root maps it.
#pragma once

#include <cstddef>
#include <string>

namespace qnvwin32 {

// The section of that name of this process's program file (its real path) on the current root,
// bytes long; null when it cannot be mapped. It stays mapped until the process ends, so the same
// call answers the same pointer.
void* ProgramSharedSection(const std::string& name, std::size_t bytes);

} // namespace qnvwin32
