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

} // namespace vcl
