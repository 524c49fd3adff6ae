// The converter program's one form: converts Video CD track files (".DAT", MPEG-1) into MPEG-4
// AVI files through QNCVKRN's VCD2DivX, one chosen file at a time or every checked file of a
// Video CD's MPEGAV folder, and follows the main program's skin changes.
#pragma once

#include <atomic>
#include <vcl.h>

// What the progress callback records on the library's worker and the form's wait reads: the
// user's cancel or a failure report, the 101, the last percent, and that a final report (101 or
// 102) came, after which the library touches neither the target nor the callback again.
struct TConversionFlags {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> done{false};
  std::atomic<LONG> percent{0};
  // The thread that waits: the final report wakes its wait at once with a thread message.
  std::atomic<DWORD> waiter{0};
};

// The program's folder (a Windows path, no trailing '\'): the skin library and "sKIN.INI" lie
// there. Start-up sets it from the program's file name.
extern vcl::String ProgramDir;
// The client colour read from "sKIN.INI" (0: none).
extern vcl::TColor ClientColor;

// Calls export n ("1" at start, "6" after a skin change) of ProgramDir's "Facette.dll"; a missing
// library or export is ignored.
void LoadSkinExport(int n);
// [Client] Color of ProgramDir's "sKIN.INI" as a decimal TColor; text that is no decimal number
// of 32 bits gives 0. False when nothing was read.
bool ReadClientColor(vcl::TColor* color);
// The progress callback given to VCD2DivX (runs on the library's worker; touches no window).
LONG WINAPI ConversionProgress(LONG value);

class TfmVcd2Mpeg4 : public vcl::TForm {
public:
  explicit TfmVcd2Mpeg4(vcl::TComponent* AOwner);

  vcl::TPanel* Panel1;
  vcl::TLabel* Label3;
  vcl::TEdit* Edit1;
  vcl::TButton* BtnSelectVCD;
  vcl::TLabel* Label4;
  vcl::TEdit* Edit2;
  vcl::TButton* BtnSelectMPEG4;
  vcl::TButton* BtnConvert;
  vcl::TButton* BtnExit;
  vcl::TPanel* Panel2;
  vcl::TLabel* Label1;
  vcl::TListView* ListView1;
  vcl::TLabel* Label5;
  vcl::TEdit* Edit3;
  vcl::TButton* BtnSelectDirectory;
  vcl::TButton* BtnConvertDirectory;
  vcl::TButton* BtnExit1;
  vcl::TPanel* Panel3;
  vcl::TLabel* Label2;
  vcl::TCGauge* CGauge1;
  vcl::TButton* BtnCancel;
  vcl::TOpenDialog* OpenDialog1;
  vcl::TSaveDialog* SaveDialog1;

  void FormCreate(vcl::TObject* Sender);
  void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);
  void BtnSelectVCDClick(vcl::TObject* Sender);
  void BtnSelectMPEG4Click(vcl::TObject* Sender);
  void BtnConvertClick(vcl::TObject* Sender);
  void BtnExitClick(vcl::TObject* Sender);
  void BtnSelectDirectoryClick(vcl::TObject* Sender);
  void BtnConvertDirectoryClick(vcl::TObject* Sender);
  void BtnExit1Click(vcl::TObject* Sender);
  void BtnCancelClick(vcl::TObject* Sender);

  // 0 single file, 1 directory, 2 progress; any other number changes nothing.
  void ShowPanel(int n);
  // 1: go on (converted, or a missing source or a declined overwrite after its box); 0: the
  // conversion failed or was cancelled.
  int ConvertFile(const vcl::String& source, const vcl::String& target, bool verbose);

  void WndProc(vcl::TMessage& Message) override;

  TConversionFlags flags;

private:
  // The wait for the library's final report: a close or the end of the session meanwhile only
  // cancels, so no hidden process goes on converting.
  void WaitForConversion();
  [[nodiscard]] bool Closing() const;

  bool converting_ = false;
  bool closeRequested_ = false;
};

extern TfmVcd2Mpeg4* fmVcd2Mpeg4;
