// Registry hives of the root.
#include "Internal.h"

namespace qnvwin32 {

bool SeedRegistry(const std::string& /*root*/) { return true; }

} // namespace qnvwin32
