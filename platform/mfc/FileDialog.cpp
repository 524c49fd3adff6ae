// The file dialog of the class library over the common file dialogs.
#include <algorithm>
#include <cstring>

#include "afxdlgs.h"

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defExt, LPCTSTR fileName, DWORD flags,
                         LPCTSTR filter, CWnd* parent)
    : CDialog(0, parent), m_bOpenFileDialog(openFileDialog) {
  m_ofn.lStructSize = sizeof m_ofn;
  // OFN_EXPLORER is always added. With multiple selection, it makes the names come back as the
  // zero-separated list that GetNextPathName walks.
  m_ofn.Flags = flags | OFN_EXPLORER;
  m_ofn.lpstrFile = m_szFileName;
  // Sizes are given in bytes, which equal characters for the narrow A functions used here.
  m_ofn.nMaxFile = sizeof m_szFileName;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = sizeof m_szFileTitle;
  if (defExt != nullptr) {
    m_strDefExt = defExt;
    m_ofn.lpstrDefExt = m_strDefExt.c_str();
  }
  if (fileName != nullptr) {
    // The starting name is cut to leave room for its terminator, so a name as long as the buffer
    // keeps all but its last character.
    std::size_t n = std::min(std::strlen(fileName), sizeof m_szFileName - 1);
    std::memcpy(m_szFileName, fileName, n);
    m_szFileName[n] = '\0';
  }
  if (filter != nullptr) {
    // Each "|" ends a piece; the final "||" is the empty piece that ends the list.
    m_strFilter = filter;
    // For example, "Text|*.txt||" becomes "Text\0*.txt\0\0", and one more zero is pushed after it.
    for (char& c : m_strFilter) {
      if (c == '|') {
        c = '\0';
      }
    }
    m_strFilter.push_back('\0'); // a filter without its final "||" still ends
    // lpstrFilter points into m_strFilter, so that string must stay unchanged while the dialog can
    // run.
    m_ofn.lpstrFilter = m_strFilter.c_str();
  }
}

INT_PTR CFileDialog::DoModal() {
  // An owner the caller set is kept; otherwise the owner rule from CDialog applies.
  if (m_ofn.hwndOwner == nullptr) {
    m_ofn.hwndOwner = OwnerWindow();
  }
  BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameA(&m_ofn) : GetSaveFileNameA(&m_ofn);
  // A cancelled dialog and a failed one both return IDCANCEL.
  return chosen ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
  return CString(m_ofn.lpstrFile != nullptr ? m_ofn.lpstrFile : "");
}

CString CFileDialog::GetFileName() const {
  CString path = GetPathName();
  // With no backslash, ReverseFind gives -1, so Mid(0) returns the whole path.
  return path.Mid(path.ReverseFind('\\') + 1);
}

CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind('.');
  // The last dot decides, so "a.b.txt" gives "txt" and a name without a dot gives an empty string.
  return dot >= 0 ? name.Mid(dot + 1) : CString();
}

// A position is a pointer into the file buffer itself, and null means no name is left.
POSITION CFileDialog::GetStartPosition() const {
  if (m_ofn.lpstrFile == nullptr || m_ofn.lpstrFile[0] == '\0') {
    return nullptr;
  }
  return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& position) const {
  const char* buffer = m_ofn.lpstrFile;
  const char* at = reinterpret_cast<const char*>(position);
  if (buffer == nullptr || at == nullptr) {
    position = nullptr;
    return CString();
  }
  // Several files are the folder, then each name, each ended by a zero, then one more zero; one
  // file is its whole path.
  const char* end = buffer + m_ofn.nMaxFile;
  // next returns the start of the following piece, or end when no zero comes before the buffer's
  // end, so the scan never leaves the buffer.
  auto next = [end](const char* s) {
    while (s < end && *s != '\0') {
      ++s;
    }
    return s < end ? s + 1 : end;
  };
  if (at == buffer) {
    const char* second = next(buffer);
    // The result is one path if multiple selection is off or if nothing follows the first piece;
    // the buffer's first piece is then the whole path.
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) == 0 || second >= end || *second == '\0') {
      position = nullptr;
      return CString(buffer);
    }
    at = second;
  }
  const char* after = next(at);
  CString name(at, static_cast<int>(strnlen(at, static_cast<std::size_t>(end - at))));
  // The position becomes null after the last name, because that name is followed by the extra
  // zero.
  position = after < end && *after != '\0' ? reinterpret_cast<POSITION>(const_cast<char*>(after))
                                           : nullptr;
  CString folder(buffer);
  // A backslash is added only when the folder lacks one. For example, "C:\" plus "a.txt" gives
  // "C:\a.txt", and "C:\dir" plus "a.txt" gives "C:\dir\a.txt".
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '\\') {
    folder += "\\";
  }
  return folder + name;
}
