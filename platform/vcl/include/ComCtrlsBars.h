// Bars and pages: tool bars, status bars, progress and track bars, up-down buttons, page controls.
// Each windowed class stands for the window layer's common control and works through its
// messages; what the user does there comes back as CN_COMMAND, CN_NOTIFY or a CN_ scroll.
#pragma once

#include <commctrl.h>
#include <memory>
#include <vector>

#include "Controls.h"

namespace vcl {

// What a bar takes of an image list: the window layer's list its pictures are drawn from. The
// class library's image lists are ones; a list that goes is told to the bars that show it by
// Notification (they share the form as owner), and they let go of it.
class TBarImages {
public:
  TBarImages() = default;
  TBarImages(const TBarImages&) = delete;
  TBarImages& operator=(const TBarImages&) = delete;
  virtual ~TBarImages() = default;
  [[nodiscard]] virtual HIMAGELIST ImagesHandle() const = 0;
};

class TToolBar;

enum class TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator };

// A button of a tool bar: the bar's window draws it and takes its mouse; the button is placed
// where the bar put it. A button with a DropdownMenu pops the menu below itself when clicked; a
// tbsDropDown button pops it from its arrow and clicks from its body.
class TToolButton : public TGraphicControl {
public:
  explicit TToolButton(TComponent* AOwner);
  ~TToolButton() override;

  [[nodiscard]] TToolButtonStyle GetStyle() const { return style_; }
  void SetStyle(TToolButtonStyle style);
  [[nodiscard]] int GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  // A tbsCheck button's check, which the user's click flips; any other shows pressed.
  [[nodiscard]] bool GetDown() const;
  void SetDown(bool down);
  [[nodiscard]] TPopupMenu* GetDropdownMenu() const { return dropdownMenu_; }
  void SetDropdownMenu(TPopupMenu* menu) { dropdownMenu_ = menu; }
  // The button's place among the bar's buttons; -1 off a bar.
  [[nodiscard]] int GetIndex() const;
  void SetIndexReadOnly(int /*index*/) {}
  VCL_PROPERTY(TToolButton, TToolButtonStyle, Style, GetStyle, SetStyle);
  VCL_PROPERTY(TToolButton, int, ImageIndex, GetImageIndex, SetImageIndex);
  VCL_PROPERTY(TToolButton, bool, Down, GetDown, SetDown);
  VCL_PROPERTY(TToolButton, TPopupMenu*, DropdownMenu, GetDropdownMenu, SetDropdownMenu);
  VCL_PROPERTY(TToolButton, int, Index, GetIndex, SetIndexReadOnly);

  void SetParent(TWinControl* parent) override;
  void SetText(String text) override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  // A button with a menu (not tbsDropDown) pops it; any other runs OnClick or its action.
  void Click() override;
  // Pops the DropdownMenu at the bottom-left corner of the button; false without one.
  bool CheckMenuDropdown();
  void Notification(TComponent* component, bool removing) override;

protected:
  void ActionChange(TAction* action, TActionChange what) override;

private:
  friend class TToolBar;
  void Changed();

  TToolBar* toolBar_ = nullptr;
  int command_ = 0;
  TToolButtonStyle style_ = TToolButtonStyle::tbsButton;
  int imageIndex_ = -1;
  bool down_ = false;
  TPopupMenu* dropdownMenu_ = nullptr;
};

// "ToolbarWindow32": one row of buttons, with the drop-down arrows drawn. The buttons are the
// TToolButtons whose parent it is, in the order they came.
class TToolBar : public TWinControl {
public:
  explicit TToolBar(TComponent* AOwner);
  ~TToolBar() override;

  [[nodiscard]] bool GetFlat() const { return flat_; }
  void SetFlat(bool flat);
  [[nodiscard]] bool GetShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool show);
  [[nodiscard]] TBarImages* GetImages() const { return images_; }
  void SetImages(TBarImages* images);
  [[nodiscard]] int GetButtonCount() const { return static_cast<int>(buttons_.size()); }
  void SetButtonCountReadOnly(int /*count*/) {}
  VCL_PROPERTY(TToolBar, bool, Flat, GetFlat, SetFlat);
  VCL_PROPERTY(TToolBar, bool, ShowCaptions, GetShowCaptions, SetShowCaptions);
  VCL_PROPERTY(TToolBar, TBarImages*, Images, GetImages, SetImages);
  VCL_PROPERTY(TToolBar, int, ButtonCount, GetButtonCount, SetButtonCountReadOnly);

  // EListError for an index out of range.
  [[nodiscard]] TToolButton* Buttons(int index) const;
  void Notification(TComponent* component, bool removing) override;
  // The mouse belongs to the bar's window, which draws the buttons.
  void WndProc(TMessage& Message) override;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNCommand(TMessage& Message);
  void CNNotify(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  VCL_MESSAGE_HANDLER(CN_NOTIFY, TMessage, CNNotify)
  END_MESSAGE_MAP(TWinControl)

private:
  friend class TToolButton;
  void InsertButton(TToolButton* button);
  void RemoveButton(TToolButton* button);
  // The window's record of one button, after a change of it or of the bar.
  void UpdateButton(TToolButton* button);
  void UpdateImages();
  // The buttons' bounds follow the places the window gave them.
  void PlaceButtons();
  [[nodiscard]] TToolButton* ButtonOfCommand(int command) const;
  [[nodiscard]] TBBUTTON Record(const TToolButton* button) const;

  std::vector<TToolButton*> buttons_;
  bool flat_ = false;
  bool showCaptions_ = false;
  TBarImages* images_ = nullptr;
  TComponent* imagesComponent_ = nullptr; // the same list as a component, to know it goes
  int nextCommand_ = 1;
};

class TStatusBar;

class TStatusPanel : public TObject {
public:
  explicit TStatusPanel(TStatusBar* bar) : bar_(bar) {}

  [[nodiscard]] int GetWidth() const { return width_; }
  void SetWidth(int width);
  [[nodiscard]] String GetText() const { return text_; }
  void SetText(String text);
  [[nodiscard]] int GetIndex() const;
  void SetIndexReadOnly(int /*index*/) {}
  VCL_PROPERTY(TStatusPanel, int, Width, GetWidth, SetWidth);
  VCL_PROPERTY(TStatusPanel, String, Text, GetText, SetText);
  VCL_PROPERTY(TStatusPanel, int, Index, GetIndex, SetIndexReadOnly);

private:
  TStatusBar* bar_;
  int width_ = 50;
  String text_;
};

class TStatusPanels : public TObject {
public:
  explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}

  TStatusPanel* Add();
  // EListError for an index out of range.
  [[nodiscard]] TStatusPanel* Items(int index) const;
  [[nodiscard]] int GetCount() const { return static_cast<int>(panels_.size()); }
  void SetCountReadOnly(int /*count*/) {}
  VCL_PROPERTY(TStatusPanels, int, Count, GetCount, SetCountReadOnly);

private:
  friend class TStatusPanel;
  friend class TStatusBar;
  TStatusBar* bar_;
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
};

// "msctls_statusbar32", laid out by the class library (along the bottom by default): each panel
// as wide as its Width, the last one to the bar's end.
class TStatusBar : public TWinControl {
public:
  explicit TStatusBar(TComponent* AOwner);

  [[nodiscard]] TStatusPanels* GetPanels() const { return panels_.get(); }
  void SetPanelsReadOnly(TStatusPanels* /*panels*/) {}
  VCL_PROPERTY(TStatusBar, TStatusPanels*, Panels, GetPanels, SetPanelsReadOnly);

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;

private:
  friend class TStatusPanel;
  friend class TStatusPanels;
  void UpdatePanels();
  void UpdatePanelText(int index);

  std::unique_ptr<TStatusPanels> panels_;
};

// "msctls_progress32"; the window keeps the position inside the range.
class TProgressBar : public TWinControl {
public:
  explicit TProgressBar(TComponent* AOwner);

  [[nodiscard]] int GetMin() const { return min_; }
  void SetMin(int value);
  [[nodiscard]] int GetMax() const { return max_; }
  void SetMax(int value);
  [[nodiscard]] int GetPosition() const;
  void SetPosition(int value);
  [[nodiscard]] bool GetSmooth() const { return smooth_; }
  void SetSmooth(bool smooth);
  VCL_PROPERTY(TProgressBar, int, Min, GetMin, SetMin);
  VCL_PROPERTY(TProgressBar, int, Max, GetMax, SetMax);
  VCL_PROPERTY(TProgressBar, int, Position, GetPosition, SetPosition);
  VCL_PROPERTY(TProgressBar, bool, Smooth, GetSmooth, SetSmooth);

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;

private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool smooth_ = false;
};

// "msctls_trackbar32" with ticks every Frequency positions. OnChange comes once per change of
// the position, the user's and the program's.
class TTrackBar : public TWinControl {
public:
  explicit TTrackBar(TComponent* AOwner);

  [[nodiscard]] int GetMin() const { return min_; }
  void SetMin(int value);
  [[nodiscard]] int GetMax() const { return max_; }
  void SetMax(int value);
  [[nodiscard]] int GetPosition() const;
  void SetPosition(int value);
  [[nodiscard]] int GetFrequency() const { return frequency_; }
  void SetFrequency(int value);
  VCL_PROPERTY(TTrackBar, int, Min, GetMin, SetMin);
  VCL_PROPERTY(TTrackBar, int, Max, GetMax, SetMax);
  VCL_PROPERTY(TTrackBar, int, Position, GetPosition, SetPosition);
  VCL_PROPERTY(TTrackBar, int, Frequency, GetFrequency, SetFrequency);

  TNotifyEvent OnChange;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNScroll(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_HSCROLL, TMessage, CNScroll)
  VCL_MESSAGE_HANDLER(CN_VSCROLL, TMessage, CNScroll)
  END_MESSAGE_MAP(TWinControl)

private:
  // The position now in the window, told once when it moved.
  void Changed(int position);

  int min_ = 0;
  int max_ = 10;
  int position_ = 0;
  int frequency_ = 1;
};

// "msctls_updown32" at the right edge of its Associate, whose text is the position (a read-only
// edit's too); the arrows stop at the ends unless Wrap.
class TUpDown : public TWinControl {
public:
  explicit TUpDown(TComponent* AOwner);

  [[nodiscard]] int GetMin() const { return min_; }
  void SetMin(int value);
  [[nodiscard]] int GetMax() const { return max_; }
  void SetMax(int value);
  [[nodiscard]] int GetPosition() const;
  void SetPosition(int value);
  [[nodiscard]] TWinControl* GetAssociate() const { return associate_; }
  void SetAssociate(TWinControl* control);
  [[nodiscard]] bool GetWrap() const { return wrap_; }
  void SetWrap(bool wrap);
  VCL_PROPERTY(TUpDown, int, Min, GetMin, SetMin);
  VCL_PROPERTY(TUpDown, int, Max, GetMax, SetMax);
  VCL_PROPERTY(TUpDown, int, Position, GetPosition, SetPosition);
  VCL_PROPERTY(TUpDown, TWinControl*, Associate, GetAssociate, SetAssociate);
  VCL_PROPERTY(TUpDown, bool, Wrap, GetWrap, SetWrap);

  void Notification(TComponent* component, bool removing) override;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNScroll(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_HSCROLL, TMessage, CNScroll)
  VCL_MESSAGE_HANDLER(CN_VSCROLL, TMessage, CNScroll)
  END_MESSAGE_MAP(TWinControl)

private:
  void UpdateRange();

  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool wrap_ = false;
  TWinControl* associate_ = nullptr;
};

class TPageControl;

// A page of a page control: shown while it is the active page, filling the pages' area.
class TTabSheet : public TWinControl {
public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;

  [[nodiscard]] TPageControl* GetPageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* control);
  // Whether the page has a tab; a page without one is reached by code only.
  [[nodiscard]] bool GetTabVisible() const { return tabVisible_; }
  void SetTabVisible(bool visible);
  [[nodiscard]] int GetPageIndex() const;
  void SetPageIndexReadOnly(int /*index*/) {}
  VCL_PROPERTY(TTabSheet, TPageControl*, PageControl, GetPageControl, SetPageControl);
  VCL_PROPERTY(TTabSheet, bool, TabVisible, GetTabVisible, SetTabVisible);
  VCL_PROPERTY(TTabSheet, int, PageIndex, GetPageIndex, SetPageIndexReadOnly);

  // Each time the page becomes the shown one.
  TNotifyEvent OnShow;

  void SetParent(TWinControl* parent) override;
  void SetText(String text) override;

private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

enum class TTabStyle { tsTabs, tsButtons, tsFlatButtons };

// "SysTabControl32" holding its pages: a tab for each page whose tab is visible; with none the
// control has no tab row and its pages are switched by code only.
class TPageControl : public TWinControl {
public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;

  [[nodiscard]] TTabSheet* GetActivePage() const { return activePage_; }
  void SetActivePage(TTabSheet* page);
  // -1 without an active page.
  [[nodiscard]] int GetActivePageIndex() const;
  void SetActivePageIndex(int index);
  [[nodiscard]] int GetPageCount() const { return static_cast<int>(pages_.size()); }
  void SetPageCountReadOnly(int /*count*/) {}
  [[nodiscard]] TTabStyle GetStyle() const { return style_; }
  void SetStyle(TTabStyle style);
  VCL_PROPERTY(TPageControl, TTabSheet*, ActivePage, GetActivePage, SetActivePage);
  VCL_PROPERTY(TPageControl, int, ActivePageIndex, GetActivePageIndex, SetActivePageIndex);
  VCL_PROPERTY(TPageControl, int, PageCount, GetPageCount, SetPageCountReadOnly);
  VCL_PROPERTY(TPageControl, TTabStyle, Style, GetStyle, SetStyle);

  // EListError for an index out of range.
  [[nodiscard]] TTabSheet* Pages(int index) const;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void AdjustClientRect(RECT& rect) const override;
  void CNNotify(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_NOTIFY, TMessage, CNNotify)
  END_MESSAGE_MAP(TWinControl)

private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  // The window's tabs: one per page with a visible tab, the active page's chosen.
  void UpdateTabs();
  [[nodiscard]] int TabIndexOf(const TTabSheet* page) const;

  std::vector<TTabSheet*> pages_;
  TTabSheet* activePage_ = nullptr;
  TTabStyle style_ = TTabStyle::tsTabs;
};

} // namespace vcl
