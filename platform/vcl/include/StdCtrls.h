// Standard controls over the USER classes they stand for.
#pragma once

#include "Controls.h"

namespace vcl {

enum TModalResult : int {
  mrNone = 0,
  mrOk = IDOK,
  mrCancel = IDCANCEL,
  mrAbort = IDABORT,
  mrRetry = IDRETRY,
  mrIgnore = IDIGNORE,
  mrYes = IDYES,
  mrNo = IDNO,
};

// A text drawn on its parent. AutoSize fits the control to its caption (a right-justified one
// keeps its right edge); "&" marks the next character as the mnemonic ("&&" is one "&") unless
// ShowAccelChar is off.
class TLabel : public TGraphicControl {
public:
  explicit TLabel(TComponent* AOwner);

  void SetText(String text) override;
  [[nodiscard]] bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  [[nodiscard]] TAlignment GetAlignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  [[nodiscard]] bool GetWordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  [[nodiscard]] bool GetTransparent() const { return transparent_; }
  void SetTransparent(bool value);
  [[nodiscard]] bool GetShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);
  [[nodiscard]] TWinControl* GetFocusControl() const { return focusControl_; }
  void SetFocusControl(TWinControl* control) { focusControl_ = control; }
  VCL_PROPERTY(TLabel, bool, AutoSize, GetAutoSize, SetAutoSize);
  VCL_PROPERTY(TLabel, TAlignment, Alignment, GetAlignment, SetAlignment);
  VCL_PROPERTY(TLabel, bool, WordWrap, GetWordWrap, SetWordWrap);
  VCL_PROPERTY(TLabel, bool, Transparent, GetTransparent, SetTransparent);
  VCL_PROPERTY(TLabel, bool, ShowAccelChar, GetShowAccelChar, SetShowAccelChar);
  VCL_PROPERTY(TLabel, TWinControl*, FocusControl, GetFocusControl, SetFocusControl);

  void Notification(TComponent* component, bool removing) override;

protected:
  void Paint(HDC DC) override;
  void FontChanged() override;
  // Its mnemonic focuses the FocusControl.
  void CMDialogChar(TMessage& Message);
  // Draws (or with DT_CALCRECT measures) the caption in the rectangle.
  void DoDrawText(HDC dc, RECT& rect, UINT flags);
  void AdjustBounds();

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CM_DIALOGCHAR, TMessage, CMDialogChar)
  END_MESSAGE_MAP(TGraphicControl)

private:
  bool autoSize_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool wordWrap_ = false;
  bool transparent_ = false;
  bool showAccelChar_ = true;
  TWinControl* focusControl_ = nullptr;
};

// A push button: a "BUTTON" window; its click comes back from the parent as CN_COMMAND.
class TButton : public TWinControl {
public:
  explicit TButton(TComponent* AOwner);

  [[nodiscard]] bool GetDefault() const { return default_; }
  void SetDefault(bool value);
  [[nodiscard]] bool GetCancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  [[nodiscard]] int GetModalResult() const { return modalResult_; }
  void SetModalResult(int value) { modalResult_ = value; }
  VCL_PROPERTY(TButton, bool, Default, GetDefault, SetDefault);
  VCL_PROPERTY(TButton, bool, Cancel, GetCancel, SetCancel);
  VCL_PROPERTY(TButton, int, ModalResult, GetModalResult, SetModalResult);

  void Click() override;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CNCommand(TMessage& Message);
  // Its mnemonic clicks it.
  void CMDialogChar(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  VCL_MESSAGE_HANDLER(CM_DIALOGCHAR, TMessage, CMDialogChar)
  END_MESSAGE_MAP(TWinControl)

private:
  bool default_ = false;
  bool cancel_ = false;
  int modalResult_ = mrNone;
};

enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// A check box: a "BUTTON" of BS_3STATE that toggles itself on a click. OnClick comes once per
// change of its state, whether the user or the program made it.
class TCheckBox : public TWinControl {
public:
  explicit TCheckBox(TComponent* AOwner);

  [[nodiscard]] TCheckBoxState GetState() const { return state_; }
  void SetState(TCheckBoxState state);
  [[nodiscard]] bool GetChecked() const { return state_ == TCheckBoxState::cbChecked; }
  void SetChecked(bool checked) {
    SetState(checked ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
  }
  [[nodiscard]] bool GetAllowGrayed() const { return allowGrayed_; }
  void SetAllowGrayed(bool allow) { allowGrayed_ = allow; }
  VCL_PROPERTY(TCheckBox, TCheckBoxState, State, GetState, SetState);
  VCL_PROPERTY(TCheckBox, bool, Checked, GetChecked, SetChecked);
  VCL_PROPERTY(TCheckBox, bool, AllowGrayed, GetAllowGrayed, SetAllowGrayed);

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNCommand(TMessage& Message);
  // Its mnemonic focuses and toggles it.
  void CMDialogChar(TMessage& Message);
  void Toggle();

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  VCL_MESSAGE_HANDLER(CM_DIALOGCHAR, TMessage, CMDialogChar)
  END_MESSAGE_MAP(TWinControl)

private:
  TCheckBoxState state_ = TCheckBoxState::cbUnchecked;
  bool allowGrayed_ = false;
};

// A radio button: checking it clears the radio buttons beside it (the same parent); OnClick
// comes when it becomes checked.
class TRadioButton : public TWinControl {
public:
  explicit TRadioButton(TComponent* AOwner);

  [[nodiscard]] bool GetChecked() const { return checked_; }
  void SetChecked(bool checked);
  VCL_PROPERTY(TRadioButton, bool, Checked, GetChecked, SetChecked);

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNCommand(TMessage& Message);
  void CMDialogChar(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  VCL_MESSAGE_HANDLER(CM_DIALOGCHAR, TMessage, CMDialogChar)
  END_MESSAGE_MAP(TWinControl)

private:
  bool checked_ = false;
};

class TGroupBox : public TWinControl {
public:
  explicit TGroupBox(TComponent* AOwner);

protected:
  void CreateParams(TCreateParams& Params) override;
};

} // namespace vcl

namespace vcl {

// What single- and multi-line edits share: an "EDIT" window whose text limit counts GBK bytes.
// OnChange comes for every change of the text, the user's and the program's.
class TCustomEdit : public TWinControl {
public:
  explicit TCustomEdit(TComponent* AOwner);

  [[nodiscard]] int GetMaxLength() const { return maxLength_; }
  void SetMaxLength(int length);
  [[nodiscard]] bool GetReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  VCL_PROPERTY(TCustomEdit, int, MaxLength, GetMaxLength, SetMaxLength);
  VCL_PROPERTY(TCustomEdit, bool, ReadOnly, GetReadOnly, SetReadOnly);

  void SetText(String text) override;
  TNotifyEvent OnChange;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  virtual void Change();
  void CNCommand(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  END_MESSAGE_MAP(TWinControl)

private:
  int maxLength_ = 0; // 0: none
  bool readOnly_ = false;
};

class TEdit : public TCustomEdit {
public:
  explicit TEdit(TComponent* AOwner);

  // '\0': the text is shown.
  [[nodiscard]] char GetPasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  VCL_PROPERTY(TEdit, char, PasswordChar, GetPasswordChar, SetPasswordChar);

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;

private:
  char passwordChar_ = 0;
};

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo;

// A memo's lines, read from and written to its text.
class TMemoStrings : public TStrings {
public:
  explicit TMemoStrings(TMemo* memo) : memo_(memo) {}
  [[nodiscard]] int GetCount() const override;
  [[nodiscard]] String Get(int index) const override;
  void Insert(int index, const String& s) override;
  void Delete(int index) override;
  void Clear() override;
  void SetTextStr(String text) override;

private:
  [[nodiscard]] std::vector<String> Split() const;
  void Join(const std::vector<String>& lines);
  TMemo* memo_;
};

// A multi-line edit. Enter stays in it while WantReturns; ScrollBars and WordWrap make its window
// again when they change.
class TMemo : public TCustomEdit {
public:
  explicit TMemo(TComponent* AOwner);

  [[nodiscard]] TMemoStrings* GetLines() const { return const_cast<TMemoStrings*>(&lines_); }
  void SetLines(TMemoStrings* lines) { lines_.Assign(*lines); }
  [[nodiscard]] TScrollStyle GetScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle bars);
  [[nodiscard]] bool GetWordWrap() const { return wordWrap_; }
  void SetWordWrap(bool wrap);
  [[nodiscard]] bool GetWantReturns() const { return wantReturns_; }
  void SetWantReturns(bool want);
  VCL_PROPERTY(TMemo, TMemoStrings*, Lines, GetLines, SetLines);
  VCL_PROPERTY(TMemo, TScrollStyle, ScrollBars, GetScrollBars, SetScrollBars);
  VCL_PROPERTY(TMemo, bool, WordWrap, GetWordWrap, SetWordWrap);
  VCL_PROPERTY(TMemo, bool, WantReturns, GetWantReturns, SetWantReturns);

protected:
  void CreateParams(TCreateParams& Params) override;
  void CMWantSpecialKey(TMessage& Message);
  void RecreateWnd();

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CM_WANTSPECIALKEY, TMessage, CMWantSpecialKey)
  END_MESSAGE_MAP(TCustomEdit)

private:
  TMemoStrings lines_{this};
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
  bool wordWrap_ = true;
  bool wantReturns_ = true;
};

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox;

// A combo box's items: kept by the control too, so they outlive its window.
class TComboBoxStrings : public TStrings {
public:
  explicit TComboBoxStrings(TComboBox* combo) : combo_(combo) {}
  [[nodiscard]] int GetCount() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] String Get(int index) const override;
  void Insert(int index, const String& s) override;
  void Delete(int index) override;
  void Clear() override;

private:
  friend class TComboBox;
  TComboBox* combo_;
  std::vector<String> items_;
};

// A "COMBOBOX": csDropDown has an edit field, csDropDownList only the list. OnChange comes for
// the user's choice of an item and for each change the user makes to the edit field.
class TComboBox : public TWinControl {
public:
  explicit TComboBox(TComponent* AOwner);

  [[nodiscard]] TComboBoxStyle GetStyle() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  [[nodiscard]] TComboBoxStrings* GetItems() const {
    return const_cast<TComboBoxStrings*>(&items_);
  }
  void SetItems(TComboBoxStrings* items) { items_.Assign(*items); }
  [[nodiscard]] int GetItemIndex() const;
  void SetItemIndex(int index);
  VCL_PROPERTY(TComboBox, TComboBoxStyle, Style, GetStyle, SetStyle);
  VCL_PROPERTY(TComboBox, TComboBoxStrings*, Items, GetItems, SetItems);
  VCL_PROPERTY(TComboBox, int, ItemIndex, GetItemIndex, SetItemIndex);

  // A list without an edit field shows the item of that text, if there is one.
  void SetText(String text) override;
  TNotifyEvent OnChange;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  virtual void Change();
  void CNCommand(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  END_MESSAGE_MAP(TWinControl)

private:
  friend class TComboBoxStrings;
  TComboBoxStrings items_{this};
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int itemIndex_ = -1; // while there is no window
};

} // namespace vcl

#include "StdCtrlsLists.h"
