// How the parameters of a window message cross to another process. Windows copies the system
// messages whose pointers it knows into the receiver and what the receiver writes back into the
// sender; it refuses the other pointer messages below WM_USER, and passes everything else as the
// numbers it is. One table holds every message that is not a plain number, with its kind: a
// message the window layer comes to handle with a pointer is one row there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace qnvwin32 {

enum class Marshal : std::uint8_t {
  Number,       // no pointer: passed as it is
  String,       // lParam: a NUL-terminated string the receiver reads
  TextBuffer,   // lParam: wParam bytes the receiver fills with a text and its NUL
  LineBuffer,   // lParam: a buffer whose first WORD is its size, filled without a NUL
  ItemText,     // lParam: as many bytes as CB_GETLBTEXTLEN says, and a NUL
  Selection,    // wParam and lParam: DWORDs the receiver fills, either of them NULL
  CopyData,     // lParam: a COPYDATASTRUCT and its block
  DeviceRecord, // lParam: a DEV_BROADCAST record, copied for every other thread
  Refused,      // lParam: a record no other process may be handed
};

Marshal MarshalOf(UINT message);

// The largest block a message carries by copy: a WM_COPYDATA block is its header and at most
// kMaxCopyData bytes; texts, buffers and device records are held to the same bound.
constexpr std::size_t kMaxCopyData = 64 * 1024;
constexpr std::size_t kCopyDataHeader = 12; // dwData (8), cbData (4)
constexpr std::size_t kMaxData = kMaxCopyData + kCopyDataHeader;

// What goes with a message to another thread: the bytes, and wParam as the receiver is told it.
// error is set when the message may not go at all.
struct Outgoing {
  DWORD error = ERROR_SUCCESS;
  WPARAM wParam = 0;
  std::string data;
};

// A send to a window of another process (otherProcess) or of another thread of this one.
[[nodiscard]] Outgoing PackSend(UINT message, WPARAM wParam, LPARAM lParam, bool otherProcess);
// A post, or a notification, which returns before the receiver reads anything: only numbers and
// device records, which the receiver gets its own copy of, may go.
[[nodiscard]] Outgoing PackPost(UINT message, WPARAM wParam, LPARAM lParam);

// Writes what the receiver of a send to another process sent back into the sender's buffers,
// never more than they hold, and bounds the answer to what was written; false when a buffer
// cannot be written.
bool UnpackReply(UINT message, WPARAM wParam, LPARAM lParam, std::string_view reply,
                 LRESULT* result);

using DeliverFn = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

// Runs a message sent from another process through deliver with the receiver's own copies of
// what it points at; lParam is the sender's value, of which only whether it is NULL counts. The
// answer; *reply is what goes back to the sender's buffers.
LRESULT RunMarshalled(UINT message, WPARAM wParam, LPARAM lParam, std::string_view data,
                      const DeliverFn& deliver, std::string* reply);

// The receiver's own copy of a device record as it arrived, followed by zero bytes so that a
// handler reading the largest record's fields stays inside it; empty for a record that is no
// record (its size field not its length, or shorter than a DEV_BROADCAST_HDR).
std::vector<char> ReceivedDeviceRecord(std::string_view data);

} // namespace qnvwin32
