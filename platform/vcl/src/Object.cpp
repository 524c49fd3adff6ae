// The root of the class tree, in the run-time library, so that lists and threads need no GUI.
#include "Classes.h"

namespace vcl {

void TObject::Dispatch(void* message) {
  DefaultHandler(message);
}

void TObject::DefaultHandler(void* /*message*/) {}

} // namespace vcl
