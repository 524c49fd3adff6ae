/*
 * Builds the borderless loading panel in code and keeps it on top, centred on the main window. It
 * holds one raised panel that fills it and a 16-pixel label inside. frmLoad is set by the main
 * window when it creates the panel.
 */
#include "gui/Load.h"

namespace qnvmain {

TfrmLoad* frmLoad = nullptr;

using namespace vcl;

TfrmLoad::TfrmLoad(TComponent* AOwner) : TForm(AOwner) {
  Name = "frmLoad";
  BorderStyle = TFormBorderStyle::bsNone;
  FormStyle = TFormStyle::fsStayOnTop;
  Position = TPosition::poMainFormCenter;
  SetBounds(0, 0, 206, 52);
  Panel1 = new TPanel(this);
  Panel1->Name = "Panel1";
  Panel1->Parent = this;
  Panel1->Align = TAlign::alClient;
  Panel1->BevelWidth = 2;
  Panel1->Caption = "";
  Label1 = new TLabel(this);
  Label1->Name = "Label1";
  Label1->Parent = Panel1;
  Label1->Font->Height = -16;
  Label1->Caption = "正在载入资料. . .";
  Label1->SetBounds(24, 16, 160, 20);
  Label1->AutoSize = true;
}

} // namespace qnvmain
