// TEjectDiskForm: at exit, asks for each drive that holds a password-protected QNI image whether
// to eject it. Its four buttons answer for this drive or for all that follow.
#pragma once

#include <string>
#include <vcl.h>

namespace qnvmain {

class TEjectDiskForm : public vcl::TForm {
public:
  explicit TEjectDiskForm(vcl::TComponent* AOwner);

  // "在虚拟光驱 X: 中光盘：" and the disc's name.
  void SetDiscLabels(char letter, const std::string& name);

  vcl::TLabel* LabelVolume = nullptr;
  vcl::TLabel* LabelName = nullptr;
  vcl::TLabel* LabelMsg = nullptr;
  vcl::TButton* ButtonEject = nullptr;
  vcl::TButton* ButtonEjectAll = nullptr;
  vcl::TButton* ButtonKeep = nullptr;
  vcl::TButton* ButtonKeepAll = nullptr;

private:
  void FormCreate();
};

} // namespace qnvmain
