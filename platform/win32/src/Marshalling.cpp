#include "Marshalling.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/uio.h>
#include <unistd.h>

#include "dbt.h"

namespace qnvwin32 {

namespace {

struct MessageKind {
  UINT message;
  Marshal marshal;
};

// Every message below WM_USER whose parameters are more than numbers. WM_GETTEXTLENGTH is here
// to say that it carries none, though the text messages around it do.
constexpr MessageKind kMessageKinds[] = {
    {WM_CREATE, Marshal::Refused},           {WM_SETTEXT, Marshal::String},
    {WM_GETTEXT, Marshal::TextBuffer},       {WM_GETTEXTLENGTH, Marshal::Number},
    {WM_WINDOWPOSCHANGED, Marshal::Refused}, {WM_COPYDATA, Marshal::CopyData},
    {WM_NOTIFY, Marshal::Refused},           {WM_NCCREATE, Marshal::Refused},
    {WM_GETDLGCODE, Marshal::Refused}, // lParam: the MSG being asked about, or NULL
    {WM_STYLECHANGING, Marshal::Refused},    {WM_STYLECHANGED, Marshal::Refused},
    {EM_GETSEL, Marshal::Selection},         {EM_REPLACESEL, Marshal::String},
    {EM_GETLINE, Marshal::LineBuffer},       {CB_ADDSTRING, Marshal::String},
    {CB_GETLBTEXT, Marshal::ItemText},       {CB_INSERTSTRING, Marshal::String},
    {CB_FINDSTRING, Marshal::String},        {CB_SELECTSTRING, Marshal::String},
    {CB_FINDSTRINGEXACT, Marshal::String},   {WM_DEVICECHANGE, Marshal::DeviceRecord},
    {WM_GETMINMAXINFO, Marshal::Refused},    {WM_DRAWITEM, Marshal::Refused},
};

// Reads and writes of the sender's own buffers go through the kernel, so that a bad pointer
// fails the send, as Windows' probe of the buffer fails it, instead of ending the sender.
bool CopyOwnMemory(void* to, const void* from, std::size_t size, bool write) {
  if (size == 0) {
    return true;
  }
  iovec local{write ? const_cast<void*>(from) : to, size};
  iovec remote{write ? to : const_cast<void*>(from), size};
  ssize_t n = write ? ::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0)
                    : ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  if (n < 0 && (errno == ENOSYS || errno == EPERM)) {
    // Where the kernel refuses the calls the buffer is trusted, as it is within the process.
    std::memcpy(to, from, size);
    return true;
  }
  return n == static_cast<ssize_t>(size);
}

bool ReadOwn(const void* from, void* to, std::size_t size) {
  return CopyOwnMemory(to, from, size, false);
}

bool WriteOwn(void* to, const void* from, std::size_t size) {
  return CopyOwnMemory(to, from, size, true);
}

// A string of the sender's, read a page at a time up to its NUL; nullopt when it cannot be read
// or runs past kMaxData.
std::optional<std::string> ReadOwnString(LPARAM lParam) {
  constexpr std::uintptr_t kPage = 4096;
  std::string text;
  auto at = static_cast<std::uintptr_t>(lParam);
  while (text.size() < kMaxData) {
    std::size_t chunk = std::min<std::size_t>(kPage - at % kPage, kMaxData - text.size());
    char part[kPage];
    if (!ReadOwn(reinterpret_cast<const void*>(at), part, chunk)) {
      return std::nullopt;
    }
    if (const void* nul = std::memchr(part, '\0', chunk)) {
      text.append(part, static_cast<const char*>(nul) - part);
      return text;
    }
    text.append(part, chunk);
    at += chunk;
  }
  return std::nullopt;
}

// A device record behind lParam, copied by its size field; empty when there is none.
std::string DeviceChangeRecord(LPARAM lParam) {
  DWORD size = 0;
  if (lParam == 0 || !ReadOwn(reinterpret_cast<const void*>(lParam), &size, sizeof size) ||
      size < sizeof(DEV_BROADCAST_HDR) || size > kMaxData) {
    return {};
  }
  std::string record(size, '\0');
  if (!ReadOwn(reinterpret_cast<const void*>(lParam), record.data(), size)) {
    return {};
  }
  return record;
}

// A WM_COPYDATA block as it travels: dwData, cbData, then the bytes.
bool CopyDataRecord(LPARAM lParam, std::string* record) {
  COPYDATASTRUCT copy{};
  if (lParam == 0 || !ReadOwn(reinterpret_cast<const void*>(lParam), &copy, sizeof copy) ||
      copy.cbData > kMaxCopyData || (copy.cbData != 0 && copy.lpData == nullptr)) {
    return false;
  }
  std::uint64_t dwData = copy.dwData;
  std::uint32_t cbData = copy.cbData;
  record->assign(kCopyDataHeader + cbData, '\0');
  std::memcpy(record->data(), &dwData, 8);
  std::memcpy(record->data() + 8, &cbData, 4);
  return ReadOwn(copy.lpData, record->data() + kCopyDataHeader, cbData);
}

// The receiver's COPYDATASTRUCT over its own copy of the bytes; false for a malformed block.
bool CopyDataFromRecord(std::string& record, COPYDATASTRUCT* copy) {
  if (record.size() < kCopyDataHeader) {
    return false;
  }
  std::uint64_t dwData = 0;
  std::uint32_t cbData = 0;
  std::memcpy(&dwData, record.data(), 8);
  std::memcpy(&cbData, record.data() + 8, 4);
  if (cbData != record.size() - kCopyDataHeader) {
    return false;
  }
  copy->dwData = static_cast<ULONG_PTR>(dwData);
  copy->cbData = cbData;
  copy->lpData = cbData != 0 ? record.data() + kCopyDataHeader : nullptr;
  return true;
}

// What a filled text buffer sends back: the text and its NUL, within the buffer.
std::string TextOfBuffer(const std::vector<char>& buffer, std::size_t size) {
  std::size_t n = ::strnlen(buffer.data(), size);
  return std::string(buffer.data(), std::min(n + 1, size));
}

} // namespace

Marshal MarshalOf(UINT message) {
  for (const MessageKind& k : kMessageKinds) {
    if (k.message == message) {
      return k.marshal;
    }
  }
  return Marshal::Number;
}

Outgoing PackSend(UINT message, WPARAM wParam, LPARAM lParam, bool otherProcess) {
  Outgoing out;
  out.wParam = wParam;
  Marshal marshal = MarshalOf(message);
  if (marshal == Marshal::DeviceRecord) {
    out.data = DeviceChangeRecord(lParam); // every other thread gets a copy of its own
    return out;
  }
  if (!otherProcess) {
    return out; // the pointers mean the same to every thread of the process
  }
  switch (marshal) {
  case Marshal::Number:
  case Marshal::TextBuffer:
  case Marshal::ItemText:
  case Marshal::Selection:
  case Marshal::DeviceRecord:
    break;
  case Marshal::String:
    if (lParam != 0) {
      std::optional<std::string> text = ReadOwnString(lParam);
      if (!text) {
        out.error = ERROR_INVALID_PARAMETER;
      } else {
        out.data = std::move(*text);
      }
    }
    break;
  case Marshal::LineBuffer: {
    WORD size = 0;
    if (lParam != 0 && !ReadOwn(reinterpret_cast<const void*>(lParam), &size, sizeof size)) {
      out.error = ERROR_INVALID_PARAMETER;
    }
    out.data.assign(reinterpret_cast<const char*>(&size), sizeof size);
    break;
  }
  case Marshal::CopyData:
    if (!CopyDataRecord(lParam, &out.data)) {
      out.error = ERROR_INVALID_PARAMETER;
    }
    break;
  case Marshal::Refused:
    if (lParam != 0) {
      out.error = ERROR_INVALID_PARAMETER;
    }
    break;
  }
  if (marshal == Marshal::TextBuffer) {
    out.wParam = std::min<WPARAM>(wParam, kMaxData); // what comes back fits a datagram
  }
  return out;
}

Outgoing PackPost(UINT message, WPARAM wParam, LPARAM lParam) {
  Outgoing out;
  out.wParam = wParam;
  switch (MarshalOf(message)) {
  case Marshal::Number:
    break;
  case Marshal::DeviceRecord:
    out.data = DeviceChangeRecord(lParam);
    break;
  default:
    // The sender's memory may be gone before the receiver reads it.
    out.error = ERROR_MESSAGE_SYNC_ONLY;
    break;
  }
  return out;
}

bool UnpackReply(UINT message, WPARAM wParam, LPARAM lParam, std::string_view reply,
                 LRESULT* result) {
  void* buffer = reinterpret_cast<void*>(lParam);
  switch (MarshalOf(message)) {
  case Marshal::TextBuffer:
  case Marshal::ItemText: {
    // A text buffer takes at most what it holds, the answer at most the text that came.
    std::size_t size = MarshalOf(message) == Marshal::TextBuffer
                           ? std::min<std::size_t>(reply.size(), std::min<WPARAM>(wParam, kMaxData))
                           : reply.size();
    if (buffer == nullptr || size == 0) {
      return true;
    }
    if (!WriteOwn(buffer, reply.data(), size)) {
      *result = 0;
      return false;
    }
    auto text = static_cast<LRESULT>(::strnlen(reply.data(), size));
    if (*result > text) {
      *result = text;
    }
    return true;
  }
  case Marshal::LineBuffer: {
    if (buffer == nullptr) {
      return true;
    }
    WORD size = 0;
    if (!ReadOwn(buffer, &size, sizeof size)) {
      return false;
    }
    std::size_t n = std::min<std::size_t>(reply.size(), size);
    *result = std::clamp<LRESULT>(*result, 0, static_cast<LRESULT>(n));
    return WriteOwn(buffer, reply.data(), static_cast<std::size_t>(*result));
  }
  case Marshal::Selection: {
    DWORD ends[2] = {};
    if (reply.size() != sizeof ends) {
      return true;
    }
    std::memcpy(ends, reply.data(), sizeof ends);
    bool written = true;
    if (wParam != 0) {
      written = WriteOwn(reinterpret_cast<void*>(wParam), &ends[0], sizeof(DWORD));
    }
    if (lParam != 0) {
      written = WriteOwn(buffer, &ends[1], sizeof(DWORD)) && written;
    }
    return written;
  }
  default:
    return true;
  }
}

LRESULT RunMarshalled(UINT message, WPARAM wParam, LPARAM lParam, std::string_view data,
                      const DeliverFn& deliver, std::string* reply) {
  reply->clear();
  switch (MarshalOf(message)) {
  case Marshal::Number:
    return deliver(message, wParam, lParam);
  case Marshal::String: {
    std::string text(data); // its own NUL after it
    return deliver(message, wParam, lParam != 0 ? reinterpret_cast<LPARAM>(text.c_str()) : 0);
  }
  case Marshal::TextBuffer: {
    std::size_t size = std::min<WPARAM>(wParam, kMaxData);
    std::vector<char> buffer(std::max<std::size_t>(size, 1), '\0');
    LRESULT result =
        deliver(message, size, lParam != 0 ? reinterpret_cast<LPARAM>(buffer.data()) : 0);
    if (lParam != 0) {
      *reply = TextOfBuffer(buffer, size);
    }
    return result;
  }
  case Marshal::LineBuffer: {
    WORD size = 0;
    if (lParam == 0 || data.size() != sizeof size) {
      return deliver(message, wParam, 0);
    }
    std::memcpy(&size, data.data(), sizeof size);
    std::vector<char> buffer(std::max<std::size_t>(size, sizeof size), '\0');
    std::memcpy(buffer.data(), &size, sizeof size);
    LRESULT result = deliver(message, wParam, reinterpret_cast<LPARAM>(buffer.data()));
    auto n = static_cast<std::size_t>(std::clamp<LRESULT>(result, 0, size));
    reply->assign(buffer.data(), n);
    return result;
  }
  case Marshal::ItemText: {
    if (lParam == 0) {
      return deliver(message, wParam, 0);
    }
    // Windows sizes the copy by the item's own length, as the sender sized its buffer.
    LRESULT length = deliver(CB_GETLBTEXTLEN, wParam, 0);
    if (length >= static_cast<LRESULT>(kMaxData)) {
      return CB_ERR;
    }
    std::size_t size = length >= 0 ? static_cast<std::size_t>(length) + 1 : 1;
    std::vector<char> buffer(size, '\0');
    LRESULT result = deliver(message, wParam, reinterpret_cast<LPARAM>(buffer.data()));
    if (result >= 0) {
      *reply = TextOfBuffer(buffer, size);
    }
    return result;
  }
  case Marshal::Selection: {
    DWORD ends[2] = {};
    LRESULT result = deliver(message, wParam != 0 ? reinterpret_cast<WPARAM>(&ends[0]) : 0,
                             lParam != 0 ? reinterpret_cast<LPARAM>(&ends[1]) : 0);
    reply->assign(reinterpret_cast<const char*>(ends), sizeof ends);
    return result;
  }
  case Marshal::CopyData: {
    std::string record(data);
    COPYDATASTRUCT copy{};
    if (!CopyDataFromRecord(record, &copy)) {
      return 0;
    }
    return deliver(message, wParam, reinterpret_cast<LPARAM>(&copy));
  }
  case Marshal::DeviceRecord: {
    std::vector<char> record = ReceivedDeviceRecord(data);
    return deliver(message, wParam, record.empty() ? 0 : reinterpret_cast<LPARAM>(record.data()));
  }
  case Marshal::Refused:
    // Only a program that bypasses the stand-in sends one; it is never handed on.
    return lParam == 0 ? deliver(message, wParam, 0) : 0;
  }
  return 0;
}

std::vector<char> ReceivedDeviceRecord(std::string_view data) {
  // The largest record's fields past the header: the padding covers a handler that takes any
  // record for the one it expects.
  constexpr std::size_t kPadding = 16;
  DWORD size = 0;
  if (data.size() < sizeof(DEV_BROADCAST_HDR)) {
    return {};
  }
  std::memcpy(&size, data.data(), sizeof size);
  if (size != data.size()) {
    return {};
  }
  std::vector<char> record(data.size() + kPadding, '\0');
  std::memcpy(record.data(), data.data(), data.size());
  return record;
}

} // namespace qnvwin32
