/*
 * Tests the update program's language support. LanguageTexts loads a GBK .sil file, keeps one
 * form's lines, picks the active language's part from values split by a delimiter, and turns those
 * lines into targets for components. UpdateTexts takes its texts through a lookup function and
 * falls back to defaults. LanguageFile reads and rewrites the raw file. ReadPackageLog reads a GBK
 * log with an upper size bound.
 */
#include <gtest/gtest.h>

#include "UpdateFixture.h"
#include "text/Gbk.h"
#include "update/LanguageFile.h"
#include "update/UpdateTexts.h"

namespace {

using namespace updatetest;
using update::LanguageList;
using update::LanguageTexts;

// The delimiter here is the default '{'. Languages 0 and 1 take the first part and 2 takes the
// second; a missing or empty part falls back to the first, and a value with no delimiter is used
// whole.
TEST(LanguageTexts, PickLanguagePart) {
  struct Case {
    const char* value;
    const char* byLanguage[4];
  } const kCases[] = {
      {"A{B{", {"A", "A", "B", "A"}},
      {"A{{", {"A", "A", "A", "A"}},
      {"AB", {"AB", "AB", "AB", "AB"}},
      {"{B{", {"", "", "B", ""}},
  };
  for (const Case& c : kCases) {
    for (int language = 0; language < 4; ++language) {
      SCOPED_TRACE(std::string(c.value) + " language " + std::to_string(language));
      LanguageTexts texts;
      texts.activeLanguage = language;
      EXPECT_EQ(texts.PickLanguagePart(c.value), c.byLanguage[language]);
    }
  }
}

TEST(LanguageTexts, SilFileReadFilteredDecodedAndWrittenBack) {
  UpdateRoot root;
  // 亄 is "\x81\x7B" in GBK: its trail byte is the delimiter's and must not split the value.
  std::string sil =
      text::GbkFromUtf8("[captions]\r\n"
                        "TfrmUpdateOnline.btnNext=下一步亄|Next|\r\n"
                        "tfrmupdateonline.lblResult=line\x19\x1a"
                        "two|\r\n"
                        "TfrmUpdateOnline.TfrmUpdateOnline=澜星守望|Title|\r\n"
                        "TfrmShowLogFile.btnOK=确定|\r\n"
                        "[hints]\r\n"
                        "TfrmUpdateOnline.TfrmUpdateOnline=form\x19hint|\r\n"
                        "[collections]\r\n"
                        "TfrmUpdateOnline.lvDownList.Columns-1+.Caption=速度系数|Speed|\r\n"
                        "TfrmUpdateOnline.lvDownList.Items.Data-2+.Caption=x|\r\n"
                        "TfrmUpdateOnline.lvDownList.Columns-x+.Caption=bad index|\r\n"
                        "TfrmUpdateOnline.lvDownList.Columns-99999999999999+.Caption=huge|\r\n"
                        "[multilines]\r\n"
                        "TfrmUpdateOnline.moInfo.Lines=a,b|\r\n"
                        "[strings]\r\n"
                        "frmUpdateOnline.str_44=    cannot\x19\x1a|    英文|\r\n"
                        "[options]\r\n"
                        "DELIMITER=|\r\n"
                        "[set]\r\n"
                        "language=2\r\n"
                        "[Language names - for internal use only!]\r\n"
                        "a=中文\r\n"
                        "b=English\r\n");
  WriteFile(root.Program() / "update.sil", sil);
  LanguageTexts texts;
  // The returned language comes from language=2 in [set].
  std::optional<int> language =
      texts.LoadLanguageFile(UpdateRoot::ProgramFolder() + "update.sil", "TfrmUpdateOnline");
  EXPECT_EQ(language, 2);
  EXPECT_EQ(texts.deliChar, '|');
  EXPECT_EQ(texts.langNames, (std::vector<std::string>{"中文", "English"}));
  // Form names match without regard to case, so the lowercase lblResult line is kept and only the
  // TfrmShowLogFile line is dropped.
  ASSERT_EQ(texts.lists[static_cast<int>(LanguageList::Captions)].size(), 3u)
      << "another form's line is dropped";
  texts.activeLanguage = 0;
  // String keys also match without regard to case; \x19\x1a stays raw here.
  EXPECT_EQ(texts.GetLString("FRMUPDATEONLINE.str_44"), "    cannot\x19\x1a")
      << "no line-break decoding, leading blanks kept";
  // A key the file lacks gives an empty string.
  EXPECT_EQ(texts.GetLString("frmUpdateOnline.str_1"), "");

  // Targets come in list order: three captions, one hint, one multiline and two collection
  // entries. The "x" index and the index too large to hold are skipped.
  std::vector<update::LanguageTarget> targets = texts.Targets("TfrmUpdateOnline");
  ASSERT_EQ(targets.size(), 7u) << "the bad collection indexes are passed over";
  EXPECT_EQ(targets[0].component, "btnNext");
  EXPECT_EQ(targets[0].text, "下一步亄");
  // In captions \x19\x1a becomes CRLF.
  EXPECT_EQ(targets[1].text, "line\r\ntwo") << "captions show the line break";
  // The form's own entry, named by the form itself, has an empty component.
  EXPECT_EQ(targets[2].component, "");
  EXPECT_EQ(targets[2].text, "澜星守望");
  EXPECT_EQ(targets[3].list, LanguageList::Hints);
  EXPECT_EQ(targets[3].text, "form\x19hint") << "the form's own hint is not decoded";
  EXPECT_EQ(targets[4].list, LanguageList::Multilines);
  EXPECT_EQ(targets[4].property, "Lines");
  EXPECT_EQ(targets[5].list, LanguageList::Collections);
  EXPECT_EQ(targets[5].collection, "Columns");
  EXPECT_EQ(targets[5].itemIndex, 1);
  EXPECT_EQ(targets[5].property, "Caption");
  EXPECT_EQ(targets[5].text, "速度系数");
  // "Items.Data-2+" splits into the object property Items and the collection Data.
  EXPECT_EQ(targets[6].objectProperty, "Items");
  EXPECT_EQ(targets[6].collection, "Data");
  texts.activeLanguage = 2;
  EXPECT_EQ(texts.Targets("TfrmUpdateOnline")[5].text, "Speed");

  update::UpdateTexts wizard;
  // The active language is still 2, so str_44's second part is used.
  wizard.SetLookup([&](const std::string& key) { return texts.FindLString(key); });
  EXPECT_EQ(wizard.Text(44), "    英文");
  // 17 has no str_17 line and keeps its default.
  EXPECT_EQ(wizard.Text(17), "开始下载") << "a text the file lacks keeps its default";

  // LanguageFile keeps whole raw values, delimiters included; read, write, read and write again
  // gives identical bytes.
  update::LanguageFile file = update::LanguageFile::Read(sil, "TfrmUpdateOnline");
  std::string written = file.Write();
  update::LanguageFile again = update::LanguageFile::Read(written, "TfrmUpdateOnline");
  EXPECT_EQ(again.Write(), written);
  ASSERT_EQ(again.lists[0].size(), 3u);
  EXPECT_EQ(again.lists[0][0].value, "下一步亄|Next|");
  EXPECT_EQ(again.strings[0].value, "    cannot\x19\x1a|    英文|");
  EXPECT_EQ(again.delimiter, '|');
  EXPECT_EQ(again.language, 2);
  EXPECT_EQ(again.langNames, file.langNames);

  // A missing file returns nullopt and leaves deliChar at its default '{'.
  LanguageTexts untouched;
  EXPECT_EQ(untouched.LoadLanguageFile(UpdateRoot::ProgramFolder() + "none.sil", "T"),
            std::nullopt);
  EXPECT_EQ(untouched.deliChar, '{');
}

TEST(LanguageTexts, PackageLogIsGbkAndBounded) {
  UpdateRoot root;
  WriteFile(root.Program() / "temp" / "p.log", text::GbkFromUtf8("替换 a.dll\r\n结果：成功\r\n"));
  // One byte past 1 MiB, which ReadPackageLog refuses.
  WriteFile(root.Program() / "temp" / "big.log", std::string((1 << 20) + 1, 'x'));
  EXPECT_EQ(update::ReadPackageLog(UpdateRoot::ProgramFolder() + "temp\\p.log"),
            "替换 a.dll\r\n结果：成功\r\n");
  EXPECT_EQ(update::ReadPackageLog(UpdateRoot::ProgramFolder() + "temp\\big.log"), std::nullopt);
  EXPECT_EQ(update::ReadPackageLog(UpdateRoot::ProgramFolder() + "temp\\none.log"), std::nullopt);
}

} // namespace
