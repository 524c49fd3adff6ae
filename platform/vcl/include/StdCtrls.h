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
  // Draws (or with DT_CALCRECT measures) the caption in the rectangle.
  void DoDrawText(HDC dc, RECT& rect, UINT flags);
  void AdjustBounds();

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

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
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

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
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

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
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
