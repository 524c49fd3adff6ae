// TSetDriverForm: how many virtual drives the system has and which letters they take, written
// into the product key for the drivers' next start, the drive letters moved for it, and the
// restart offered. A standard view (a count) and an advanced one (a check per letter).
#pragma once

#include <vcl.h>

namespace qnvmain {

class TSetDriverForm : public vcl::TForm {
public:
  explicit TSetDriverForm(vcl::TComponent* AOwner);

  void ShowStandardView();
  void ShowAdvancedView();
  void Button1Click();
  void Button3Click();
  void ListView1DblClick();

  vcl::TPanel* Banner = nullptr;
  vcl::TLabel* Label1 = nullptr;
  vcl::TEdit* Edit1 = nullptr;
  vcl::TUpDown* UpDown1 = nullptr;
  vcl::TCheckBox* CheckBox1 = nullptr;
  vcl::TGroupBox* GroupBox1 = nullptr;
  vcl::TListView* ListView1 = nullptr;
  vcl::TButton* Button1 = nullptr;
  vcl::TButton* Button2 = nullptr;
  vcl::TButton* Button3 = nullptr;

private:
  void FormCreate();

  int physicalCount_ = 0;
};

} // namespace qnvmain
