// The frame's control bars: a toolbar and a status bar that the frame lays out at its sides.
// Bars dock where the program docks them; the user cannot move them.
#pragma once

#include <vector>

#include "afxcmn.h"
#include "afxwin.h"

// A bar's own styles (its window gets only the WS_ part).
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_BORDER_ANY 0x0F00L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_FLOAT_MULTI 0x0040L
#define CBRS_BORDER_3D 0x0080L
#define CBRS_HIDE_INPLACE 0x0008L
#define CBRS_SIZE_DYNAMIC 0x0004L
#define CBRS_SIZE_FIXED 0x0002L
#define CBRS_FLOATING 0x0001L
#define CBRS_GRIPPER 0x00400000L
#define CBRS_ORIENT_HORZ (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)
#define CBRS_ORIENT_VERT (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)
#define CBRS_ALL 0x0040FFFFL
#define CBRS_NOALIGN 0x00000000L
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)

// A status pane's styles.
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS SBT_NOBORDERS
#define SBPS_POPOUT SBT_POPOUT
#define SBPS_OWNERDRAW SBT_OWNERDRAW
#define SBPS_DISABLED 0x04000000
#define SBPS_STRETCH 0x08000000

// The idle update of a frame's bars.
#define WM_IDLEUPDATECMDUI 0x0363

// A thin wrapper of a "ToolbarWindow32" window (CToolBar::GetToolBarCtrl).
class CToolBarCtrl : public CWnd {
public:
  DWORD SetExtendedStyle(DWORD exStyle);
  [[nodiscard]] DWORD GetExtendedStyle() const;
  BOOL GetRect(int command, LPRECT rect) const;
  BOOL EnableButton(int command, BOOL enable = TRUE);
  BOOL CheckButton(int command, BOOL check = TRUE);
  [[nodiscard]] int GetButtonCount() const;
};

class CControlBar : public CWnd {
public:
  // The states of the bar's commands, asked at idle; a command nobody handles is disabled.
  virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
  // The bar's size when laid out along a side (horizontal: its height matters).
  virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
  [[nodiscard]] DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }
  // The sides the bar may dock at (CBRS_ALIGN_...).
  void EnableDocking(DWORD style) { m_dwDockStyle = style & CBRS_ALIGN_ANY; }
  // Shown, by its own style (its frame may be hidden).
  [[nodiscard]] BOOL IsVisible() const { return (GetStyle() & WS_VISIBLE) != 0 ? TRUE : FALSE; }
  // Control bars are found among the frame's children by this.
  static CControlBar* FromWindow(HWND window);

  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
  CFrameWnd* m_pDockSite = nullptr;

protected:
  // The window: a child of the frame that the frame places (it never places itself).
  BOOL CreateBar(LPCTSTR className, CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id);
  int m_height = 0; // the height it asks for along a side
};

class CToolBar : public CControlBar {
public:
  using CWnd::Create;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
              UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
  // The buttons of the toolbar resource and its strip (the bitmap of the same id): pictures
  // without alpha are clear where they are RGB(192,192,192).
  BOOL LoadToolBar(UINT id);
  // One button per id, ID_SEPARATOR a gap; pictures in order.
  BOOL SetButtons(const UINT* ids, int count);
  BOOL SetButtonText(int index, LPCTSTR text);
  [[nodiscard]] CString GetButtonText(int index) const;
  // The buttons' size and their pictures' size.
  void SetSizes(SIZE button, SIZE image);
  void SetButtonStyle(int index, UINT style);
  [[nodiscard]] UINT GetButtonStyle(int index) const;
  void GetItemRect(int index, LPRECT rect) const;
  [[nodiscard]] int CommandToIndex(UINT id) const;
  [[nodiscard]] UINT GetItemID(int index) const;
  [[nodiscard]] int GetCount() const;
  CToolBarCtrl& GetToolBarCtrl();

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;

  CImageList m_images;

private:
  CToolBarCtrl m_ctrl;
};

class CStatusBar : public CControlBar {
public:
  using CWnd::Create;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
              UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id: its string is its text and gives its width; ID_SEPARATOR stretches.
  BOOL SetIndicators(const UINT* ids, int count);
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  BOOL SetPaneText(int index, LPCTSTR text, BOOL update = TRUE);
  [[nodiscard]] CString GetPaneText(int index) const;
  void GetPaneText(int index, CString& text) const;
  [[nodiscard]] int CommandToIndex(UINT id) const;
  [[nodiscard]] UINT GetItemID(int index) const;
  void GetItemRect(int index, LPRECT rect) const;
  [[nodiscard]] int GetCount() const { return static_cast<int>(m_panes.size()); }

  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

  afx_msg void OnSize(UINT type, int cx, int cy);

private:
  struct Pane {
    UINT id = 0;
    UINT style = 0;
    int width = 0; // the text's room; a stretching pane takes what the others leave
    CString text;
  };
  friend class CStatusCmdUI;
  // Tells the control the panes' edges and texts (a disabled pane shows nothing).
  void ApplyParts();
  void ApplyText(int index);
  [[nodiscard]] int TextWidth(LPCTSTR text) const;

  std::vector<Pane> m_panes;

  DECLARE_MESSAGE_MAP()
};
