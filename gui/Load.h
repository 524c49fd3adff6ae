// The loading panel TfrmLoad: a small borderless panel over the main window while the image
// library loads or saves. Its callers set the text and the panel's colour; the panel itself
// does nothing when it is shown or closed.
#pragma once

#include <vcl.h>

namespace qnvmain {

class TfrmLoad : public vcl::TForm {
public:
  explicit TfrmLoad(vcl::TComponent* AOwner);

  vcl::TPanel* Panel1 = nullptr;
  vcl::TLabel* Label1 = nullptr;
};

// The panel of the program, made with the main window.
extern TfrmLoad* frmLoad;

} // namespace qnvmain
