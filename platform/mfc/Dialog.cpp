// Dialogs from the program's templates, modal and modeless, and the exchange of their controls'
// data with the dialog object's members.
#include "afxwin.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

// The owner is the given parent, or else the main window. The main window is skipped when it is
// this dialog, so a dialog never owns itself.
HWND CDialog::OwnerWindow() const {
  if (m_pParentWnd != nullptr) {
    return m_pParentWnd->m_hWnd;
  }
  CWnd* main = AfxGetMainWnd();
  return main != nullptr && main != this ? main->m_hWnd : nullptr;
}

// Only WM_INITDIALOG is answered here. Every other message returns FALSE, which leaves it to the
// system's default dialog handling.
INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
  if (message != WM_INITDIALOG) {
    return FALSE;
  }
  // lParam carries the CDialog pointer that DoModal or Create passed as the creation parameter.
  auto* dialog = reinterpret_cast<CDialog*>(lParam);
  if (dialog == nullptr) {
    return TRUE;
  }
  // The window is bound to the object before OnInitDialog runs, so the first data exchange and any
  // handler can already use m_hWnd.
  if (dialog->m_hWnd == nullptr) {
    dialog->SubclassWindow(window);
  }
  // An exception from OnInitDialog is reported and freed here instead of leaving through the
  // system's callback. Returning TRUE still shows the dialog with the default focus.
  try {
    return dialog->OnInitDialog();
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    return TRUE;
  }
}

// A dialog whose window already exists is not run again, and -1 is returned. m_modal is set only
// while DialogBoxParam runs, and EndDialog reads it.
INT_PTR CDialog::DoModal() {
  if (m_hWnd != nullptr) {
    return -1;
  }
  m_modal = true;
  INT_PTR result = DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_templateId),
                                   OwnerWindow(), &AfxDlgProc, reinterpret_cast<LPARAM>(this));
  m_modal = false;
  return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (m_hWnd != nullptr) {
    return FALSE;
  }
  m_templateId = templateId;
  m_pParentWnd = parent;
  m_modal = false;
  HWND window = CreateDialogParamA(AfxGetResourceHandle(), MAKEINTRESOURCEA(templateId),
                                   OwnerWindow(), &AfxDlgProc, reinterpret_cast<LPARAM>(this));
  // Success needs the window the system made to be the same one AfxDlgProc bound to this object.
  return window != nullptr && window == m_hWnd ? TRUE : FALSE;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // Controls are read back into the members before closing. Cancel skips this, so the members keep
  // their earlier values.
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) {
  if (m_hWnd == nullptr) {
    return;
  }
  ::EndDialog(m_hWnd, result);
  if (!m_modal) {
    ShowWindow(SW_HIDE); // a modeless dialog stays, hidden
  }
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  // The direction travels in dx. TRUE copies controls into members, and FALSE copies members into
  // controls.
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*dx*/) {}

HWND CDataExchange::PrepareCtrl(int id) {
  return ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND control = dx->PrepareCtrl(id);
  // An id that names no control is skipped in both directions without an error.
  if (control == nullptr) {
    return;
  }
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(control)->GetWindowText(value);
  } else {
    ::SetWindowTextA(control, value);
  }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The control object is subclassed only on the first exchange; later exchanges find it bound and
  // leave it alone.
  if (control.m_hWnd == nullptr) {
    control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
  }
}
