/*
 * Tests TStringList and the TStrings base it shares with other lists: editing with index checks,
 * splitting and joining Text and CommaText, and sorting under duplicate and case rules. It also
 * covers saving and loading GBK files. Backed shows that a TStrings subclass answering only Get,
 * GetCount, Insert, Delete and Clear still gets Text, Add, IndexOf, CommaText and Assign.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Classes.h"
#include "HostFiles.h"
#include "testing/TestRoot.h"
#include "text/Gbk.h"

namespace {

using qnvwin32::testing::ReadHostFile;
using qnvwin32::testing::TestRoot;
using qnvwin32::testing::WriteHostFile;
using vcl::String;
using vcl::TStringList;
using vcl::TStrings;

// Copies a list through GetCount and Get so its whole contents can be compared with EXPECT_EQ.
std::vector<String> Items(const TStrings& list) {
  std::vector<String> items;
  for (int i = 0; i < list.GetCount(); ++i) {
    items.push_back(list.Get(i));
  }
  return items;
}

TEST(VclStringList, EditingAndIndexErrors) {
  TStringList list;
  EXPECT_EQ(list.Add("b"), 0);
  EXPECT_EQ(list.Add("c"), 1);
  list.Insert(0, "a");
  // Inserting at Count, here 3, appends.
  list.Insert(3, "d");
  EXPECT_EQ(Items(list), (std::vector<String>{"a", "b", "c", "d"}));
  list.Strings[1] = "B";
  EXPECT_EQ(String(list.Strings[1]), "B");
  list.Delete(3);
  EXPECT_EQ(list.Count, 3);

  vcl::TObject marker;
  list.Objects[2] = &marker;
  EXPECT_EQ(static_cast<vcl::TObject*>(list.Objects[2]), &marker);
  // AddObject answers the new item's index.
  EXPECT_EQ(list.AddObject("e", &marker), 3);
  EXPECT_EQ(list.GetObject(3), &marker);

  // Without CaseSensitive, IndexOf folds ASCII letters only.
  EXPECT_EQ(list.IndexOf("b"), 1);
  EXPECT_EQ(list.IndexOf("E"), 3);
  EXPECT_EQ(list.IndexOf("x"), -1);

  // -1 and Count, 4 here, are out of range for reads, writes and deletes.
  for (int bad : {-1, 4}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)list.Get(bad), vcl::EStringListError);
    EXPECT_THROW(list.Delete(bad), vcl::EStringListError);
    EXPECT_THROW(list.Put(bad, "x"), vcl::EStringListError);
    EXPECT_THROW(list.PutObject(bad, nullptr), vcl::EStringListError);
  }
  // Insert allows Count itself, 4, but nothing beyond it.
  EXPECT_THROW(list.Insert(5, "x"), vcl::EStringListError);
  EXPECT_NO_THROW(list.Insert(4, "end"));
  try {
    (void)list.Get(9);
    FAIL();
  } catch (const vcl::Exception& e) {
    // The message carries the index that was asked for.
    EXPECT_EQ(e.Message, "List index out of bounds (9)");
  }
  list.Clear();
  EXPECT_EQ(list.Count, 0);
}

TEST(VclStringList, Text) {
  TStringList list;
  struct Case {
    const char* name;
    String text;
    std::vector<String> items;
  } const kCases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"last line without a break", "a\r\nb", {"a", "b"}},
      {"LF and CR alone", "a\nb\rc", {"a", "b", "c"}},
      {"empty lines kept", "a\r\n\r\n\nb", {"a", "", "", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"empty", "", {}},
      {"blanks kept", "  光盘 \r\n", {"  光盘 "}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    list.Text = c.text;
    EXPECT_EQ(Items(list), c.items);
  }
  list.Text = "x\ny";
  // Writing Text gives back every item followed by CR LF, the last one included.
  EXPECT_EQ(String(list.Text), "x\r\ny\r\n");
}

TEST(VclStringList, CommaText) {
  struct Case {
    const char* name;
    std::vector<String> items;
    String text;
  } const kCases[] = {
      {"plain", {"a", "b", "c"}, "a,b,c"},
      {"blank, comma and quote are quoted",
       {"a b", "c,d", "say \"hi\"", "e"},
       "\"a b\",\"c,d\",\"say \"\"hi\"\"\",e"},
      {"empty items between", {"a", "", "b"}, "a,,b"},
      {"one empty item", {""}, "\"\""},
      {"tab and control bytes", {"a\tb", "c\x01"}, "\"a\tb\",\"c\x01\""},
      {"Chinese unquoted", {"光盘", "镜像"}, "光盘,镜像"},
      {"none", {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TStringList list;
    for (const String& s : c.items) {
      list.Add(s);
    }
    // Each case is written as CommaText and read back, so it must round-trip both ways; a lone
    // empty item is quoted so it stays distinct from the empty list.
    EXPECT_EQ(String(list.CommaText), c.text);
    TStringList back;
    back.CommaText = c.text;
    EXPECT_EQ(Items(back), c.items);
  }

  struct Read {
    const char* name;
    String text;
    std::vector<String> items;
  } const kReads[] = {
      {"blanks split unquoted items", "a b  c", {"a", "b", "c"}},
      {"blanks around commas", "  a , b ,c  ", {"a", "b", "c"}},
      {"a trailing comma adds nothing", "a,b,", {"a", "b"}},
      {"a leading comma adds an empty item", ",a", {"", "a"}},
      {"quotes end an item", "\"a b\"c", {"a b", "c"}},
      {"an unclosed quote takes the rest", "x,\"a, b", {"x", "a, b"}},
      {"doubled quotes", "\"\"\"\"", {"\""}},
  };
  for (const Read& r : kReads) {
    SCOPED_TRACE(r.name);
    TStringList list;
    // The stale item shows that reading CommaText replaces the contents.
    list.Add("old");
    list.CommaText = r.text;
    EXPECT_EQ(Items(list), r.items);
  }
}

TEST(VclStringList, SortedDuplicatesAndCase) {
  TStringList list;
  for (const char* s : {"banana", "Apple", "中国", "apple", "啊", "_x", "cherry", "Zoo", "北京"}) {
    list.Add(s);
  }
  // Turning Sorted on sorts the items already there.
  list.Sorted = true;
  // ASCII folded to upper case ("_" after the letters), then GBK bytes: pinyin order for the
  // common characters (啊 a, 北京 bei, 中国 zhong), after every ASCII text. Texts that fold alike
  // keep their order.
  EXPECT_EQ(Items(list), (std::vector<String>{"Apple", "apple", "banana", "cherry", "Zoo", "_x",
                                              "啊", "北京", "中国"}));
  // A sorted list refuses to place items by index.
  EXPECT_THROW(list.Insert(0, "x"), vcl::EStringListError);
  EXPECT_THROW(list.Put(0, "x"), vcl::EStringListError);

  // dupIgnore is the default: the text already there answers its index.
  EXPECT_EQ(list.Add("APPLE"), 0);
  EXPECT_EQ(list.Count, 9);
  // "date" sorts after Apple, apple, banana and cherry, so it lands at index 4.
  EXPECT_EQ(list.Add("date"), 4);
  EXPECT_EQ(list.IndexOf("DATE"), 4);
  EXPECT_EQ(list.IndexOf("北京"), 8);
  EXPECT_EQ(list.IndexOf("missing"), -1);
  int index = -1;
  // Find answers false and sets index to where "coconut" would go: after cherry at 3.
  EXPECT_FALSE(list.Find("coconut", index));
  EXPECT_EQ(index, 4);

  list.Duplicates = vcl::dupError;
  EXPECT_THROW(list.Add("Banana"), vcl::EStringListError);
  // The refused Add leaves the 10 items that were there after adding "date".
  EXPECT_EQ(list.Count, 10);
  list.Duplicates = vcl::dupAccept;
  // With dupAccept, BANANA goes in before banana, at index 2.
  EXPECT_EQ(list.Add("BANANA"), 2);
  EXPECT_EQ(list.Count, 11);

  // CaseSensitive tells apart what folds alike, and sorts again.
  list.CaseSensitive = true;
  EXPECT_EQ(list.IndexOf("APPLE"), -1);
  EXPECT_EQ(list.IndexOf("apple"), 1);
  EXPECT_EQ(String(list.Strings[2]), "BANANA");
  list.Duplicates = vcl::dupError;
  // "Cherry" and "cherry" differ once case counts, so dupError lets it in.
  EXPECT_NO_THROW(list.Add("Cherry"));

  // Sorted off: Insert works again, and the order stays until Sort.
  list.Sorted = false;
  list.Insert(0, "zzz");
  EXPECT_EQ(String(list.Strings[0]), "zzz");
  // Sort orders again by the case-sensitive rule, with the Chinese texts after every ASCII text.
  list.Sort();
  EXPECT_EQ(String(list.Strings[list.Count - 1]), "中国");
}

// A list backed by someone else's items (a control's lines) gets every derived operation from
// the few it answers.
class Backed : public TStrings {
public:
  std::vector<String> items;
  // Get reaches the vector through at, which throws std::out_of_range on a bad index rather than
  // EStringListError.
  String Get(int Index) const override { return items.at(static_cast<std::size_t>(Index)); }
  int GetCount() const override { return static_cast<int>(items.size()); }
  void Insert(int Index, const String& S) override { items.insert(items.begin() + Index, S); }
  void Delete(int Index) override { items.erase(items.begin() + Index); }
  void Clear() override { items.clear(); }
};

TEST(VclStringList, ABackedListGetsTheRest) {
  Backed lines;
  lines.Text = "one\r\ntwo";
  EXPECT_EQ(lines.items, (std::vector<String>{"one", "two"}));
  EXPECT_EQ(lines.Add("three"), 2);
  lines.Strings[0] = "ONE";
  EXPECT_EQ(lines.items, (std::vector<String>{"ONE", "two", "three"}));
  EXPECT_EQ(lines.IndexOf("TWO"), 1);
  EXPECT_EQ(String(lines.CommaText), "ONE,two,three");
  TStringList copy;
  // Assign replaces the target's contents, so lines ends with 4 items, not 3 + 4.
  copy.Assign(lines);
  copy.Add("four");
  lines.Assign(copy);
  EXPECT_EQ(lines.items.size(), 4u);
}

TEST(VclStringList, FilesAreGbkWithCrLf) {
  TestRoot root;
  TStringList list;
  list.Add("光盘镜像");
  list.Add("line two");
  list.SaveToFile("C:\\list.txt");
  // Each line is written as GBK followed by CR LF, the last one included.
  EXPECT_EQ(ReadHostFile(root.DriveC("list.txt")), text::GbkFromUtf8("光盘镜像\r\nline two\r\n"));

  ASSERT_TRUE(WriteHostFile(root.DriveC("in.txt"),
                            text::GbkFromUtf8("第一\n第二\r\n") + "bad\x80\xff" + "end"));
  TStringList read;
  read.LoadFromFile("C:\\in.txt");
  ASSERT_EQ(read.Count, 3);
  EXPECT_EQ(String(read.Strings[0]), "第一");
  EXPECT_EQ(String(read.Strings[1]), "第二");
  String bad = read.Strings[2];
  EXPECT_EQ(bad.substr(0, 3), "bad");
  EXPECT_NE(bad.find("\xEF\xBF\xBD"), String::npos); // invalid GBK decodes, never fails
  EXPECT_EQ(bad.substr(bad.size() - 3), "end");

  // A missing file leaves the list as it was.
  EXPECT_THROW(read.LoadFromFile("C:\\missing.txt"), vcl::EFOpenError);
  // The failed load keeps the 3 items read before.
  EXPECT_EQ(read.Count, 3);
  // A missing folder is not created: saving there throws.
  EXPECT_THROW(list.SaveToFile("C:\\no such folder\\x.txt"), vcl::EFCreateError);
}

} // namespace
