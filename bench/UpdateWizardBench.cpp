// The multi-language component against its bare counterpart in the same run: a language of
// 1,000 entries (captions, hints, font sizes, character sets and other strings of 200 controls)
// applied to a shown form by names, against the same 1,000 properties set directly.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vcl.h>
#include <vector>
#include <windows.h>

#include "testing/TestRoot.h"
#include "update/VqMultiLan.h"

namespace {

// Five language lists get one entry per control, so 200 controls give the 1,000 entries.
constexpr int kControls = 200;

class TfrmBench : public vcl::TForm {
public:
  explicit TfrmBench(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    SetBounds(0, 0, 800, 600);
    vcl::TPanel* row = nullptr;
    for (int i = 0; i < kControls; ++i) {
      // Every tenth control starts a new 28-pixel panel. The 20 rows reach y = 560, and the tenth
      // control in a row sits at x = 702, ending at 777, inside the 800 × 600 form.
      if (i % 10 == 0) {
        row = new vcl::TPanel(this);
        row->Name = "row" + std::to_string(i);
        row->Parent = this;
        row->SetBounds(0, (i / 10) * 28, 800, 28);
      }
      // Even indices are buttons and odd ones are labels, so both control kinds get captions,
      // hints and fonts.
      vcl::TControl* c = i % 2 == 0 ? static_cast<vcl::TControl*>(new vcl::TButton(this))
                                    : static_cast<vcl::TControl*>(new vcl::TLabel(this));
      c->Name = "c" + std::to_string(i);
      c->Parent = row;
      c->SetBounds((i % 10) * 78, 2, 75, 24);
      controls.push_back(c);
    }
    // The component is created after the controls, as one more child of the form.
    lan = new update::TVqMultiLan(this);
    lan->Name = "VqMultiLan1";
  }
  std::vector<vcl::TControl*> controls;
  update::TVqMultiLan* lan;
};

struct Bench {
  qnvwin32::testing::TestRoot root;
  TfrmBench* form = nullptr;
  Bench() {
    form = vcl::CreateForm<TfrmBench>(nullptr);
    form->Show();
    for (int i = 0; i < kControls; ++i) {
      // Each entry is keyed by form and control name. Its value holds the language 1 text, then
      // the language 2 text, each followed by '{', such as TfrmBench.c3=控件3{Control 3{, which the
      // direct benchmark mirrors.
      std::string n = "TfrmBench.c" + std::to_string(i);
      std::string t = std::to_string(i);
      form->lan->Captions->Add(n + "=控件" + t + "{Control " + t + "{");
      form->lan->Hints->Add(n + "=提示" + t + "{Hint " + t + "{");
      form->lan->FontSizes->Add(n + "=9{10{");
      form->lan->Charsets->Add(n + "=GB2312_CHARSET{ANSI_CHARSET{");
      form->lan->OtherStrings->Add(n + ".Name=c" + t + "{c" + t + "{");
    }
  }
};

Bench& TheBench() {
  // Never deleted, so the form stays alive across all benchmarks until the process ends.
  static Bench* bench = new Bench;
  return *bench;
}

void ApplyLanguage1000EntriesByName(benchmark::State& state) {
  Bench& b = TheBench();
  int language = 1;
  for (auto _ : state) {
    // The language alternates 2, 1, 2 and so on, so every assignment switches the language.
    language = language == 1 ? 2 : 1;
    b.form->lan->ActiveLanguage = language;
  }
}

void SetThe1000PropertiesDirectly(benchmark::State& state) {
  Bench& b = TheBench();
  int language = 1;
  for (auto _ : state) {
    language = language == 1 ? 2 : 1;
    for (int i = 0; i < kControls; ++i) {
      vcl::TControl* c = b.form->controls[static_cast<std::size_t>(i)];
      std::string t = std::to_string(i);
      c->Caption = language == 1 ? "控件" + t : "Control " + t;
      c->Hint = language == 1 ? "提示" + t : "Hint " + t;
      c->GetFont()->SetSize(language == 1 ? 9 : 10);
      // These are the numeric values of GB2312_CHARSET (134) and ANSI_CHARSET (0) that the charset
      // entries name.
      c->GetFont()->SetCharset(language == 1 ? 134 : 0);
      // Also sets Name, to match each control's OtherStrings .Name entry.
      c->Name = "c" + t;
    }
  }
}

} // namespace

BENCHMARK(ApplyLanguage1000EntriesByName)->Unit(benchmark::kMillisecond);
BENCHMARK(SetThe1000PropertiesDirectly)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setStyle("Windows");
  // Builds and shows the form after QApplication exists and before any benchmark runs, so the
  // setup is not timed.
  TheBench();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
