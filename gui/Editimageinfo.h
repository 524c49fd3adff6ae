// TEditImageInfoForm: edits one library image's name, category and comment, changes the password
// of a QNI image, and takes the password of a locked one, in one of five modes chosen by SetMode
// before it is shown. The decisions are ImageInfoEditor's; this form gathers its inputs, writes
// the header and applies the outcome to the record and the main window.
#pragma once

#include <string>
#include <vcl.h>

namespace qnvmain {

class TEditImageInfoForm : public vcl::TForm {
public:
  explicit TEditImageInfoForm(vcl::TComponent* AOwner);
  ~TEditImageInfoForm() override;

  // Lays the form out for the mode (1 to 5), keeps the disc-list entry and its caption, and
  // fills the fields from the record the caption names. Once, before ShowModal.
  void SetMode(int mode, vcl::TListItem* item);
  void btnOkClick();

  vcl::TPanel* Panel1 = nullptr;
  vcl::TPanel* Panel2 = nullptr;
  vcl::TPanel* Panel3 = nullptr;
  vcl::TPanel* Panel4 = nullptr;
  vcl::TPanel* Panel5 = nullptr;
  vcl::TEdit* Edit1 = nullptr;
  vcl::TEdit* Edit2 = nullptr;
  vcl::TEdit* Edit3 = nullptr;
  vcl::TEdit* edtName = nullptr;
  vcl::TComboBox* cobSort = nullptr;
  vcl::TMemo* Memo1 = nullptr;
  vcl::TButton* btnOk = nullptr;
  vcl::TButton* Button2 = nullptr;

private:
  void FormCreate();
  vcl::TEdit* PasswordEdit(vcl::TWinControl* parent, const char* label, const char* caption,
                           const char* name, int top);
  // Whether a virtual drive holds the image (the path it answers is the one inserted).
  [[nodiscard]] bool InDrive(const std::string& path) const;

  int mode_ = 3;
  vcl::TListItem* item_ = nullptr;
  std::string caption_;
};

} // namespace qnvmain
