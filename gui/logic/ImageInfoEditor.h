// The decisions of the image-properties and password dialog, without its window: the dialog
// gathers what it shows and what the drives and the header say, Start() decides whether the
// dialog ends now or a header write comes first, and Finish() says what follows that write.
//
// Modes: 1 comment behind the password, 2 change password, 3 password and comment, 4 name,
// category and comment (no password), 5 enter the password of a locked image.
//
// The check of a password is exact on the whole stored text and fails closed: a QNI image whose
// header cannot be read refuses every password, so no road leads to an unlock but a passed check.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

#include "gui/logic/ImageRecord.h"

namespace qnvmain {

// Limits of the dialog's edits: the header's password field, the memo, the library's names.
constexpr std::size_t kPasswordEditLimit = 31; // GBK bytes
constexpr int kCommentEditLimit = 4000;        // characters

enum class BoxOwner {
  None,        // MessageBoxA without an owner window
  Application, // Application->MessageBox
  Dialog,      // owned by the dialog itself
};

struct EditorBox {
  std::string text;
  std::string caption;
  UINT flags = MB_OK;
  BoxOwner owner = BoxOwner::None;
};

// The header fields to write; a field not given stays as it is in the file.
struct HeaderWrite {
  std::optional<std::string> password;
  std::optional<std::string> description;
};

struct EditorOutcome {
  std::vector<EditorBox> boxes; // in order
  std::optional<std::string> status; // the main window's first status panel
  // The record's new fields; none: unchanged.
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<std::string> comment;
  std::optional<std::string> password;
  bool unlock = false;
  std::optional<std::string> ensureCategory; // a folder node the tree must have
  bool dirty = false;                        // the library has changes to save
  bool refreshMemo = false; // the main window's comment box shows the record's comment again
  bool close = false;       // the dialog closes and the disc list is refilled
};

// What the dialog knows when OK is pressed.
struct EditorInput {
  int mode = 0;
  bool recordFound = false;
  RecordKind kind = RecordKind::Plain;
  std::string comment; // the record's comment as it is
  // The stored password as read from the header; none when it could not be read.
  std::optional<std::string> storedPassword;
  bool inDrive = false; // a virtual drive holds the record's image
  std::string edit1, edit2, edit3;
  std::string editName, editCategory, editComment;
  // Whether another record bears a name (the library's rule: ASCII case folded).
  std::function<bool(const std::string& name)> nameTaken;
};

class ImageInfoEditor {
public:
  explicit ImageInfoEditor(EditorInput input);
  ~ImageInfoEditor();
  ImageInfoEditor(const ImageInfoEditor&) = delete;
  ImageInfoEditor& operator=(const ImageInfoEditor&) = delete;

  struct Step {
    std::optional<HeaderWrite> write; // set: write it, then call Finish
    EditorOutcome outcome;            // the end when no write is asked for
  };
  [[nodiscard]] Step Start();
  // The outcome once the header write of Start() was made (written: it succeeded).
  [[nodiscard]] EditorOutcome Finish(bool written);

private:
  // Whether Edit1 opens the record; a refusal's box and the close go into `end`.
  bool PasswordPasses(EditorOutcome& end) const;
  [[nodiscard]] EditorOutcome Common(EditorOutcome outcome) const;
  [[nodiscard]] Step Properties();

  EditorInput in_;
  // Mode 4's texts as the record will keep them.
  std::string name_, category_, comment_;
};

} // namespace qnvmain
