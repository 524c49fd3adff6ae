// The root's name space of kernel objects: one name names one object of one kind, whichever
// process made it, so a mutex and an event never share a name (Windows fails the second with
// ERROR_INVALID_HANDLE). An object is a file in the root's "objects" folder, named after the
// object; every process with a handle to it holds a shared flock on its own descriptor, so the
// object exists exactly while some handle does, and a process that dies drops its part with
// its descriptors. Creating and opening run under one lock of the folder, so two processes that
// create the same name at once see one of them make it and the other find it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Internal.h"

namespace qnvwin32 {

enum class NamedKind : char { Mutex = 'M', Event = 'E' };

// The file's first bytes: its kind, then what the kind keeps there (a mutex: byte 1).
constexpr off_t kNamedKindOffset = 0;

struct NamedObjectFile {
  UniqueFd fd;
  bool created = false; // false: it existed before
};

// Opens the object of this name and kind, making it when `create` and nobody has it. Fails with
// the thread's error set: ERROR_FILE_NOT_FOUND (no such object, not created), ERROR_INVALID_HANDLE
// (the name is another kind's), ERROR_FILENAME_EXCED_RANGE (longer than MAX_PATH).
// `made` runs on the descriptor of an object just made, still under the folder's lock, so that
// no other process sees the object before it holds what its creator gave it (false fails).
std::optional<NamedObjectFile> OpenNamedObject(std::string_view name, NamedKind kind, bool create,
                                               const std::function<bool(int fd)>& made = {});

// Closes a descriptor of an object; the last one of the root removes its file.
void CloseNamedObject(std::string_view name, UniqueFd fd);

} // namespace qnvwin32
