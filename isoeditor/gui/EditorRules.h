// The editor's decisions that need no window: what a command line asks for, which slot of the
// instance table a start takes, the temporary names beside a target, the folder suggested for
// an extraction and whether a drive has room for an image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace editor {

enum class StartKind {
  Visible, // no arguments
  Open,    // "-o" path (possibly empty or missing: the pane reports the failed load)
  Expand,  // "-e" path
  Collect, // "-d" or "-f" path
  Refused, // anything else: the instance ends without a window
};

struct StartRequest {
  StartKind kind = StartKind::Visible;
  std::string path;
};

// The arguments after the program's name, as the C runtime split them; the switch is compared
// exactly, letter case included.
StartRequest ParseCommandLine(const std::vector<std::string>& arguments);

constexpr int kSlots = 100;

// Instance modes of the table.
enum Mode : std::uint32_t {
  kModeVisible = 0,
  kModeExpanding = 1,
  kModeCollecting = 2,
  kModeMaking = 3,
};

// A slot is taken while its handle names a live frame of the editor and its mode is 0-3;
// anything else (a zero, a dead or foreign handle, garbage) is free.
struct SlotView {
  std::uint32_t hwnd = 0;
  std::uint32_t mode = 0;
};
using IsLiveFrame = std::function<bool(std::uint32_t hwnd)>;
[[nodiscard]] bool SlotTaken(const SlotView& slot, const IsLiveFrame& live);
// The first free slot, or -1.
int FreeSlot(const std::vector<SlotView>& slots, const IsLiveFrame& live);
// The taken slots in mode 2, in order.
std::vector<int> CollectorSlots(const std::vector<SlotView>& slots, const IsLiveFrame& live);

using Exists = std::function<bool(const std::string& path)>;
// target + ".iso" when free, else target + a hexadecimal number (0 to fffe) + ".iso"; "" when
// every name is taken.
std::string MakeTempTarget(const std::string& target, const Exists& exists);
// The image path itself when nothing of that name exists, else + 0, 1, 2 ... in hexadecimal.
std::string ExpandSuggestion(const std::string& imagePath, const Exists& exists);
// The folder an image extracts into from the Expand command: folder, "\", and the image's
// name without its folder and from its first "." on.
std::string ExpandFolderFor(const std::string& chosenFolder, const std::string& imagePath);
// The folder that holds a target file ("C:\a\b.iso" -> "C:\a\"; "\\srv\share\x.iso" ->
// "\\srv\share\"); the free space is asked of it.
std::string FolderOf(const std::string& path);
// An image fits when the drive has more free bytes than it needs.
[[nodiscard]] inline bool HasRoomFor(std::uint64_t freeBytes, std::uint64_t imageBytes) {
  return freeBytes > imageBytes;
}

} // namespace editor
