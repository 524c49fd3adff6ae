// zlib's allocation callbacks for the engine: its state and window come from the host, as all of
// the engine's memory does (the drivers' pool; freed at unload at the latest).
#pragma once

#include <cstddef>
#include <zlib.h>

#include "engine/EngineHost.h"

namespace engine {

// opaque is the EngineHost.
inline voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size) {
  return static_cast<EngineHost*>(opaque)->Alloc(std::size_t{items} * size);
}

inline void ZlibFree(voidpf opaque, voidpf address) {
  static_cast<EngineHost*>(opaque)->Free(address);
}

} // namespace engine
