/*
 * A dialog that sets how many virtual drives there are and which letters they take. On create it
 * reads the current virtual and physical drives from the control library, lists the candidate
 * letters and checks those now in use. The standard view takes a count and a placing choice and
 * derives the letters; the advanced view takes the checked rows as they are; Button3 swaps the
 * views by showing the list and resizing the form. OK checks the choice, writes it, moves the
 * letters and offers a restart; a refusal or a failed write keeps the dialog open.
 */
#include "gui/Setdriver.h"

#include <string>
#include <vector>

#include "gui/ControlLibrary.h"
#include "gui/FormParts.h"
#include "gui/Mainwnd.h"
#include "gui/logic/DriveSetupChoice.h"
#include "installer/DriverRegistry.h"

namespace qnvmain {

using namespace vcl;

namespace {

// The advanced height is enough for GroupBox1, which ends at y 400; the standard height cuts the
// form just below the buttons.
constexpr int kStandardHeight = 210;
constexpr int kAdvancedHeight = 442;
// Image index in the main window's imglistInterfaceNormal for each drive row.
constexpr int kDriveImage = 2;

std::vector<DriveRow> RowsOf(TListView* list) {
  std::vector<DriveRow> rows;
  for (int i = 0; i < list->Items->Count; ++i) {
    TListItem* item = list->Items->Items(i);
    std::string caption = item->Caption;
    // A row with an empty caption gets the letter '\0'.
    rows.push_back({caption.empty() ? '\0' : caption[0], item->Checked});
  }
  return rows;
}

} // namespace

TSetDriverForm::TSetDriverForm(TComponent* AOwner) : TForm(AOwner) {
  Name = "SetDriverForm";
  Caption = "设置虚拟光驱";
  BorderStyle = TFormBorderStyle::bsDialog;
  BorderIcons = biSystemMenu | biMinimize;
  Position = TPosition::poMainFormCenter;
  SetBounds(0, 0, 346, kStandardHeight);
  Banner = MakeComponent<TPanel>(this, this, "Banner", 0, 0, 340, 48);
  Banner->Caption = "设置虚拟光驱的数目和盘符";
  Banner->Color = 0x00A06030;
  Banner->Font->Color = 0x00FFFFFF;
  Banner->BevelOuter = TPanelBevel::bvNone;
  Label1 = MakeComponent<TLabel>(this, this, "Label1", 16, 64, 140, 13);
  Label1->Caption = "请选择虚拟光驱的数目";
  Edit1 = MakeComponent<TEdit>(this, this, "Edit1", 170, 60, 40, 21);
  Edit1->ReadOnly = true;
  Edit1->Text = "1";
  UpDown1 = MakeComponent<TUpDown>(this, this, "UpDown1", 210, 60, 16, 21);
  UpDown1->Min = 1;
  // Only a first value; FormCreate sets the real Max from the candidate letters and the physical
  // drives.
  UpDown1->Max = 23;
  UpDown1->Position = 1;
  UpDown1->Wrap = false;
  UpDown1->Associate = Edit1;
  CheckBox1 = MakeComponent<TCheckBox>(this, this, "CheckBox1", 16, 94, 310, 17);
  CheckBox1->Caption = "下一次启动后虚拟光驱在物理光驱后面";
  CheckBox1->Checked = true;
  Button1 = MakeComponent<TButton>(this, this, "Button1", 88, 130, 75, 25);
  Button1->Caption = "确定(&O)";
  Button1->Default = true;
  Button1->OnClick = [this](TObject*) { Button1Click(); };
  Button2 = MakeCancelButton(this, this, "Button2", 170, 130);
  Button3 = MakeComponent<TButton>(this, this, "Button3", 252, 130, 75, 25);
  Button3->OnClick = [this](TObject*) { Button3Click(); };
  GroupBox1 = MakeComponent<TGroupBox>(this, this, "GroupBox1", 8, 170, 322, 230);
  GroupBox1->Caption = "设置虚拟光驱";
  ListView1 = MakeComponent<TListView>(this, GroupBox1, "ListView1", 8, 18, 306, 204);
  ListView1->Checkboxes = true;
  ListView1->RowSelect = true;
  ListView1->OnDblClick = [this](TObject*) { ListView1DblClick(); };
  OnCreate = [this](TObject*) { FormCreate(); };
}

void TSetDriverForm::FormCreate() {
  Color = ClientColor;
  // Without the main window the rows have no images.
  if (fmQNVDR != nullptr) {
    ListView1->LargeImages = fmQNVDR->imglistInterfaceNormal;
    ListView1->SmallImages = fmQNVDR->imglistInterfaceNormal;
  }
  char virtualLetters[27] = {};
  int virtualCount = Control().GetVirtualCDROMs(virtualLetters);
  // The count is clamped to 0..26, so the string takes at most the array's 26 letters and a
  // negative count gives none.
  std::string current(virtualLetters, static_cast<std::size_t>(std::clamp(virtualCount, 0, 26)));
  char physical[27] = {};
  physicalCount_ = std::clamp(Control().GetPhysicalCDROMs(physical), 0, 26);
  std::vector<char> letters =
      CandidateLetters([](const std::string& root) { return GetDriveTypeA(root.c_str()); });
  for (char letter : letters) {
    TListItem* item = ListView1->Items->Add();
    item->Caption = std::string(1, letter) + ":";
    item->ImageIndex = kDriveImage;
    // Rows for letters that are virtual drives now start checked.
    item->Checked = current.find(letter) != std::string::npos;
  }
  UpDown1->Max = UpDownMaximum(letters.size(), static_cast<std::size_t>(physicalCount_));
  ShowStandardView();
}

void TSetDriverForm::ShowStandardView() {
  GroupBox1->Visible = false;
  ListView1->Visible = false;
  for (TControl* c : std::initializer_list<TControl*>{Label1, Edit1, UpDown1, CheckBox1}) {
    c->Enabled = true;
  }
  Button3->Caption = "高级>>(&A)";
  Height = kStandardHeight;
}

void TSetDriverForm::ShowAdvancedView() {
  GroupBox1->Visible = true;
  ListView1->Visible = true;
  for (TControl* c : std::initializer_list<TControl*>{Label1, Edit1, UpDown1, CheckBox1}) {
    c->Enabled = false;
  }
  Button3->Caption = "<<标准(&A)";
  Height = kAdvancedHeight;
}

void TSetDriverForm::Button3Click() {
  // The list's visibility is the view state: hidden means the standard view.
  if (!ListView1->Visible) {
    ShowAdvancedView();
  } else {
    ShowStandardView();
  }
}

void TSetDriverForm::ListView1DblClick() {
  if (TListItem* item = ListView1->Selected) {
    item->Checked = !item->Checked;
  }
}

void TSetDriverForm::Button1Click() {
  std::vector<DriveRow> rows = RowsOf(ListView1);
  std::string letters;
  int count = 0;
  // The view on show decides the source: the checked rows in the advanced view, the count and
  // CheckBox1's placing in the standard one.
  if (ListView1->Visible) {
    letters = CollectCheckedLetters(rows);
    count = static_cast<int>(letters.size());
  } else {
    count = UpDown1->Position;
    letters = CollectStandardLetters(rows, static_cast<std::size_t>(physicalCount_), count,
                                     CheckBox1->Checked);
  }
  // A refusal keeps the dialog open with nothing written.
  if (std::optional<std::string> refusal =
          CheckChoice(rows.size(), static_cast<std::size_t>(physicalCount_), count)) {
    Application->MessageBox(*refusal, "警告", MB_OK | MB_ICONINFORMATION);
    return;
  }
  // Letters moved for a count the drivers would not read would leave physical and virtual
  // drives disagreeing after the restart.
  if (!WriteDriveSetup(count, letters)) {
    Application->MessageBox("无法保存虚拟光驱设置！", "警告", MB_OK | MB_ICONWARNING);
    return;
  }
  // The letters move only once the setup is written.
  installer::AssignDriveLetters(letters.c_str(), count);
  int answer = Application->MessageBox(
      "重新设置虚拟光驱的数目或盘符需要重新启动计算机，\n是否立即重新启动？", "重启",
      MB_YESNO | MB_ICONQUESTION);
  if (answer == IDYES && !Control().Reboot()) {
    Application->MessageBox("无法重新启动计算机，请手动重新启动！", "重启",
                            MB_OK | MB_ICONWARNING);
  }
  // The dialog closes with mrOk whatever the restart answer.
  ModalResult = mrOk;
}

} // namespace qnvmain
