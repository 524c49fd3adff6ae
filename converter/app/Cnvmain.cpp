/*
 * Runs a dialog that converts Video CD .DAT files to AVI through the converter library's VCD2DivX.
 * The form holds three panels of one size stacked at its origin and shows one at a time: single
 * file, the file list of a drive's MPEGAV folder, and progress. ConvertFile starts each
 * conversion, then WaitForConversion serves messages until ConversionProgress reports the end
 * through the form's flags, found by that callback through gFlags. A close asked for
 * mid-conversion only cancels, and the close is posted again once the wait ends.
 */
#include "converter/app/Cnvmain.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "converter/lib/AviKernel.h"

using namespace vcl;

// Every skin path is built as ProgramDir plus a backslash and a file name.
String ProgramDir;
// Zero means FormCreate keeps the form's own color.
TColor ClientColor = 0;
TfmVcd2Mpeg4* fmVcd2Mpeg4 = nullptr;

namespace {

// The flags of the form that converts: ConversionProgress has no argument to find them by. It
// cannot dangle: the form does not close while a conversion lives.
std::atomic<TConversionFlags*> gFlags{nullptr};

// Each turn of the wait serves the messages, then sleeps until the next one or this long: the
// gauge follows the percent closely enough, and the encoder keeps the processor.
constexpr DWORD kWaitTurnMs = 50;

// Text that is a decimal number of 32 bits, else 0.
TColor ColorOf(const char* text, std::size_t size) {
  // from_chars must consume the whole text: "255" gives 255, while "12x" or an empty read gives 0.
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text, text + size, value, 10);
  return error == std::errc() && end == text + size ? static_cast<TColor>(value) : 0;
}

// A thread message, not a window's: the wait's turn ends now rather than at its time.
void WakeWaiter(const TConversionFlags& flags) {
  // Zero means no conversion has named a thread, so nothing is posted.
  if (DWORD thread = flags.waiter.load(); thread != 0) {
    PostThreadMessageA(thread, WM_NULL, 0, 0);
  }
}

TButton* MakeButton(TfmVcd2Mpeg4* form, TWinControl* parent, const char* name, const char* caption,
                    int left, int top, int width) {
  auto* button = new TButton(form);
  button->Name = name;
  button->Parent = parent;
  button->SetBounds(left, top, width, 25);
  button->Caption = caption;
  return button;
}

TLabel* MakeLabel(TfmVcd2Mpeg4* form, TWinControl* parent, const char* name, const char* caption,
                  int left, int top) {
  auto* label = new TLabel(form);
  label->Name = name;
  label->Parent = parent;
  label->Left = left;
  label->Top = top;
  label->Caption = caption;
  return label;
}

TEdit* MakeEdit(TfmVcd2Mpeg4* form, TWinControl* parent, const char* name, int left, int top,
                int width) {
  auto* edit = new TEdit(form);
  edit->Name = name;
  edit->Parent = parent;
  edit->SetBounds(left, top, width, 21);
  edit->Text = "";
  return edit;
}

// Each panel is 410 by 180, the size FormCreate later copies into the client area.
TPanel* MakePanel(TfmVcd2Mpeg4* form, const char* name) {
  auto* panel = new TPanel(form);
  panel->Name = name;
  panel->Parent = form;
  panel->SetBounds(0, 0, 410, 180);
  panel->Caption = "";
  return panel;
}

} // namespace

// The export is looked up by the name that is the decimal text of n, so 6 looks for "6"; a missing
// library or export does nothing.
void LoadSkinExport(int n) {
  HMODULE skin = LoadLibraryA((ProgramDir + "\\Facette.dll").c_str());
  if (skin == nullptr) {
    return;
  }
  using SkinExport = void(WINAPI*)();
  if (auto call = reinterpret_cast<SkinExport>(GetProcAddress(skin, std::to_string(n).c_str()))) {
    call();
  }
}

// The text is read from key Color of section [Client] in sKIN.INI in ProgramDir; text that is not
// a number still returns true, with the color set to 0.
bool ReadClientColor(TColor* color) {
  char buffer[15] = {};
  DWORD read = GetPrivateProfileStringA("Client", "Color", "", buffer, sizeof buffer,
                                        (ProgramDir + "\\sKIN.INI").c_str());
  *color = ColorOf(buffer, read);
  return read > 0;
}

// The return value answers the library: 1 to go on, 0 once a cancel is pending.
LONG WINAPI ConversionProgress(LONG value) {
  TConversionFlags* flags = gFlags.load();
  if (flags == nullptr) {
    return 0;
  }
  // The library puts the whole target in place before its 101, so a 101 after a cancel still
  // means the file is there.
  if (value == 101) {
    flags->finished = true;
    flags->done = true;
    WakeWaiter(*flags);
    return 1;
  }
  // 102 ends the conversion as cancelled; any other value above 101 marks a cancel but leaves the
  // wait running.
  if (value > 101) {
    flags->cancelled = true;
    if (value == 102) {
      flags->done = true;
      WakeWaiter(*flags);
    }
    return 0;
  }
  // A cancel set by the form makes every later percent answer 0 without moving the gauge.
  if (flags->cancelled) {
    return 0;
  }
  flags->percent = value;
  return 1;
}

// The form is built in code. Buttons are 25 high and edits 21, and every handler is a lambda
// forwarding to the member of the same name.
TfmVcd2Mpeg4::TfmVcd2Mpeg4(TComponent* AOwner) : TForm(AOwner) {
  Name = "fmVcd2Mpeg4";
  Caption = "VCD转化成DivX (MPEG4)";
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poDesktopCenter;
  ClientWidth = 410;
  ClientHeight = 180;

  Panel1 = MakePanel(this, "Panel1");
  Label3 = MakeLabel(this, Panel1, "Label3", "请选择VCD文件(&V)", 16, 16);
  Edit1 = MakeEdit(this, Panel1, "Edit1", 16, 36, 330);
  BtnSelectVCD = MakeButton(this, Panel1, "BtnSelectVCD", "...", 354, 34, 40);
  Label4 = MakeLabel(this, Panel1, "Label4", "请选择MPEG4文件(&M)", 16, 70);
  Edit2 = MakeEdit(this, Panel1, "Edit2", 16, 90, 330);
  BtnSelectMPEG4 = MakeButton(this, Panel1, "BtnSelectMPEG4", "...", 354, 88, 40);
  BtnConvert = MakeButton(this, Panel1, "BtnConvert", "开始(&S)", 226, 138, 80);
  BtnExit = MakeButton(this, Panel1, "BtnExit", "关闭(&C)", 314, 138, 80);

  Panel2 = MakePanel(this, "Panel2");
  Label1 = MakeLabel(this, Panel2, "Label1", "F:", 16, 10);
  ListView1 = new TListView(this);
  ListView1->Name = "ListView1";
  ListView1->Parent = Panel2;
  ListView1->SetBounds(16, 28, 254, 140);
  ListView1->ViewStyle = TViewStyle::vsReport;
  TListColumn* column = ListView1->Columns->Add();
  column->Caption = "文件列表";
  column->Width = 250;
  ListView1->Checkboxes = true;
  ListView1->ReadOnly = true;
  ListView1->RowSelect = true;
  Label5 = MakeLabel(this, Panel2, "Label5", "请选择一个目录(&D)", 280, 28);
  Edit3 = MakeEdit(this, Panel2, "Edit3", 280, 48, 86);
  BtnSelectDirectory = MakeButton(this, Panel2, "BtnSelectDirectory", "...", 370, 46, 24);
  BtnConvertDirectory =
      MakeButton(this, Panel2, "BtnConvertDirectory", "转换目录(&C)", 280, 108, 114);
  BtnExit1 = MakeButton(this, Panel2, "BtnExit1", "关闭(&C)", 280, 143, 114);

  Panel3 = MakePanel(this, "Panel3");
  Label2 = MakeLabel(this, Panel3, "Label2", "正在转换文件...", 16, 40);
  CGauge1 = new TCGauge(this);
  CGauge1->Name = "CGauge1";
  CGauge1->Parent = Panel3;
  CGauge1->SetBounds(16, 62, 378, 24);
  BtnCancel = MakeButton(this, Panel3, "BtnCancel", "取消(&C)", 165, 122, 80);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Name = "OpenDialog1";
  OpenDialog1->DefaultExt = "*.DAT";
  OpenDialog1->Filter = "Video CD文件|*.DAT";
  OpenDialog1->Options = ofFileMustExist | ofPathMustExist;
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->Name = "SaveDialog1";
  SaveDialog1->DefaultExt = "*.AVI";
  SaveDialog1->Filter = "DivX (MPEG4)文件|*.AVI";
  SaveDialog1->Options = ofOverwritePrompt | ofPathMustExist;

  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  BtnSelectVCD->OnClick = [this](TObject* sender) { BtnSelectVCDClick(sender); };
  BtnSelectMPEG4->OnClick = [this](TObject* sender) { BtnSelectMPEG4Click(sender); };
  BtnConvert->OnClick = [this](TObject* sender) { BtnConvertClick(sender); };
  BtnExit->OnClick = [this](TObject* sender) { BtnExitClick(sender); };
  BtnSelectDirectory->OnClick = [this](TObject* sender) { BtnSelectDirectoryClick(sender); };
  BtnConvertDirectory->OnClick = [this](TObject* sender) { BtnConvertDirectoryClick(sender); };
  BtnExit1->OnClick = [this](TObject* sender) { BtnExit1Click(sender); };
  BtnCancel->OnClick = [this](TObject* sender) { BtnCancelClick(sender); };
}

void TfmVcd2Mpeg4::FormCreate(TObject* /*Sender*/) {
  // Set again by ConvertFile; the callback returns 0 at once while this pointer is null.
  gFlags = &flags;
  if (ClientColor != 0) {
    Color = ClientColor;
  }
  // The panels overlap, so ShowPanel's visibility alone picks the page.
  for (TPanel* panel : {Panel1, Panel2, Panel3}) {
    panel->Left = 0;
    panel->Top = 0;
  }
  ClientWidth = Panel1->Width;
  ClientHeight = Panel1->Height;
  ShowPanel(0);
  // With exactly one argument that starts with a letter, the form opens on the directory panel for
  // that drive. Every other command line stays on the single file panel.
  if (ParamCount() != 1) {
    return;
  }
  String drive = ParamStr(1);
  // A drive letter, not a switch such as "--noskin".
  unsigned char first = static_cast<unsigned char>(drive[0]);
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    return;
  }
  Label1->Caption = drive + ":";
  ShowPanel(1);
  // Only the first character is used, so "F" and "F:\" both list F:\MPEGAV\*.DAT.
  String folder = String(1, drive[0]) + ":\\MPEGAV";
  WIN32_FIND_DATAA entry{};
  HANDLE search = FindFirstFileA((folder + "\\*.DAT").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  // Every found file is added checked; subfolders matching the pattern are skipped.
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    TListItem* item = ListView1->Items->Add();
    item->Caption = folder + "\\" + entry.cFileName;
    item->Checked = true;
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}

// The close is refused while converting; ConvertFile posts WM_CLOSE after the conversion has
// ended.
void TfmVcd2Mpeg4::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  if (converting_) {
    flags.cancelled = true;
    closeRequested_ = true;
    CanClose = false;
  }
}

// A number outside 0 to 2 leaves the panels as they are.
void TfmVcd2Mpeg4::ShowPanel(int n) {
  if (n < 0 || n > 2) {
    return;
  }
  TPanel* panels[] = {Panel1, Panel2, Panel3};
  for (int i = 0; i < 3; ++i) {
    panels[i]->Visible = i == n;
  }
}

void TfmVcd2Mpeg4::BtnSelectVCDClick(TObject* /*Sender*/) {
  if (OpenDialog1->Execute()) {
    Edit1->Text = OpenDialog1->FileName;
  }
}

void TfmVcd2Mpeg4::BtnSelectMPEG4Click(TObject* /*Sender*/) {
  if (SaveDialog1->Execute()) {
    Edit2->Text = SaveDialog1->FileName;
  }
}

void TfmVcd2Mpeg4::BtnSelectDirectoryClick(TObject* /*Sender*/) {
  String folder;
  if (SelectDirectory("请选择一个目录...", "", folder)) {
    Edit3->Text = folder;
  }
}

void TfmVcd2Mpeg4::BtnExitClick(TObject* /*Sender*/) {
  Close();
}

void TfmVcd2Mpeg4::BtnExit1Click(TObject* /*Sender*/) {
  Close();
}

void TfmVcd2Mpeg4::BtnCancelClick(TObject* /*Sender*/) {
  flags.cancelled = true;
}

// On return the single file panel is shown again, whatever the result.
void TfmVcd2Mpeg4::BtnConvertClick(TObject* /*Sender*/) {
  ShowPanel(2);
  ConvertFile(Edit1->Text, Edit2->Text, true);
  ShowPanel(0);
}

void TfmVcd2Mpeg4::BtnConvertDirectoryClick(TObject* /*Sender*/) {
  String folder = Edit3->Text;
  if (folder.empty()) {
    return;
  }
  // The folder is created if it is missing.
  CreateDir(folder);
  ShowPanel(2);
  for (int i = 0; i < ListView1->Items->Count; ++i) {
    TListItem* item = ListView1->Items->Items(i);
    if (!item->Checked) {
      continue;
    }
    String source = item->Caption;
    // "F:\MPEGAV\MUSIC01.DAT" into "C:\out" becomes "C:\out\MUSIC01.AVI".
    String target = folder + "\\" + ChangeFileExt(ExtractFileName(source), ".AVI");
    // A missing source or a declined overwrite returns 1, so the loop moves on to the next item.
    // Only a failed or cancelled conversion stops the run.
    if (ConvertFile(source, target, false) == 0) {
      // While closing, no message box is shown and the form stays on the progress panel.
      if (Closing()) {
        return;
      }
      Application->MessageBox("转换失败!", "信息", MB_OK);
      ShowPanel(1);
      return;
    }
  }
  Application->MessageBox("文件转换成功!", "信息", MB_OK);
  ShowPanel(1);
}

bool TfmVcd2Mpeg4::Closing() const {
  return closeRequested_ || Application->Terminated;
}

int TfmVcd2Mpeg4::ConvertFile(const String& source, const String& target, bool verbose) {
  if (!FileExists(source)) {
    Application->MessageBox("指定的VCD文件不存在！请检查文件的有效性！", "转化",
                            MB_OK | MB_ICONERROR);
    return 1;
  }
  if (FileExists(target) && Application->MessageBox("文件已经存在！是否覆盖？", "转化",
                                                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return 1;
  }
  // Panel3's own label: Label1 is the directory panel's drive, hidden meanwhile.
  Label2->Caption = "正在转换" + ExtractFileName(source) + "，进度为：";
  CGauge1->Progress = 0;
  // The flags are reset before the library starts, so nothing left from the last file can end this
  // wait early.
  flags.cancelled = false;
  flags.finished = false;
  flags.done = false;
  flags.percent = 0;
  // The wait runs on this thread, and the callback wakes it here.
  flags.waiter = GetCurrentThreadId();
  gFlags = &flags;
  converting_ = true;
  VCD2DivX(source.c_str(), target.c_str(), ConversionProgress);
  WaitForConversion();
  converting_ = false;
  // The gauge shows the last percent received, even when the wait ended between turns.
  CGauge1->Progress = flags.percent;
  if (Closing()) {
    // A quitting application needs no WM_CLOSE; only the form's own refused close is asked for
    // again.
    if (closeRequested_) {
      PostMessageA(Handle, WM_CLOSE, 0, 0);
    }
    return 0;
  }
  // finished is set only by a 101, so a cancel ending in 102 counts as failure.
  if (flags.finished) {
    if (verbose) {
      Application->MessageBox("文件已经转换成功！", "信息", MB_OK);
    }
    return 1;
  }
  if (verbose) {
    Application->MessageBox("文件转换未成功！", "信息", MB_OK);
  }
  return 0;
}

void TfmVcd2Mpeg4::WaitForConversion() {
  // Only the final report ends the wait: until then the worker may still write the target, and
  // the next file must not start over it. A cancel only makes the callback answer 0.
  while (!flags.done) {
    // Messages served here can run BtnCancelClick or FormCloseQuery, which only set the flags the
    // callback reads.
    CGauge1->Progress = flags.percent;
    Application->ProcessMessages();
    if (Application->Terminated) {
      flags.cancelled = true;
    }
    if (!flags.done) {
      // With no handles, the wait ends on any input, on the WM_NULL posted by WakeWaiter, or after
      // 50 ms.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, kWaitTurnMs, QS_ALLINPUT);
    }
  }
}

void TfmVcd2Mpeg4::WndProc(TMessage& Message) {
  // The message number is registered once, on the first message this window gets.
  static const UINT skinChanged = RegisterWindowMessageA("QNVDR_GUI");
  if (Message.Msg != skinChanged) {
    TForm::WndProc(Message);
    return;
  }
  // Export 6 of the skin library is called before the color is read again.
  LoadSkinExport(6);
  TColor color = 0;
  if (!ReadClientColor(&color)) {
    Application->MessageBox("FAil INI", "", MB_OK);
  }
  // A failed read still applies color 0 here. FormCreate skips a 0 color, but this path does not.
  ClientColor = color;
  Color = color;
  // A wParam of 1 repaints the whole frame in the new skin. The skin message is not passed on to
  // TForm::WndProc.
  SendMessageA(Handle, WM_NCPAINT, 1, 0);
}
