// Raw 2352-byte copies of a plain ISO image, as a CD image tool writes a data track: Mode 1, or
// Mode 2 Form 1 with its subheader. EDC and ECC stay zero; no reader of the suite checks them.
#pragma once

#include <cstdint>
#include <string>

namespace qnvtest {

// Reads the 2048-byte sectors of cookedPath and writes them raw to rawPath behind header bytes
// of headerSize (0xAB). False when a file cannot be read or written.
bool RawFromCooked(const std::string& cookedPath, const std::string& rawPath, std::uint8_t mode,
                   std::size_t headerSize = 0);

} // namespace qnvtest
