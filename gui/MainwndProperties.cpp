// The main window's side of the properties and password dialog (its four actions, the unlock of
// a record, the category node a new category needs, the insertion's password question) and of
// the drive setup.
#include <memory>
#include <vcl.h>

#include "gui/Editimageinfo.h"
#include "gui/Mainwnd.h"
#include "gui/Setdriver.h"

namespace qnvmain {

using namespace vcl;

void TfmQNVDR::WireProperties() {
  // The in-place rename has no menu entry of its own; the action starts it from the keyboard's
  // and other callers' side.
  auto* rename = new TAction(this);
  rename->Name = "actRenameCD";
  rename->Caption = "修改光盘名(&N)";
  rename->ActionList = ActionList1;
  rename->OnExecute = [this](TObject*) { actRenameCDExecute(); };
  Action("actEditCDComment")->OnExecute = [this](TObject*) { actEditCDCommentExecute(); };
  Action("actModifyPassword")->OnExecute = [this](TObject*) { actModifyPasswordExecute(); };
  Action("actInputPassword")->OnExecute = [this](TObject*) { actInputPasswordExecute(); };
  Action("actSetupDrivers")->OnExecute = [this](TObject*) { actSetupDriversExecute(); };
}

void TfmQNVDR::ShowDriveSetup() {
  std::unique_ptr<TSetDriverForm> dialog(CreateForm<TSetDriverForm>(Application));
  ShowModalFromMain(dialog.get());
}

void TfmQNVDR::actSetupDriversExecute() {
  ShowDriveSetup();
  SaveSettings();
}

void TfmQNVDR::actRenameCDExecute() {
  if (TListItem* entry = listvVirtualCDs->Selected) {
    entry->EditCaption();
  }
}

void TfmQNVDR::actEditCDCommentExecute() {
  TListItem* entry = listvVirtualCDs->Selected;
  if (entry == nullptr) {
    MessageBoxFromMain("请先选择一张虚拟光盘！", "提示", MB_OK);
    return;
  }
  const ImageRecord* record = Library.FindImageRecord(ImageLibrary::Key::ByName, entry->Caption);
  if (record != nullptr && record->kind == RecordKind::QniLocked) {
    MessageBoxFromMain("请先输入密码后，再更改名字！", "输入密码", MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::unique_ptr<TEditImageInfoForm> dialog(CreateForm<TEditImageInfoForm>(this));
  dialog->SetMode(4, entry);
  ShowModalFromMain(dialog.get());
}

void TfmQNVDR::OpenPasswordDialog(int mode) {
  TListItem* entry = listvVirtualCDs->Selected;
  if (entry == nullptr) {
    return;
  }
  std::unique_ptr<TEditImageInfoForm> dialog(CreateForm<TEditImageInfoForm>(this));
  dialog->SetMode(mode, entry);
  ShowModalFromMain(dialog.get());
  dialog.reset();
  SaveSettings();
}

void TfmQNVDR::actModifyPasswordExecute() {
  OpenPasswordDialog(2);
}

void TfmQNVDR::actInputPasswordExecute() {
  OpenPasswordDialog(5);
}

void TfmQNVDR::AskImagePassword(TListItem* entry, TWinControl* owner) {
  std::unique_ptr<TEditImageInfoForm> dialog(
      CreateForm<TEditImageInfoForm>(owner != nullptr ? static_cast<TComponent*>(owner) : this));
  dialog->SetMode(5, entry);
  ShowModalFromMain(dialog.get());
}

void TfmQNVDR::UnlockRecord(TListItem* entry) {
  ImageRecord* record =
      entry != nullptr ? Library.FindImageRecord(ImageLibrary::Key::ByName, entry->Caption)
                       : nullptr;
  if (record == nullptr) {
    return;
  }
  record->kind = RecordKind::Qni;
  int small = -1;
  int large = -1;
  if (!record->iconpath.empty() && FileExists(record->iconpath)) {
    try {
      TIcon icon;
      icon.LoadFromFile(record->iconpath);
      small = imglistVCDs->AddIcon(&icon);
      large = ImageList2->AddIcon(&icon);
    } catch (const std::exception&) {
      // A damaged icon file: the disc shows the normal pictures.
    }
  }
  if (small > 0) {
    record->smallicon = small;
    record->largeicon = large;
  } else {
    // Never the locked pictures on an open disc.
    record->smallicon = kSmallIconNormal;
    record->largeicon = kLargeIconNormal;
  }
}

void TfmQNVDR::EnsureCategoryNode(const std::string& category) {
  TTreeNode* folders = treArk->Items->GetFirstNode();
  if (folders == nullptr) {
    return;
  }
  for (TTreeNode* c = folders->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
    if (c->Text == category) {
      return;
    }
  }
  TTreeNode* node = treArk->Items->AddChild(folders, category);
  node->ImageIndex = 1;
}

} // namespace qnvmain
