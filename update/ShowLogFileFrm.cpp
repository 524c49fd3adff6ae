/*
 * Builds the log window in code: a read-only memo above an OK button, plus a language table that
 * FormCreate loads from "Update.sil" in the program folder. FormShow then puts the package's log
 * into the memo when it can be read. Enter anywhere on the form acts as the OK button.
 */
#include "update/ShowLogFileFrm.h"

#include "update/LanguageFile.h"

namespace update {

using namespace vcl;

TfrmShowLogFile::TfrmShowLogFile(TComponent* AOwner, std::string programFolder, std::string logName)
    : TForm(AOwner), programFolder_(std::move(programFolder)), logName_(std::move(logName)) {
  Name = "frmShowLogFile";
  Caption = "升级日志";
  BorderStyle = TFormBorderStyle::bsSingle;
  BorderIcons = biSystemMenu;
  Position = TPosition::poScreenCenter;
  // KeyPreview lets the form see Enter before the focused control does, and FormKeyDown turns it
  // into a click on btnOK.
  KeyPreview = true;
  ClientWidth = 420;
  ClientHeight = 300;
  GetFont()->SetName("宋体");
  GetFont()->SetCharset(134); // GB2312_CHARSET
  GetFont()->SetSize(9);

  mmLogFile = new TMemo(this);
  mmLogFile->Name = "mmLogFile";
  mmLogFile->Parent = this;
  mmLogFile->SetBounds(0, 0, 420, 262);
  // Anchored on all four sides, the memo grows with the form while the button keeps its place at
  // the bottom right.
  mmLogFile->Anchors = akLeft | akTop | akRight | akBottom;
  mmLogFile->ReadOnly = true;
  mmLogFile->ScrollBars = TScrollStyle::ssBoth;
  mmLogFile->WordWrap = false;
  mmLogFile->Lines->Text = kDefaultText;

  btnOK = new TButton(this);
  btnOK->Name = "btnOK";
  btnOK->Parent = this;
  btnOK->Caption = "确定(&O)";
  btnOK->SetBounds(337, 270, 75, 25);
  btnOK->Anchors = akRight | akBottom;
  btnOK->Default = true;
  btnOK->OnClick = [this](TObject*) { btnOKClick(); };

  // The texts stored with the form: its caption, the button, the font and the memo's text.
  VqMultiLan1 = new TVqMultiLan(this);
  VqMultiLan1->Name = "VqMultiLan1";
  VqMultiLan1->Captions->Add("TfrmShowLogFile.TfrmShowLogFile=升级日志");
  VqMultiLan1->Captions->Add("TfrmShowLogFile.btnOK=确定(&O)");
  VqMultiLan1->Charsets->Add("TfrmShowLogFile.TfrmShowLogFile=GB2312_CHARSET");
  VqMultiLan1->Fonts->Add("TfrmShowLogFile.TfrmShowLogFile=宋体");
  // The memo's default text is registered too, so the language file can replace it.
  VqMultiLan1->Multilines->Add(std::string("TfrmShowLogFile.mmLogFile.Lines=") + kDefaultText);

  OnCreate = [this](TObject*) { FormCreate(); };
  OnShow = [this](TObject*) { FormShow(); };
  OnKeyDown = [this](TObject*, WORD& Key, TShiftState) { FormKeyDown(Key); };
}

void TfrmShowLogFile::FormCreate() {
  Color = static_cast<TColor>(RGB(239, 239, 239));
  VqMultiLan1->LoadLanguageFile(programFolder_ + "Update.sil");
}

void TfrmShowLogFile::FormShow() {
  // Without a log name the memo keeps the default text, or its replacement from the language file.
  if (logName_.empty()) {
    return;
  }
  if (std::optional<std::string> log = ReadPackageLog(programFolder_ + "temp\\" + logName_)) {
    // The memo is cleared only once the log has been read, so an unreadable log leaves the earlier
    // text in place.
    mmLogFile->Lines->Clear();
    mmLogFile->Lines->Text = *log;
  }
}

void TfrmShowLogFile::btnOKClick() {
  Close();
}

void TfrmShowLogFile::FormKeyDown(WORD& Key) {
  if (Key == VK_RETURN) {
    btnOK->Click();
  }
}

} // namespace update
