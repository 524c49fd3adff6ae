// Wide strings of the Win32 and COM calls (paths, names, captions) as the UTF-8 the rest of the
// suite works in.
#pragma once

#include <string>

#include "windef.h"

namespace qnvwin32 {

// A NUL-terminated wide string as UTF-8; null or empty gives "".
std::string Utf8FromWide(LPCWSTR text);

} // namespace qnvwin32
