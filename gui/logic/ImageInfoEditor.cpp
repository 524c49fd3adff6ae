/*
 * Decides the properties dialog's result in two steps. Start checks the record, the drive, the
 * password and the edits, then either ends at once or asks for a header write. Finish turns that
 * write's success into boxes, a status and record changes. Both end in Common, which drops an
 * unlock for a plain image and sets the memo refresh and the close. The texts Start prepares in
 * comment_, name_ and category_ are the ones Finish hands back, so Finish must follow the Start
 * that asked for the write.
 */
#include "gui/logic/ImageInfoEditor.h"

#include <utility>

#include "gui/logic/QniPassword.h"
#include "gui/logic/TextRules.h"

namespace qnvmain {

namespace {

constexpr UINT kInfo = MB_OK | MB_ICONINFORMATION;
constexpr char kDone[] = "修改成功";
constexpr char kFailed[] = "修改失败";
constexpr char kDoneText[] = "光盘信息修改成功！";
constexpr char kFailedText[] = "光盘信息修改失败，请重试！";

EditorBox Ownerless(const char* text, const char* caption) {
  return {text, caption, kInfo, BoxOwner::None};
}

EditorBox OfApplication(const char* text, const char* caption) {
  return {text, caption, kInfo, BoxOwner::Application};
}

EditorOutcome Refusal(EditorBox box) {
  EditorOutcome outcome;
  outcome.boxes.push_back(std::move(box));
  return outcome;
}

} // namespace

ImageInfoEditor::ImageInfoEditor(EditorInput input) : in_(std::move(input)) {}

// Each text that may hold a password is passed to ClearSecret as the editor ends.
ImageInfoEditor::~ImageInfoEditor() {
  ClearSecret(in_.edit1);
  ClearSecret(in_.edit2);
  ClearSecret(in_.edit3);
  if (in_.storedPassword) {
    ClearSecret(*in_.storedPassword);
  }
}

bool ImageInfoEditor::PasswordPasses(EditorOutcome& end) const {
  // A plain image has no header and so no password.
  std::string none;
  const std::string* stored = &none;
  // A QNI record whose stored password could not be read is refused before any comparison, so no
  // entered text passes.
  if (in_.kind != RecordKind::Plain) {
    if (!in_.storedPassword) {
      end.boxes.push_back(Ownerless("无法读取光盘信息，请重试！", "密码"));
      return false;
    }
    stored = &*in_.storedPassword;
  }
  // For a plain image the stored text is empty, so only an empty Edit1 passes.
  if (in_.edit1 != *stored) {
    end.boxes.push_back(Ownerless("密码错误！", "密码"));
    return false;
  }
  return true;
}

EditorOutcome ImageInfoEditor::Common(EditorOutcome outcome) const {
  // A plain image is never locked: only a QNI record's kind moves.
  if (outcome.unlock && in_.kind == RecordKind::Plain) {
    outcome.unlock = false;
  }
  // refreshMemo is false only when the record stays QniLocked; an unlock counts as Qni.
  RecordKind now = outcome.unlock ? RecordKind::Qni : in_.kind;
  outcome.refreshMemo = now != RecordKind::QniLocked;
  outcome.close = true;
  return outcome;
}

ImageInfoEditor::Step ImageInfoEditor::Start() {
  // An unknown mode or a missing record closes the dialog without a box.
  if (!in_.recordFound || in_.mode < 1 || in_.mode > 5) {
    EditorOutcome outcome;
    outcome.close = true;
    return {std::nullopt, outcome};
  }
  // Mode 5 may run while the image is mounted; every other mode is refused while a drive holds it.
  if (in_.inDrive && in_.mode != 5) {
    return {std::nullopt,
            Refusal({"请把此光盘从虚拟光驱中退出后，再修改信息！", "退出光盘", kInfo,
                     BoxOwner::Dialog})};
  }
  if (in_.mode == 4) {
    return Properties();
  }
  EditorOutcome end;
  if (!PasswordPasses(end)) {
    // A refused password still goes through Common, so the dialog closes after its box.
    return {std::nullopt, Common(std::move(end))};
  }
  if ((in_.mode == 2 || in_.mode == 3) && in_.edit2 != in_.edit3) {
    end.boxes.push_back(Ownerless("新密码与确认密码不符！", "提示"));
    return {std::nullopt, Common(std::move(end))};
  }
  comment_ = StoredText(in_.editComment, kDetailLimit);
  switch (in_.mode) {
  case 1:
    return {HeaderWrite{std::nullopt, comment_}, {}};
  case 2:
    return {HeaderWrite{in_.edit2, std::nullopt}, {}};
  case 3:
    return {HeaderWrite{in_.edit2, comment_}, {}};
  // Mode 5 writes nothing: a passed password unlocks at once.
  default:
    end.unlock = true;
    return {std::nullopt, Common(std::move(end))};
  }
}

ImageInfoEditor::Step ImageInfoEditor::Properties() {
  category_ = StoredText(in_.editCategory, kSortLimit);
  if (category_.empty()) {
    return {std::nullopt, Refusal(OfApplication("请为这张光盘选择一种类别！", "提示"))};
  }
  // The names of the folder tree's two roots.
  if (category_ == "本地光盘" || category_ == "光盘夹") {
    return {std::nullopt, Refusal(OfApplication("非法类别，请重新选择！", "提示"))};
  }
  if (in_.editName.empty()) {
    return {std::nullopt, Refusal(OfApplication("光盘名不能为空，请重新输入！", "名字错误"))};
  }
  name_ = StoredText(in_.editName, kNameLimit);
  // Cut to its stored length a name may meet another one.
  if (in_.nameTaken && (in_.nameTaken(in_.editName) || in_.nameTaken(name_))) {
    return {std::nullopt,
            Refusal(OfApplication("此光盘名已经存在，请输入其它的名字！", "输入名字"))};
  }
  comment_ = StoredText(in_.editComment, kDetailLimit);
  // A plain image has no header, so its changes finish at once as if written.
  if (in_.kind == RecordKind::Plain) {
    return {std::nullopt, Finish(true)};
  }
  return {HeaderWrite{std::nullopt, comment_}, {}};
}

EditorOutcome ImageInfoEditor::Finish(bool written) {
  EditorOutcome outcome;
  switch (in_.mode) {
  case 1:
    // The comment is the record's before the header takes it.
    outcome.comment = comment_;
    if (written) {
      outcome.status = kDone;
      outcome.boxes.push_back(Ownerless(kDoneText, kDone));
      outcome.unlock = true;
    } else {
      outcome.status = kFailed;
      outcome.boxes.push_back(Ownerless(kFailedText, kFailed));
    }
    break;
  case 2:
  case 3:
    if (written) {
      // On a failed write the password and comment stay unchanged.
      outcome.password = in_.edit2;
      if (in_.mode == 3) {
        outcome.comment = comment_;
      }
      outcome.status = kDone;
      outcome.boxes.push_back(Ownerless(kDoneText, kDone));
      outcome.unlock = true;
    } else {
      outcome.status = kFailed;
      outcome.boxes.push_back(Ownerless(kFailedText, in_.mode == 2 ? "错误" : "提示"));
    }
    break;
  case 4:
    // The name, category and comment are the library's and change whatever the header says;
    // a failed write says so rather than claim the comment reached the file.
    outcome.name = name_;
    outcome.category = category_;
    outcome.comment = comment_;
    if (in_.kind == RecordKind::Plain) {
      // Nothing of a plain image is kept in its file.
    } else if (written) {
      outcome.status = kDone;
    } else {
      outcome.status = kFailed;
      outcome.boxes.push_back(OfApplication(kFailedText, kFailed));
    }
    // The category node and the dirty flag are set whether or not the header write succeeded.
    outcome.ensureCategory = category_;
    outcome.dirty = true;
    break;
  default:
    break;
  }
  return Common(std::move(outcome));
}

} // namespace qnvmain
