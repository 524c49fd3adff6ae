/*
 * Builds the dialog that edits an image record's name, category, comment and QNI password, and
 * applies what ImageInfoEditor decides. SetMode hides panels by mode, shrinks the form and fills
 * the fields from the library record named by the list item's caption. On OK, btnOkClick packs the
 * record and the typed fields into an EditorInput and writes the QNI header through the control
 * library when the editor asks. It then applies the outcome to the record and the main window.
 * SetMode must come before OK, since it stores the mode and the caption the lookup uses.
 */
#include "gui/Editimageinfo.h"

#include <cstring>

#include "gui/ControlLibrary.h"
#include "gui/FormParts.h"
#include "gui/Mainwnd.h"
#include "gui/logic/ImageCategories.h"
#include "gui/logic/ImageInfoEditor.h"
#include "gui/logic/QniPassword.h"

namespace qnvmain {

using namespace vcl;

namespace {

// Panels get no outer bevel and take their final size from Align once EnableAlign runs.
TPanel* MakePanel(TComponent* owner, TWinControl* parent, const char* name, int top, int height,
                  TAlign align) {
  auto* panel = MakeComponent<TPanel>(owner, parent, name, 0, top, 360, height);
  panel->Align = align;
  panel->BevelOuter = TPanelBevel::bvNone;
  return panel;
}

std::string EditText(const TCustomEdit* edit) { return edit->Text; }

} // namespace

TEditImageInfoForm::TEditImageInfoForm(TComponent* AOwner) : TForm(AOwner) {
  Name = "EditImageInfoForm";
  Caption = "编辑虚拟光盘信息";
  BorderStyle = TFormBorderStyle::bsDialog;
  Position = TPosition::poOwnerFormCenter;
  SetBounds(0, 0, 366, 414);
  // Laid out once every part is in its place, as a form being read.
  DisableAlign();
  // Panel1 holds both password groups and fills whatever the bottom-aligned Panel2 and Panel3
  // leave.
  Panel1 = MakePanel(this, this, "Panel1", 0, 150, TAlign::alClient);
  Panel4 = MakePanel(this, Panel1, "Panel4", 0, 60, TAlign::alTop);
  auto* group1 = MakeComponent<TGroupBox>(this, Panel4, "GroupBox1", 8, 4, 344, 52);
  group1->Caption = "原密码";
  Edit1 = PasswordEdit(group1, "Label1", "输入密码：", "Edit1", 20);
  Panel5 = MakePanel(this, Panel1, "Panel5", 60, 90, TAlign::alClient);
  auto* group2 = MakeComponent<TGroupBox>(this, Panel5, "GroupBox2", 8, 2, 344, 84);
  group2->Caption = "更改密码";
  Edit2 = PasswordEdit(group2, "Label2", "输入新密码：", "Edit2", 20);
  Edit3 = PasswordEdit(group2, "Label3", "确认密码：", "Edit3", 50);
  Panel2 = MakePanel(this, this, "Panel2", 150, 200, TAlign::alBottom);
  MakeComponent<TLabel>(this, Panel2, "Label4", 16, 11, 70, 13)->Caption = "光盘名：";
  edtName = MakeComponent<TEdit>(this, Panel2, "edtName", 90, 8, 262, 21);
  edtName->MaxLength = 255;
  MakeComponent<TLabel>(this, Panel2, "Label5", 16, 39, 70, 13)->Caption = "类别：";
  cobSort = MakeComponent<TComboBox>(this, Panel2, "cobSort", 90, 36, 262, 21);
  cobSort->Text = "请选择...";
  auto* group3 = MakeComponent<TGroupBox>(this, Panel2, "GroupBox3", 8, 64, 344, 130);
  group3->Caption = "编辑注释信息";
  Memo1 = MakeComponent<TMemo>(this, group3, "Memo1", 8, 18, 328, 104);
  Memo1->MaxLength = kCommentEditLimit;
  Memo1->ScrollBars = TScrollStyle::ssVertical;
  Panel3 = MakePanel(this, this, "Panel3", 350, 40, TAlign::alBottom);
  btnOk = MakeComponent<TButton>(this, Panel3, "btnOk", 190, 8, 75, 25);
  btnOk->Caption = "确定";
  btnOk->Default = true;
  btnOk->OnClick = [this](TObject*) { btnOkClick(); };
  Button2 = MakeCancelButton(this, Panel3, "Button2", 275, 8);
  EnableAlign();
  OnCreate = [this](TObject*) { FormCreate(); };
}

TEditImageInfoForm::~TEditImageInfoForm() {
  // The typed passwords go with the dialog.
  for (TEdit* edit : {Edit1, Edit2, Edit3}) {
    // Each password edit's text goes to ClearSecret as a copy, and the control's own text is then
    // emptied.
    std::string text = edit->Text;
    ClearSecret(text);
    edit->Text = "";
  }
}

TEdit* TEditImageInfoForm::PasswordEdit(TWinControl* parent, const char* label,
                                        const char* caption, const char* name, int top) {
  MakeComponent<TLabel>(this, parent, label, 16, top + 3, 72, 13)->Caption = caption;
  auto* edit = MakeComponent<TEdit>(this, parent, name, 100, top, 200, 21);
  edit->PasswordChar = '*';
  edit->MaxLength = static_cast<int>(kPasswordEditLimit);
  return edit;
}

void TEditImageInfoForm::FormCreate() {
  Color = ClientColor;
}

// Mode 1 hides the new-password group, 2 the name, category and comment panel, 4 both password
// panels (and fills the categories), 5 all but the old password; other modes change nothing.
// Height shrinks by each hidden panel, e.g. mode 2 on a fresh form takes Panel2's 200 off 414,
// leaving 214.
void TEditImageInfoForm::SetMode(int mode, TListItem* item) {
  mode_ = mode;
  switch (mode) {
  case 1:
    Caption = "编辑光盘属性";
    Panel5->Visible = false;
    Height = Height - Panel5->Height;
    break;
  case 2:
    Caption = "密码更改";
    Panel2->Visible = false;
    Height = Height - Panel2->Height;
    break;
  case 4:
    Caption = "编辑光盘属性";
    Panel1->Visible = false;
    Height = Height - Panel1->Height;
    for (const char* category : kImageCategories) {
      cobSort->Items->Add(category);
    }
    break;
  case 5:
    Caption = "密码输入";
    Panel5->Visible = false;
    Panel2->Visible = false;
    Height = Height - Panel5->Height - Panel2->Height;
    Panel2->Height = 0;
    break;
  default:
    break;
  }
  item_ = item;
  // caption_ is the key btnOkClick looks the record up by later; a null item leaves it empty and
  // the fields as built.
  caption_ = item != nullptr ? item->Caption() : std::string();
  if (fmQNVDR == nullptr || item == nullptr) {
    return;
  }
  // Without a matching record the edits keep their empty text and the combo its prompt.
  if (const ImageRecord* record =
          fmQNVDR->Library.FindImageRecord(ImageLibrary::Key::ByName, caption_)) {
    edtName->Text = record->name;
    cobSort->Text = record->sort;
    Memo1->Text = record->detail;
  }
}

// Compares each virtual drive's inserted path with path as exact strings, so a path differing only
// in case does not count. At most 26 letters are read, leaving the 27th byte as terminator; a
// drive whose query fails is skipped.
bool TEditImageInfoForm::InDrive(const std::string& path) const {
  char letters[27] = {};
  int count = Control().GetVirtualCDROMs(letters);
  for (int i = 0; i < count && i < 26; ++i) {
    char inserted[260] = {};
    if (Control().QueryImageFilePath(letters[i], inserted, sizeof inserted) &&
        inserted == path) {
      return true;
    }
  }
  return false;
}

void TEditImageInfoForm::btnOkClick() {
  // Both are needed because the record lookup and every outcome go through the main window.
  if (item_ == nullptr || fmQNVDR == nullptr) {
    return;
  }
  TfmQNVDR& main = *fmQNVDR;
  ImageRecord* record = main.Library.FindImageRecord(ImageLibrary::Key::ByName, caption_);
  EditorInput in;
  in.mode = mode_;
  in.recordFound = record != nullptr;
  if (record != nullptr) {
    in.kind = record->kind;
    in.comment = record->detail;
    // Mode 4 asks for no password, so the header is left unread.
    if (mode_ != 4) {
      // Plain records have no QNI header, so their stored password is empty.
      in.storedPassword =
          record->kind == RecordKind::Plain ? std::string() : ReadQniPassword(record->path);
    }
    // Mode 5 shows only the old-password field, and the drive query is skipped for it.
    in.inDrive = mode_ != 5 && InDrive(record->path);
    in.nameTaken = [&main, record](const std::string& name) {
      return main.Library.NameTaken(name, record);
    };
  }
  in.edit1 = EditText(Edit1);
  in.edit2 = EditText(Edit2);
  in.edit3 = EditText(Edit3);
  in.editName = EditText(edtName);
  in.editCategory = cobSort->Text();
  in.editComment = Memo1->Text();
  // Copied now, since record is only looked up again after the message boxes.
  std::string path = record != nullptr ? record->path : std::string();
  ImageInfoEditor editor(std::move(in));
  ImageInfoEditor::Step step = editor.Start();
  EditorOutcome outcome = std::move(step.outcome);
  // Start either finishes at once or asks for a header write; Finish then learns whether
  // SetQNIFileInfo returned nonzero. The title is always passed as null, as are password or
  // description when the editor leaves them unset.
  if (step.write) {
    const std::optional<std::string>& password = step.write->password;
    const std::optional<std::string>& description = step.write->description;
    bool written = Control().SetQNIFileInfo(path.c_str(), nullptr,
                                            password ? password->c_str() : nullptr,
                                            description ? description->c_str() : nullptr) != 0;
    outcome = editor.Finish(written);
  }
  if (record != nullptr) {
    bool changed = false;
    // A rename goes through Library.Rename and, like a password change, does not set changed, so
    // Touch runs only when category or comment differ.
    if (outcome.name && *outcome.name != record->name) {
      main.Library.Rename(*record, *outcome.name);
    }
    if (outcome.category) {
      changed |= record->sort != *outcome.category;
      record->sort = *outcome.category;
    }
    if (outcome.comment) {
      changed |= record->detail != *outcome.comment;
      record->detail = *outcome.comment;
    }
    if (outcome.password) {
      record->password = *outcome.password;
    }
    if (changed) {
      main.Library.Touch();
    }
  }
  if (outcome.status) {
    main.StatusBar1->Panels->Items(0)->Text = *outcome.status;
  }
  if (outcome.unlock) {
    main.UnlockRecord(item_);
  }
  if (outcome.ensureCategory) {
    main.EnsureCategoryNode(*outcome.ensureCategory);
  }
  if (outcome.dirty) {
    main.Action("actSaveInfo")->Enabled = true;
  }
  if (outcome.close) {
    ModalResult = mrOk;
  }
  // Taken before any box is shown, so Holding can check the record against it afterwards.
  std::uint64_t serial = record != nullptr ? main.Library.Serial(record) : 0;
  // Boxes appear in order after the record and main window are updated, owned by no window, the
  // application or this dialog as each one asks.
  for (const EditorBox& box : outcome.boxes) {
    switch (box.owner) {
    case BoxOwner::None:
      MessageBoxA(nullptr, box.text.c_str(), box.caption.c_str(), box.flags);
      break;
    case BoxOwner::Application:
      Application->MessageBox(box.text, box.caption, box.flags);
      break;
    case BoxOwner::Dialog:
      MessageBoxA(Handle, box.text.c_str(), box.caption.c_str(), box.flags);
      break;
    }
  }
  // Without close, the memo and the disc list are left as they are.
  if (!outcome.close) {
    return;
  }
  // A handler that ran during a box may have removed the record.
  record = record != nullptr ? main.Library.Holding(record, serial) : nullptr;
  if (outcome.refreshMemo && record != nullptr) {
    main.memoComment->Lines->Clear();
    main.memoComment->Text = record->detail;
  }
  // The disc list is refilled even when the record is gone.
  main.FillDiscList();
}

} // namespace qnvmain
