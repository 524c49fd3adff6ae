// The collection, the exceptions' texts and boxes, and the C runtime's argument split.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "afx.h"

namespace {

// While this is null, ReportError shows a message box.
AfxReportRoute gReportRoute = nullptr;

// Copies text into a buffer of maxLength bytes, terminator included, without splitting a UTF-8
// character. With a 6-byte text made of two 3-byte characters and maxLength 5, n starts at 4,
// which is a continuation byte, so only 3 bytes are copied.
BOOL PutMessage(const char* text, LPTSTR buffer, UINT maxLength) {
  if (buffer == nullptr || maxLength == 0) {
    return FALSE;
  }
  std::size_t n = std::min<std::size_t>(std::strlen(text), maxLength - 1);
  // When the whole text fits, n equals the length and nothing is trimmed.
  while (n > 0 && n < std::strlen(text) && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
    --n; // cut at a character's start
  }
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return TRUE;
}

} // namespace

// The list's element with its neighbours; POSITION points at one.
struct CStringList::Node : __POSITION {
  CString text;
  Node* prev = nullptr;
  Node* next = nullptr;
};

// The conditional picks the old tail's next link, or m_head when the list is empty. The returned
// POSITION is the node itself.
POSITION CStringList::AddTail(const CString& text) {
  auto* node = new Node;
  node->text = text;
  node->prev = m_tail;
  (m_tail != nullptr ? m_tail->next : m_head) = node;
  m_tail = node;
  ++m_count;
  return node;
}

// Mirrors AddTail: the new node links before the old head, or also becomes the tail when the list
// was empty.
POSITION CStringList::AddHead(const CString& text) {
  auto* node = new Node;
  node->text = text;
  node->next = m_head;
  (m_head != nullptr ? m_head->prev : m_tail) = node;
  m_head = node;
  ++m_count;
  return node;
}

POSITION CStringList::GetHeadPosition() const {
  return m_head;
}

// After the last element, position becomes null, which ends a walk begun with GetHeadPosition.
CString& CStringList::GetNext(POSITION& position) {
  auto* node = static_cast<Node*>(position);
  position = node->next;
  return node->text;
}

const CString& CStringList::GetNext(POSITION& position) const {
  const auto* node = static_cast<const Node*>(position);
  position = node->next;
  return node->text;
}

CString& CStringList::GetAt(POSITION position) {
  return static_cast<Node*>(position)->text;
}

CString& CStringList::GetHead() {
  return m_head->text;
}

void CStringList::RemoveAll() {
  for (Node* node = m_head; node != nullptr;) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  m_head = m_tail = nullptr;
  m_count = 0;
}

// The base exception has no text: it empties the buffer and returns FALSE, so ReportError falls
// back.
BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const {
  if (helpContext != nullptr) {
    *helpContext = 0;
  }
  if (buffer != nullptr && maxLength > 0) {
    buffer[0] = '\0';
  }
  return FALSE;
}

// The text comes from GetErrorMessage, then from the messageId string resource when it is nonzero
// and loads, then from a fixed message. The report route is used when set; otherwise a message box
// with no owner opens, with type as its flags.
int CException::ReportError(UINT type, UINT messageId) const {
  char text[512];
  CString message;
  if (GetErrorMessage(text, sizeof text)) {
    message = text;
  } else if (messageId == 0 || !message.LoadString(messageId)) {
    message = "没有可用的错误信息。";
  }
  if (gReportRoute != nullptr) {
    return gReportRoute(message, type);
  }
  return MessageBoxA(nullptr, message, nullptr, type);
}

// Passing nullptr restores the message box.
void AfxSetReportRoute(AfxReportRoute route) {
  gReportRoute = route;
}

BOOL CMemoryException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const {
  if (helpContext != nullptr) {
    *helpContext = 0;
  }
  return PutMessage("内存不足。", buffer, maxLength);
}

// Builds the text for m_cause, adds ": " and the file name when known, then a closing full stop.
// PutMessage truncates the result to fit the buffer.
BOOL CFileException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const {
  if (helpContext != nullptr) {
    *helpContext = 0;
  }
  const char* what = nullptr;
  switch (m_cause) {
  case none:
    what = "没有错误";
    break;
  case fileNotFound:
    what = "找不到文件";
    break;
  case badPath:
    what = "路径无效";
    break;
  case tooManyOpenFiles:
    what = "打开的文件太多";
    break;
  case accessDenied:
    what = "拒绝访问";
    break;
  case invalidFile:
    what = "文件句柄无效";
    break;
  case removeCurrentDir:
    what = "不能删除当前目录";
    break;
  case directoryFull:
    what = "目录已满";
    break;
  case badSeek:
    what = "定位文件指针时出错";
    break;
  case hardIO:
    what = "硬件输入输出错误";
    break;
  case sharingViolation:
    what = "共享冲突";
    break;
  case lockViolation:
    what = "锁定冲突";
    break;
  case diskFull:
    what = "磁盘已满";
    break;
  case endOfFile:
    what = "超出文件末尾";
    break;
  default:
    what = "访问文件时出现错误";
    break;
  }
  CString text(what);
  if (!m_strFileName.IsEmpty()) {
    text += ": ";
    text += m_strFileName;
  }
  text += "。";
  return PutMessage(text, buffer, maxLength);
}

namespace qnvafx {

// Splits a command line into argv form and returns the count; a null line yields one empty program
// name. The program name is taken as-is, without backslash handling.
std::size_t SplitCommandLine(const char* line, char*** argv) {
  std::vector<std::string> args;
  const char* p = line != nullptr ? line : "";
  // The program's name: up to a blank, or quoted with no escapes.
  std::string first;
  if (*p == '"') {
    for (++p; *p != '\0' && *p != '"'; ++p) {
      first += *p;
    }
    if (*p == '"') {
      ++p;
    }
  } else {
    for (; *p != '\0' && *p != ' ' && *p != '\t'; ++p) {
      first += *p;
    }
  }
  args.push_back(first);
  for (;;) {
    while (*p == ' ' || *p == '\t') {
      ++p;
    }
    if (*p == '\0') {
      break;
    }
    std::string arg;
    bool quoted = false;
    // Blanks end an argument only outside quotes, so "a b"c gives a bc.
    while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
      std::size_t slashes = 0;
      while (*p == '\\') {
        ++slashes;
        ++p;
      }
      // a\\"b c" yields a\b c: the two backslashes give one, and the quotes toggle around b c.
      if (*p == '"') {
        // 2n backslashes give n and the quote toggles; 2n + 1 give n and a literal quote.
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          arg += '"';
          ++p;
        } else if (quoted && p[1] == '"') {
          arg += '"'; // "" inside quotes is a quote
          p += 2;
        } else {
          quoted = !quoted;
          ++p;
        }
      } else {
        arg.append(slashes, '\\');
        if (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
          arg += *p++;
        }
      }
    }
    args.push_back(arg);
  }
  // One block: the pointers, a NULL, then the texts; it lives as long as the process.
  std::size_t bytes = (args.size() + 1) * sizeof(char*);
  for (const std::string& arg : args) {
    bytes += arg.size() + 1;
  }
  // For the arguments prog and x, the block holds three pointers, then 5 + 2 text bytes.
  auto** table = static_cast<char**>(::operator new(bytes));
  char* text = reinterpret_cast<char*>(table + args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    table[i] = text;
    std::memcpy(text, args[i].c_str(), args[i].size() + 1);
    text += args[i].size() + 1;
  }
  table[args.size()] = nullptr;
  *argv = table;
  return args.size();
}

} // namespace qnvafx

namespace {

char** SplitOwnCommandLine(int* count) {
  char** argv = nullptr;
  *count = static_cast<int>(qnvafx::SplitCommandLine(GetCommandLineA(), &argv));
  return argv;
}

} // namespace

// __argc is zero before __argv's initializer runs, so the count SplitOwnCommandLine writes into it
// is kept.
int __argc = 0;                                  // NOLINT(bugprone-reserved-identifier)
char** __argv = SplitOwnCommandLine(&__argc);    // NOLINT(bugprone-reserved-identifier)
