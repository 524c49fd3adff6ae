// The properties dialog's decisions over real header files: the control library's own header
// write, and the file's bytes compared before and after so only the field meant may move.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <windows.h>

#include "control/Qnvdctrl.h"
#include "gui/logic/ImageInfoEditor.h"
#include "gui/logic/QniPassword.h"
#include "testing/TestRoot.h"
#include "tests/support/ImageFixtures.h"

namespace {

using namespace qnvmain;
using fixtures::Bytes;
using qnvwin32::testing::TestRoot;

// These are the byte ranges of the header's description field (4096 bytes) and its password field,
// which follows it directly and is 32 bytes. The tests compare files outside these ranges to prove
// that a write touched only the field meant.
constexpr std::size_t kDescriptionBegin = 332, kDescriptionEnd = 4428;
constexpr std::size_t kPasswordBegin = 4428, kPasswordEnd = 4460;

// A disc file under C:\ with its bytes as written.
struct Disc {
  std::string path; // Windows path
  // host is the same file as given by TestRoot::DriveC, and the tests read and write its bytes
  // there directly.
  std::string host;
  // before holds the bytes written at placing, which OnlyChanged compares against.
  Bytes before;
};

// Reads the whole file. A missing file yields an empty vector, because the stream is already
// failed.
Bytes HostBytes(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes to the host file and returns the Windows path, the host path and the baseline
// together.
Disc Place(const TestRoot& root, const std::string& name, const Bytes& bytes) {
  Disc disc{"C:\\" + name, root.DriveC(name), bytes};
  std::ofstream out(disc.host, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return disc;
}

// Builds a 30-sector QNI image through the fixtures with the given password and description, then
// places it.
Disc Qni(const TestRoot& root, const std::string& name, const std::string& password,
         const std::string& description = "old comment") {
  fixtures::QniImage image;
  image.sectorCount = 30;
  image.password = password;
  image.description = description;
  return Place(root, name, fixtures::WriteQni(image));
}

// The offsets of the bytes that differ (cmp -l) lie within [begin, end).
::testing::AssertionResult OnlyChanged(const Disc& disc, std::size_t begin, std::size_t end) {
  Bytes after = HostBytes(disc.host);
  // A change in size fails at once. Otherwise, the first differing byte outside [begin, end) fails
  // and its offset is reported.
  if (after.size() != disc.before.size()) {
    return ::testing::AssertionFailure() << "size changed";
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != disc.before[i] && (i < begin || i >= end)) {
      return ::testing::AssertionFailure() << "byte " << i << " changed";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult Unchanged(const Disc& disc) { return OnlyChanged(disc, 0, 0); }

// This is the shared input for a found record of the given kind, named disc in category 其它 with
// the comment "old comment", and no name counts as taken. The stored password is empty for a plain
// record. Otherwise it is read from the header, and it has no value when the header cannot be
// read.
EditorInput Input(int mode, RecordKind kind, const std::string& path) {
  EditorInput in;
  in.mode = mode;
  in.recordFound = true;
  in.kind = kind;
  in.comment = "old comment";
  in.storedPassword = kind == RecordKind::Plain ? std::optional<std::string>("")
                                                : ReadQniPassword(path);
  in.editName = "disc";
  in.editCategory = "其它";
  in.nameTaken = [](const std::string&) { return false; };
  return in;
}

// One press of OK: the header write the machine asks for, through the control library.
struct Pressed {
  EditorOutcome outcome;
  bool wrote = false;
};

// Runs the editor's two steps. If Start asks for no write, its outcome is final. Otherwise the
// requested password and description are written with no title; either may be absent, and then it
// goes as a null pointer. Finish then turns the write's success into the final outcome.
Pressed Press(EditorInput in, const std::string& path) {
  ImageInfoEditor editor(std::move(in));
  ImageInfoEditor::Step step = editor.Start();
  if (!step.write) {
    return {step.outcome, false};
  }
  const std::optional<std::string>& pw = step.write->password;
  const std::optional<std::string>& desc = step.write->description;
  bool written = SetQNIFileInfo(path.c_str(), nullptr, pw ? pw->c_str() : nullptr,
                                desc ? desc->c_str() : nullptr) != 0;
  return {editor.Finish(written), true};
}

// Expects exactly one box. The owner defaults to None, which is the kind the password modes show.
void ExpectBox(const EditorOutcome& o, const char* text, const char* caption,
               BoxOwner owner = BoxOwner::None) {
  ASSERT_EQ(o.boxes.size(), 1u);
  EXPECT_EQ(o.boxes[0].text, text);
  EXPECT_EQ(o.boxes[0].caption, caption);
  EXPECT_EQ(o.boxes[0].owner, owner);
}

// Mode 5 only compares the typed text with the stored password, and case matters: PW and the empty
// string fail with a box, while pw unlocks even in a drive. No case writes, and the file keeps
// every byte.
TEST(MainImageInfoEditor, EnteringThePasswordOfALockedImage) {
  TestRoot root;
  Disc disc = Qni(root, "a.qni", "pw");
  struct Case {
    const char* typed;
    bool inDrive;
    bool unlocks;
  } const kCases[] = {{"pw", false, true}, {"PW", false, false}, {"", false, false},
                      {"pw", true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.typed) + (c.inDrive ? " in a drive" : ""));
    EditorInput in = Input(5, RecordKind::QniLocked, disc.path);
    in.edit1 = c.typed;
    in.inDrive = c.inDrive;
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_FALSE(p.wrote);
    EXPECT_EQ(p.outcome.unlock, c.unlocks);
    EXPECT_TRUE(p.outcome.close);
    EXPECT_EQ(p.outcome.refreshMemo, c.unlocks);
    if (c.unlocks) {
      EXPECT_TRUE(p.outcome.boxes.empty());
    } else {
      ExpectBox(p.outcome, "密码错误！", "密码");
    }
    EXPECT_TRUE(Unchanged(disc));
  }
}

// Four unreadable sources are tried: a missing path, a 100-byte file, a header-sized file of zeros
// with no magic, and a folder. Each gives no stored password. Mode 5 and mode 2 both close with
// the same read-failure box and never unlock or set a password.
TEST(MainImageInfoEditor, AHeaderThatCannotBeReadRefusesEveryPassword) {
  TestRoot root;
  Disc shortFile = Place(root, "short.qni", Bytes(100, 0));
  Disc noMagic = Place(root, "nomagic.qni", Bytes(kQniHeaderSize, 0));
  // A folder in the file's place: it opens as no file.
  ASSERT_TRUE(CreateDirectoryA("C:\\folder.qni", nullptr));
  for (const std::string& path : {std::string("C:\\missing.qni"), shortFile.path, noMagic.path,
                                 std::string("C:\\folder.qni")}) {
    for (int mode : {5, 2}) {
      SCOPED_TRACE(path + " mode " + std::to_string(mode));
      EditorInput in = Input(mode, mode == 5 ? RecordKind::QniLocked : RecordKind::Qni, path);
      EXPECT_FALSE(in.storedPassword.has_value());
      Pressed p = Press(std::move(in), path);
      EXPECT_FALSE(p.wrote);
      EXPECT_FALSE(p.outcome.unlock);
      EXPECT_FALSE(p.outcome.password);
      EXPECT_TRUE(p.outcome.close);
      ExpectBox(p.outcome, "无法读取光盘信息，请重试！", "密码");
    }
  }
  EXPECT_TRUE(Unchanged(shortFile));
  EXPECT_TRUE(Unchanged(noMagic));
}

TEST(MainImageInfoEditor, ChangingThePassword) {
  TestRoot root;
  {
    // An open image given matching entries n1 changes only the password field, reports success,
    // unlocks and returns n1.
    Disc disc = Qni(root, "open.qni", "");
    EditorInput in = Input(2, RecordKind::Qni, disc.path);
    in.edit2 = in.edit3 = "n1";
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_TRUE(p.wrote);
    EXPECT_TRUE(OnlyChanged(disc, kPasswordBegin, kPasswordEnd));
    EXPECT_EQ(ReadQniPassword(disc.path), "n1");
    EXPECT_EQ(p.outcome.password, "n1");
    EXPECT_EQ(p.outcome.status, "修改成功");
    ExpectBox(p.outcome, "光盘信息修改成功！", "修改成功");
    EXPECT_TRUE(p.outcome.unlock);
    EXPECT_TRUE(p.outcome.close);
  }
  {
    // New and confirm entries that differ are refused before any write, yet the dialog still
    // closes.
    Disc disc = Qni(root, "mismatch.qni", "pw");
    EditorInput in = Input(2, RecordKind::QniLocked, disc.path);
    in.edit1 = "pw";
    in.edit2 = "a";
    in.edit3 = "b";
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_FALSE(p.wrote);
    ExpectBox(p.outcome, "新密码与确认密码不符！", "提示");
    EXPECT_TRUE(p.outcome.close);
    EXPECT_FALSE(p.outcome.unlock);
    EXPECT_TRUE(Unchanged(disc));
  }
  {
    // Both empty: the image has no password any more.
    Disc disc = Qni(root, "clear.qni", "pw");
    EditorInput in = Input(2, RecordKind::QniLocked, disc.path);
    in.edit1 = "pw";
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_TRUE(p.wrote);
    Bytes after = HostBytes(disc.host);
    // An empty new password zero-fills all 32 bytes of the field.
    EXPECT_EQ(Bytes(after.begin() + kPasswordBegin, after.begin() + kPasswordEnd), Bytes(32, 0));
    EXPECT_TRUE(OnlyChanged(disc, kPasswordBegin, kPasswordEnd));
    EXPECT_EQ(p.outcome.password, "");
  }
  {
    // A plain image has no password to pass and no header to take one.
    Disc disc = Place(root, "plain.iso", fixtures::PlainIso(20));
    // The write is attempted (wrote is true) and fails. The outcome is a failure status and a box
    // captioned 错误 with no owner, and the file stays byte-identical.
    EditorInput in = Input(2, RecordKind::Plain, disc.path);
    in.edit2 = in.edit3 = "n1";
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_TRUE(p.wrote);
    EXPECT_EQ(p.outcome.status, "修改失败");
    ExpectBox(p.outcome, "光盘信息修改失败，请重试！", "错误");
    EXPECT_FALSE(p.outcome.password);
    EXPECT_FALSE(p.outcome.unlock);
    EXPECT_TRUE(Unchanged(disc));
  }
}

// Modes 1 to 4 all refuse while the image is in a drive. The dialog owns the box and stays open,
// and no name, comment or password comes back.
TEST(MainImageInfoEditor, AnImageInADriveIsNotEdited) {
  TestRoot root;
  Disc disc = Qni(root, "a.qni", "");
  for (int mode : {1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    EditorInput in = Input(mode, RecordKind::Qni, disc.path);
    in.inDrive = true;
    in.edit2 = in.edit3 = "x";
    in.editComment = "new";
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_FALSE(p.wrote);
    EXPECT_FALSE(p.outcome.close);
    ExpectBox(p.outcome, "请把此光盘从虚拟光驱中退出后，再修改信息！", "退出光盘",
              BoxOwner::Dialog);
    EXPECT_FALSE(p.outcome.name || p.outcome.comment || p.outcome.password);
  }
  EXPECT_TRUE(Unchanged(disc));
}

// Mode 4 refusals: an empty category, the categories 光盘夹 and 本地光盘, an empty name, and DISC2, which
// folds to disc2 and so is taken. Every box is owned by the application, the dialog stays open and
// nothing is marked dirty.
TEST(MainImageInfoEditor, PropertiesRefusalsKeepTheDialogOpen) {
  TestRoot root;
  Disc disc = Qni(root, "a.qni", "");
  struct Case {
    const char* category;
    const char* name;
    const char* text;
    const char* caption;
  } const kCases[] = {
      {"", "disc", "请为这张光盘选择一种类别！", "提示"},
      {"光盘夹", "disc", "非法类别，请重新选择！", "提示"},
      {"本地光盘", "disc", "非法类别，请重新选择！", "提示"},
      {"其它", "", "光盘名不能为空，请重新输入！", "名字错误"},
      {"其它", "DISC2", "此光盘名已经存在，请输入其它的名字！", "输入名字"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.category) + "/" + c.name);
    EditorInput in = Input(4, RecordKind::Qni, disc.path);
    in.editCategory = c.category;
    in.editName = c.name;
    in.editComment = "new";
    in.nameTaken = [](const std::string& name) { return FoldAsciiCase(name) == "disc2"; };
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_FALSE(p.wrote);
    EXPECT_FALSE(p.outcome.close);
    ExpectBox(p.outcome, c.text, c.caption, BoxOwner::Application);
    EXPECT_FALSE(p.outcome.name || p.outcome.category || p.outcome.comment || p.outcome.dirty);
  }
  EXPECT_TRUE(Unchanged(disc));
}

TEST(MainImageInfoEditor, PropertiesChangeTheRecordAndTheComment) {
  TestRoot root;
  {
    // Its own name in other letters, a category typed by hand, line breaks made blanks.
    Disc disc = Qni(root, "a.qni", "");
    // CR and LF each become one blank, so "其\r\n它" turns into "其  它". The comment reaches the
    // header's description range and nothing else, and the category is also handed back to be
    // ensured.
    EditorInput in = Input(4, RecordKind::Qni, disc.path);
    in.editName = "DISC";
    in.editCategory = "其\r\n它";
    in.editComment = "新的\r\n注释";
    in.nameTaken = [](const std::string&) { return false; };
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_TRUE(p.wrote);
    EXPECT_TRUE(OnlyChanged(disc, kDescriptionBegin, kDescriptionEnd));
    EXPECT_EQ(p.outcome.name, "DISC");
    EXPECT_EQ(p.outcome.category, "其  它");
    EXPECT_EQ(p.outcome.comment, "新的  注释");
    EXPECT_EQ(p.outcome.ensureCategory, "其  它");
    EXPECT_EQ(p.outcome.status, "修改成功");
    EXPECT_TRUE(p.outcome.boxes.empty());
    EXPECT_TRUE(p.outcome.dirty);
    EXPECT_TRUE(p.outcome.refreshMemo);
    EXPECT_TRUE(p.outcome.close);
    // The buffers cover each field, the 5000-byte one holding the 4096-byte description.
    char title[300] = {}, password[40] = {}, description[5000] = {};
    ASSERT_TRUE(GetQNIFileInfo(disc.path.c_str(), title, password, description));
    EXPECT_STREQ(description, "新的  注释");
    EXPECT_STREQ(title, "Fixture") << "the name stays out of the title";
  }
  {
    // A plain image: the record alone changes.
    Disc disc = Place(root, "plain.iso", fixtures::PlainIso(20));
    EditorInput in = Input(4, RecordKind::Plain, disc.path);
    in.editComment = "c";
    Pressed p = Press(std::move(in), disc.path);
    // Mode 4 asks for no header write for a plain image, so the status stays empty while the
    // record's comment changes and it is marked dirty.
    EXPECT_FALSE(p.wrote);
    EXPECT_TRUE(Unchanged(disc));
    EXPECT_EQ(p.outcome.comment, "c");
    EXPECT_FALSE(p.outcome.status);
    EXPECT_TRUE(p.outcome.dirty);
    EXPECT_TRUE(p.outcome.close);
  }
  {
    // The header write fails (the file went): the record still changes, the failure is told.
    EditorInput in = Input(4, RecordKind::Qni, "C:\\gone.qni");
    in.editComment = "c";
    Pressed p = Press(std::move(in), "C:\\gone.qni");
    EXPECT_TRUE(p.wrote);
    EXPECT_EQ(p.outcome.status, "修改失败");
    // Mode 4's failure box is captioned 修改失败 and owned by the application. The record still takes
    // both the comment and the name.
    ExpectBox(p.outcome, "光盘信息修改失败，请重试！", "修改失败", BoxOwner::Application);
    EXPECT_EQ(p.outcome.comment, "c");
    EXPECT_EQ(p.outcome.name, "disc");
    EXPECT_TRUE(p.outcome.dirty);
    EXPECT_TRUE(p.outcome.close);
  }
}

// Mode 3 changes the password and the comment together, so the changed bytes may span from the
// description's start to the password's end. Mode 1 touches the description alone and ignores the
// new-password entries.
TEST(MainImageInfoEditor, PasswordAndCommentModes) {
  TestRoot root;
  {
    Disc disc = Qni(root, "three.qni", "pw");
    EditorInput in = Input(3, RecordKind::QniLocked, disc.path);
    in.edit1 = "pw";
    in.edit2 = in.edit3 = "np";
    in.editComment = "c3";
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_TRUE(OnlyChanged(disc, kDescriptionBegin, kPasswordEnd));
    EXPECT_EQ(ReadQniPassword(disc.path), "np");
    EXPECT_EQ(p.outcome.password, "np");
    EXPECT_EQ(p.outcome.comment, "c3");
    EXPECT_TRUE(p.outcome.unlock);
    ExpectBox(p.outcome, "光盘信息修改成功！", "修改成功");
  }
  {
    Disc disc = Qni(root, "one.qni", "pw");
    EditorInput in = Input(1, RecordKind::QniLocked, disc.path);
    in.edit1 = "pw";
    in.edit2 = in.edit3 = "ignored";
    in.editComment = "c1";
    Pressed p = Press(std::move(in), disc.path);
    EXPECT_TRUE(OnlyChanged(disc, kDescriptionBegin, kDescriptionEnd));
    EXPECT_EQ(ReadQniPassword(disc.path), "pw");
    EXPECT_FALSE(p.outcome.password);
    EXPECT_EQ(p.outcome.comment, "c1");
    EXPECT_TRUE(p.outcome.unlock);
  }
  {
    // Mode 1 puts the comment into the record even when the file refuses it.
    EditorInput in = Input(1, RecordKind::Plain, "C:\\none.iso");
    in.editComment = "c1";
    Pressed p = Press(std::move(in), "C:\\none.iso");
    EXPECT_EQ(p.outcome.comment, "c1");
    EXPECT_EQ(p.outcome.status, "修改失败");
    // Mode 1's failure box has the 修改失败 caption but no owner, and nothing is unlocked.
    ExpectBox(p.outcome, "光盘信息修改失败，请重试！", "修改失败");
    EXPECT_FALSE(p.outcome.unlock);
  }
}

TEST(MainImageInfoEditor, AFullLengthChinesePasswordSetAndEntered) {
  TestRoot root;
  Disc disc = Qni(root, "long.qni", "");
  std::string password;
  // The password fills the field. Checking it against a copy without its final "1" proves that
  // only the whole string unlocks.
  for (int i = 0; i < 15; ++i) {
    password += "密";
  }
  password += "1"; // 31 GBK bytes: the whole field
  EditorInput set = Input(2, RecordKind::Qni, disc.path);
  set.edit2 = set.edit3 = password;
  ASSERT_TRUE(Press(std::move(set), disc.path).wrote);
  EXPECT_EQ(ReadQniPassword(disc.path), password);
  for (const std::string& typed : {password, password.substr(0, password.size() - 1)}) {
    EditorInput in = Input(5, RecordKind::QniLocked, disc.path);
    in.edit1 = typed;
    EXPECT_EQ(Press(std::move(in), disc.path).outcome.unlock, typed == password);
  }
}

// Patches the password field of a fresh header directly. Thirty-two bytes with no NUL read as the
// first 31. An invalid GBK byte 0xFF decodes to U+FFFD (UTF-8 EF BF BD). Letter case is kept.
TEST(MainImageInfoEditor, StoredPasswordFields) {
  TestRoot root;
  fixtures::QniImage image;
  image.sectorCount = 30;
  Bytes bytes = fixtures::WriteQni(image);
  struct Case {
    const char* name;
    std::string field;
    std::string expect;
  } const kCases[] = {
      {"no NUL", std::string(32, 'a'), std::string(31, 'a')},
      {"invalid GBK", std::string("\xFFx", 2), "\xEF\xBF\xBDx"},
      {"case kept", "PassWord", "PassWord"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes b = bytes;
    // Zeroing first stops fixture bytes from trailing after the shorter fields.
    std::fill(b.begin() + kPasswordBegin, b.begin() + kPasswordEnd, 0);
    std::copy(c.field.begin(), c.field.end(), b.begin() + kPasswordBegin);
    Disc disc = Place(root, "f.qni", b);
    EXPECT_EQ(ReadQniPassword(disc.path), c.expect);
  }
  // A default input names no record, so mode 5 closes with no write and no box.
  EditorInput none;
  none.mode = 5;
  ImageInfoEditor editor(std::move(none));
  ImageInfoEditor::Step step = editor.Start();
  EXPECT_FALSE(step.write);
  EXPECT_TRUE(step.outcome.close) << "a caption naming no record closes";
  EXPECT_TRUE(step.outcome.boxes.empty());
}

} // namespace
