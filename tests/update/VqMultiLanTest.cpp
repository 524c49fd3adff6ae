// TVqMultiLan on a form: a GBK language file applied by component and property names (captions
// with line breaks, hints, fonts on every control that takes its parent's, character sets,
// multi-line texts, collection items), the program's texts by key, the process's one current
// language, bad files passed over; and the log viewer, which takes its texts from it.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vcl.h>
#include <vector>

#include "testing/UiScript.h"
#include "testing/VclScript.h"
#include "text/Gbk.h"
#include "update/ShowLogFileFrm.h"
#include "update/VqMultiLan.h"

namespace {

using namespace vcl;
using qnvuser::testing::Root;
using qnvuser::testing::Screenshot;
using update::TVqMultiLan;
namespace fs = std::filesystem;

// Converts the UTF-8 text to GBK, where a character GBK lacks becomes '?', and writes it in binary
// mode so no newline is translated. The stream is a temporary, so the file is closed and complete
// before the next statement reads it.
void WriteGbk(const fs::path& path, const std::string& utf8) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text::GbkFromUtf8(utf8);
}

// A form of the wizard's kind of controls, with its component made as the form's.
class TfrmLang : public TForm {
public:
  // Each component name matters: the language file reaches a control only through
  // "TfrmLang.<Name>", and the form's own entries use "TfrmLang.TfrmLang". Every control sits on
  // Panel1, so the fonts tests can follow ParentFont from the form down through the panel.
  explicit TfrmLang(TComponent* AOwner) : TForm(AOwner) {
    Name = "frmLang";
    Caption = "form";
    SetBounds(80, 80, 420, 300);
    GetFont()->SetName("Tahoma");
    Panel1 = Make<TPanel>("Panel1", this);
    Panel1->SetBounds(0, 0, 420, 240);
    btnNext = Make<TButton>("btnNext", Panel1);
    btnNext->SetBounds(300, 200, 100, 36);
    Label1 = Make<TLabel>("Label1", Panel1);
    Label1->SetBounds(10, 10, 100, 16);
    edtPath = Make<TEdit>("edtPath", Panel1);
    edtPath->SetBounds(10, 30, 200, 21);
    moInfo = Make<TMemo>("moInfo", Panel1);
    moInfo->SetBounds(10, 60, 200, 80);
    moInfo->Lines->Add("first");
    moInfo->Lines->Add("second");
    lvDownList = Make<TListView>("lvDownList", Panel1);
    lvDownList->SetBounds(220, 30, 190, 110);
    lvDownList->ViewStyle = TViewStyle::vsReport;
    // The file's collection entries replace these captions by index. Only index 1 has a usable
    // entry, so column 0 must keep this text.
    lvDownList->Columns->Add()->Caption = "站点名称";
    lvDownList->Columns->Add()->Caption = "速度系数";
    lblOwn = Make<TLabel>("lblOwn", Panel1);
    lblOwn->SetBounds(10, 150, 100, 16);
    lblOwn->GetFont()->SetName("Courier"); // its own font: no ParentFont
    // The form owns the component, so it is freed with the form, and the handler's captured this
    // outlives every call to it.
    VqMultiLan1 = new TVqMultiLan(this);
    VqMultiLan1->Name = "VqMultiLan1";
    VqMultiLan1->OnChangeLanguage = [this](TObject*) { ++changes; };
  }

  // Every component is owned by the form whatever its parent, so deleting the form frees them all.
  // The parent only decides where the control shows and whose font ParentFont takes.
  template <typename T> T* Make(const char* name, TWinControl* parent) {
    auto* c = new T(this);
    c->Name = name;
    c->Parent = parent;
    return c;
  }

  TPanel* Panel1;
  TButton* btnNext;
  TLabel* Label1;
  TEdit* edtPath;
  TMemo* moInfo;
  TListView* lvDownList;
  TLabel* lblOwn;
  TVqMultiLan* VqMultiLan1;
  // Counts OnChangeLanguage calls; the tests read it after each load, language switch or list
  // assignment to count how often the texts were applied.
  int changes = 0;
};

// Each value holds the first language's text, '{', then the second's, then '{'; an empty second
// text falls back to the first. The lines naming an unknown component, another form, a size that
// is no number, an unknown character set, or a collection index out of range, negative or missing
// are all there to be passed over.
const char* const kLanguageFile = "[captions]\n"
                                  "TfrmLang.TfrmLang=升级向导{Update wizard{\n"
                                  "TfrmLang.btnNext=开始\x19\x1a下载{Start\x19\x1a"
                                  "download{\n"
                                  "TfrmLang.Label1=标签{Label{\n"
                                  "TfrmLang.edtPath=no caption on an edit{{\n"
                                  "TfrmLang.Nowhere=unknown component{{\n"
                                  "TfrmOther.btnNext=another form's{{\n"
                                  "[hints]\n"
                                  "TfrmLang.TfrmLang=窗体\x19\x1a提示{{\n"
                                  "TfrmLang.btnNext=下一步\x19\x1a提示{Next{\n"
                                  "[fonts]\n"
                                  "TfrmLang.TfrmLang=宋体{SimSun{\n"
                                  "[fontsizes]\n"
                                  "TfrmLang.btnNext=x{{\n"
                                  "TfrmLang.Label1=12{14{\n"
                                  "[charsets]\n"
                                  "TfrmLang.TfrmLang=GB2312_CHARSET{{\n"
                                  "TfrmLang.lblOwn=FOO{{\n"
                                  "[multilines]\n"
                                  "TfrmLang.moInfo.Lines=一,二{one,two{\n"
                                  "[otherstrings]\n"
                                  "TfrmLang.edtPath.Text=D:\\VELM\\{{\n"
                                  "TfrmLang.edtPath.Nothing=x{{\n"
                                  "[collections]\n"
                                  "TfrmLang.lvDownList.Columns-9+.Caption=out of range{{\n"
                                  "TfrmLang.lvDownList.Columns--1+.Caption=negative{{\n"
                                  "TfrmLang.lvDownList.Columns-x+.Caption=no number{{\n"
                                  "TfrmLang.lvDownList.Columns-1+.Caption=速度{Speed{\n"
                                  "[strings]\n"
                                  "frmUpdateOnline.str_17=开始下载{Download{\n"
                                  "frmUpdateOnline.str_7=无法下载文件\x19\x1a从：{{\n"
                                  "[Language names - for internal use only!]\n"
                                  "1=简体中文\n"
                                  "2=English\n"
                                  "[set]\n"
                                  "language=1\n";

// Runs one load, two language switches, a list assignment, a second instance and a copy in order,
// each step relying on the state the step before left.
TEST(VqMultiLan, ALanguageFileReachesTheFormsComponentsByName) {
  fs::path sil = Root().DriveC("lang/update.sil");
  WriteGbk(sil, kLanguageFile);
  std::unique_ptr<TfrmLang> form(CreateForm<TfrmLang>(nullptr));
  form->Show();
  // The current language is shared by the whole process and starts at -1. ASSERT stops the test if
  // an earlier load in this process has already set it.
  ASSERT_EQ(TVqMultiLan::CurrentLanguage(), -1);
  // The file's [set] section names language 1, and the load applies it exactly once.
  form->VqMultiLan1->LoadLanguageFile("C:\\lang\\update.sil");
  EXPECT_EQ(TVqMultiLan::CurrentLanguage(), 1);
  EXPECT_EQ(form->changes, 1) << "one application of the file's language";
  // The file has six caption lines; dropping the one for TfrmOther leaves five.
  EXPECT_EQ(form->VqMultiLan1->Captions->Count, 5) << "another form's line dropped at load";
  EXPECT_EQ(form->VqMultiLan1->LangNames->Text, String("简体中文\r\nEnglish\r\n"));

  EXPECT_EQ(form->Caption, String("升级向导"));
  // In captions the two control bytes are read back as a CRLF line break.
  EXPECT_EQ(form->btnNext->Caption, String("开始\r\n下载"));
  EXPECT_EQ(form->Label1->Caption, String("标签"));
  EXPECT_EQ(form->edtPath->Text, String("D:\\VELM\\"));
  // The form's own hint is not decoded, unlike btnNext's hint two lines below.
  EXPECT_EQ(form->Hint, String("窗体\x19\x1a提示")) << "the form's own hint keeps the characters";
  EXPECT_EQ(form->btnNext->Hint, String("下一步\r\n提示"));
  // The form's font on itself and on every control that takes its parent's, which keep taking it.
  for (TControl* c : std::initializer_list<TControl*>{form.get(), form->Panel1, form->edtPath,
                                                      form->moInfo, form->lvDownList}) {
    SCOPED_TRACE(c->GetName());
    EXPECT_EQ(c->GetFont()->GetName(), String("宋体"));
    EXPECT_EQ(c->GetFont()->GetCharset(), 134);
    // The form has no parent to take a font from, so ParentFont is checked only on its controls.
    if (c != form.get()) {
      EXPECT_TRUE(c->ParentFont);
    }
  }
  EXPECT_EQ(form->lblOwn->GetFont()->GetName(), String("Courier"));
  // lblOwn keeps its own font name, and its unknown "FOO" character set gives 1.
  EXPECT_EQ(form->lblOwn->GetFont()->GetCharset(), 1) << "an unknown character set is the default";
  // The size entry still gives btnNext a font of its own even though "x" falls back to 9.
  EXPECT_EQ(form->btnNext->GetFont()->GetSize(), 9) << "a size that is no number is 9";
  EXPECT_FALSE(form->btnNext->ParentFont) << "a font of its own";
  EXPECT_EQ(form->Label1->GetFont()->GetSize(), 12);
  // Two items into the memo's two lines.
  EXPECT_EQ(form->moInfo->Lines->Count, 2);
  // The first text "一,二" splits at the comma into two items, one for each of the memo's two lines.
  EXPECT_EQ(form->moInfo->Lines->Strings[0], String("一"));
  EXPECT_EQ(form->moInfo->Lines->Strings[1], String("二"));
  // The collection's item in range; the ones out of range or without a number passed over.
  EXPECT_EQ(form->lvDownList->Columns->Items(0)->Caption, String("站点名称"));
  // Only the entry written "Columns-1+" names a valid index; 9 is past the two columns, and -1 and
  // x are skipped.
  EXPECT_EQ(form->lvDownList->Columns->Items(1)->Caption, String("速度"));
  // The program's texts: no line-break decoding.
  EXPECT_EQ(form->VqMultiLan1->GetLString("frmUpdateOnline.str_17"), String("开始下载"));
  // The key lookup ignores case, and the text keeps its control bytes.
  EXPECT_EQ(form->VqMultiLan1->GetLString("FRMUPDATEONLINE.STR_7"),
            String("无法下载文件\x19\x1a从："));
  // A key the file lacks gives an empty string, not an error.
  EXPECT_EQ(form->VqMultiLan1->GetLString("frmUpdateOnline.str_99"), String(""));
  Screenshot("language 1");

  // Language 2: the second texts; an empty one falls back to the first.
  form->VqMultiLan1->ActiveLanguage = 2;
  // Setting ActiveLanguage applies the texts again, so the count rises to 2.
  EXPECT_EQ(form->changes, 2);
  EXPECT_EQ(TVqMultiLan::CurrentLanguage(), 2);
  EXPECT_EQ(form->Caption, String("Update wizard"));
  EXPECT_EQ(form->btnNext->Caption, String("Start\r\ndownload"));
  // The edit's second text is empty, so the first text is kept.
  EXPECT_EQ(form->edtPath->Text, String("D:\\VELM\\"));
  EXPECT_EQ(form->Label1->GetFont()->GetSize(), 14);
  EXPECT_EQ(form->moInfo->Lines->Strings[1], String("two"));
  EXPECT_EQ(form->lvDownList->Columns->Items(1)->Caption, String("Speed"));
  EXPECT_EQ(form->VqMultiLan1->GetLString("frmUpdateOnline.str_17"), String("Download"));
  // A later font still reaches the controls that take their parent's.
  EXPECT_EQ(form->edtPath->GetFont()->GetName(), String("SimSun"));
  EXPECT_TRUE(form->edtPath->ParentFont);

  // Three items for two lines: the whole text.
  form->VqMultiLan1->Multilines->Clear();
  form->VqMultiLan1->Multilines->Add("TfrmLang.moInfo.Lines=a,b,c");
  // Assigning the list back through the property is what applies it. The expected count of 3 shows
  // that Clear and Add were not counted as changes.
  form->VqMultiLan1->Multilines = form->VqMultiLan1->Multilines();
  // With three items for two lines, the memo gets the whole text as a single line.
  EXPECT_EQ(form->moInfo->Lines->Text, String("a,b,c\r\n"));
  EXPECT_EQ(form->changes, 3) << "setting a list applies again";

  // Another instance, made later on a form of its own, follows the current language; a change
  // on one reaches the other.
  std::unique_ptr<TfrmLang> second(CreateForm<TfrmLang>(nullptr));
  // The new instance takes the process's current language, 2, rather than a default.
  EXPECT_EQ(second->VqMultiLan1->ActiveLanguage, 2) << "Loaded takes the current language";
  second->VqMultiLan1->LoadLanguageFile("C:\\lang\\update.sil");
  // The file's [set] language=1 would give the first text, but the current language 2 still
  // decides.
  EXPECT_EQ(second->Caption, String("Update wizard")) << "the file's [set] no longer decides";
  second->VqMultiLan1->ActiveLanguage = 0;
  // A change made on the second instance reaches the first form's instance.
  EXPECT_EQ(form->VqMultiLan1->ActiveLanguage, 0);
  EXPECT_EQ(form->Caption, String("升级向导"));

  // A copy holds the same lists and language.
  TVqMultiLan copy(nullptr);
  // The copy is built with no owner; it lives on the stack and ends with the test.
  form->VqMultiLan1->AssignTo(copy);
  EXPECT_EQ(copy.Captions->Text, form->VqMultiLan1->Captions->Text);
  EXPECT_EQ(copy.ActiveLanguage, 0);
  EXPECT_EQ(copy.Version, String("1.50.0000"));
}

TEST(VqMultiLan, BadLanguageFilesArePassedOver) {
  // Ten thousand caption entries name components that do not exist, followed by one for btnNext.
  // The case checks that a long section is read to its end and its last line still applied.
  std::string many = "[captions]\n";
  for (int i = 0; i < 10000; ++i) {
    many += "TfrmLang.c" + std::to_string(i) + "=t" + std::to_string(i) + "{\n";
  }
  many += "TfrmLang.btnNext=applied{\n";
  struct Case {
    const char* name;
    std::string bytes; // as they stand in the file
    const char* caption;
  } const kCases[] = {
      {"invalid GBK", "[captions]\nTfrmLang.btnNext=\x81\x20\xFF{\n[strings]\nk=\xFE{\n", nullptr},
      {"ten thousand entries", many, "applied"},
      {"unbalanced quotes", "[multilines]\nTfrmLang.moInfo.Lines=\"a,b\n", nullptr},
      {"unknown kinds and names", "[nonsense]\nx=y\n[captions]\nnoclass\n=x\nTfrmLang.=\n",
       nullptr},
      {"an empty file", "", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::path sil = Root().DriveC("lang/bad.sil");
    fs::create_directories(sil.parent_path());
    // All cases reuse one path; trunc replaces the previous case's bytes completely.
    std::ofstream(sil, std::ios::binary | std::ios::trunc) << c.bytes;
    // A fresh form for each case, so no earlier case's texts remain.
    std::unique_ptr<TfrmLang> form(CreateForm<TfrmLang>(nullptr));
    form->VqMultiLan1->LoadLanguageFile("C:\\lang\\bad.sil");
    // Applies language 1 explicitly, whatever the file's [set] section says or lacks.
    form->VqMultiLan1->ActiveLanguage = 1;
    if (c.caption != nullptr) {
      EXPECT_EQ(form->btnNext->Caption, String(c.caption));
    }
    // No case has a usable entry for the form itself, so its caption must stay as the constructor
    // set it.
    EXPECT_EQ(form->Caption, String("form"));
  }
  // A missing file changes nothing.
  std::unique_ptr<TfrmLang> form(CreateForm<TfrmLang>(nullptr));
  // The list is filled by hand so the next line can show that a failed load leaves it alone.
  form->VqMultiLan1->Captions->Add("TfrmLang.TfrmLang=stored");
  form->VqMultiLan1->LoadLanguageFile("C:\\lang\\missing.sil");
  EXPECT_EQ(form->VqMultiLan1->Captions->Count, 1);
}

TEST(VqMultiLan, TheLogViewerReadsTheLogWhenItShows) {
  fs::path program = Root().DriveC("suite/Update");
  fs::create_directories(program / "temp");
  // The log goes in the program folder's temp subfolder; the viewer's texts come from Update.sil
  // in the program folder itself.
  WriteGbk(program / "temp" / "pkg1.log", "第一行\r\n第二行\r\n");
  WriteGbk(program / "Update.sil",
           "[captions]\nTfrmShowLogFile.TfrmShowLogFile=日志{Log{\nTfrmShowLogFile.btnOK=好{OK{\n"
           "[set]\nlanguage=1\n");
  struct Case {
    const char* name;
    const char* logName;
    bool removeFirst;
    const char* text;
  } const kCases[] = {
      {"the log", "pkg1.log", false, "第一行\r\n第二行\r\n"},
      {"a log removed after the wizard's check", "pkg1.log", true, "在线升级完成！\r\n"},
      {"no log name", "", false, "在线升级完成！\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The viewer gets the program folder, with its trailing backslash, and the log name; an empty
    // name is one of the cases.
    std::unique_ptr<update::TfrmShowLogFile> viewer(
        CreateForm<update::TfrmShowLogFile>(nullptr, "C:\\suite\\Update\\", c.logName));
    EXPECT_EQ(viewer->Caption, String("日志")) << "the file's language: the first texts";
    EXPECT_EQ(viewer->btnOK->Caption, String("好"));
    // Before the viewer shows, the memo holds only the completion text; the log is read when it
    // shows.
    EXPECT_EQ(viewer->mmLogFile->Lines->Text, String("在线升级完成！\r\n"));
    // Removing the log between construction and showing must leave the completion text in place.
    if (c.removeFirst) {
      fs::remove(program / "temp" / "pkg1.log");
    }
    qnvuser::testing::UiScript script;
    String shown;
    // Registers a handler that runs once the modal viewer appears: it records the memo's text,
    // takes a screenshot, and presses Enter to close the viewer so ShowModal returns.
    vcl::testing::ExpectForm<update::TfrmShowLogFile>(script, [&](update::TfrmShowLogFile& f) {
      shown = f.mmLogFile->Lines->Text;
      Screenshot(std::string("log viewer ") + c.name);
      qnvuser::testing::Key(f.Handle, VK_RETURN); // Enter presses 确定
    });
    viewer->ShowModal();
    EXPECT_EQ(shown, String(c.text));
    // After Enter closes it, the modal viewer is no longer visible.
    EXPECT_FALSE(viewer->Visible);
  }
}

} // namespace
