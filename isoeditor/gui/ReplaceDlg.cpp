/*
 * Shows the disk file's path and size beside the image file's name and size. The dialog ends with
 * the clicked button's number, which is stored in answer and returned by DoModal.
 */
#include "isoeditor/gui/ReplaceDlg.h"

#include "isoeditor/gui/Resources.h"

BEGIN_MESSAGE_MAP(CReplaceDlg, CDialog)
ON_BN_CLICKED(editor::IDC_REPLACE, &CReplaceDlg::OnReplace)
ON_BN_CLICKED(editor::IDC_REPLACEALL, &CReplaceDlg::OnReplaceAll)
ON_BN_CLICKED(editor::IDC_KEEP, &CReplaceDlg::OnKeep)
ON_BN_CLICKED(editor::IDC_CANCELWORK, &CReplaceDlg::OnCancelWork)
END_MESSAGE_MAP()

namespace {

// Full 64-bit counts: a file on disk may pass 4 GiB.
std::string Bytes(std::uint64_t count) { return std::to_string(count) + " 字节"; }

} // namespace

// The name and size are copied from the node, so the dialog keeps no reference to it.
CReplaceDlg::CReplaceDlg(std::string diskPath, const FILENODE& node, CWnd* parent)
    : CDialog(editor::IDD_REPLACE, parent), diskPath_(std::move(diskPath)), imageName_(node.name),
      imageSize_(node.size) {}

BOOL CReplaceDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Keep stays the answer until a button sets another.
  answer = 3;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  std::uint64_t diskSize = 0;
  if (GetFileAttributesExA(diskPath_.c_str(), GetFileExInfoStandard, &data)) {
    // Joins the two halves: high 1 and low 5 give 4294967301. The size stays 0 when the attributes
    // cannot be read.
    diskSize = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  SetDlgItemTextA(m_hWnd, editor::IDC_DISKPATH, diskPath_.c_str());
  SetDlgItemTextA(m_hWnd, editor::IDC_DISKSIZE, Bytes(diskSize).c_str());
  SetDlgItemTextA(m_hWnd, editor::IDC_IMAGENAME, imageName_.c_str());
  SetDlgItemTextA(m_hWnd, editor::IDC_IMAGESIZE, Bytes(imageSize_).c_str());
  return TRUE;
}

void CReplaceDlg::Answer(int value) {
  // The same number becomes the DoModal result.
  answer = value;
  EndDialog(value);
}

void CReplaceDlg::OnReplace() { Answer(1); }
void CReplaceDlg::OnReplaceAll() { Answer(2); }
void CReplaceDlg::OnKeep() { Answer(3); }
void CReplaceDlg::OnCancelWork() { Answer(4); }
// Enter is the default button's (replace); Escape and the close box cancel.
void CReplaceDlg::OnOK() { Answer(1); }
void CReplaceDlg::OnCancel() { Answer(4); }
