// The class library's costs against their bare counterparts in the same run: a form of 200
// controls built, shown and laid out against the same widget tree in plain Qt; a message through
// a form's map (the window chain, WndProc, Dispatch, the handler) against the handler called
// directly and against QCoreApplication::sendEvent to a widget with one event filter; and a
// profile write into a 2,000-key file (what each key of a library save costs) against writing the
// same bytes once with WriteFile.
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <vcl.h>
#include <windows.h>

#include "testing/TestRoot.h"

namespace {

constexpr int kKeys = 2000;
constexpr const char* kFile = "C:\\bench.ini";

struct ProfileFile {
  qnvwin32::testing::TestRoot root;
  ProfileFile() {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "key" + std::to_string(i);
      std::string value = "C:\\images\\disc " + std::to_string(i) + ".qni";
      WritePrivateProfileStringA(i < kKeys / 2 ? "first" : "second", key.c_str(), value.c_str(),
                                 kFile);
    }
  }
};

ProfileFile& TheFile() {
  static ProfileFile file;
  return file;
}

void WritePrivateProfileString2000Keys(benchmark::State& state) {
  TheFile();
  int n = 0;
  for (auto _ : state) {
    std::string value = "C:\\images\\changed " + std::to_string(n++ % 10) + ".qni";
    if (!WritePrivateProfileStringA("second", "key1500", value.c_str(), kFile)) {
      state.SkipWithError("write failed");
      return;
    }
  }
}

void WriteFileSameBytes(benchmark::State& state) {
  TheFile();
  std::string bytes(65536, '\0');
  HANDLE in = CreateFileA(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD size = 0;
  ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &size, nullptr);
  CloseHandle(in);
  bytes.resize(size);
  for (auto _ : state) {
    HANDLE out = CreateFileA("C:\\copy.ini", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(out, bytes.data(), size, &done, nullptr);
    CloseHandle(out);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

constexpr int kControls = 200;

// Panels, labels, buttons and edits in rows of aligned panels. Labels have no window, as in the
// class library; the Qt tree has a QLabel for each.
void VclForm200Controls(benchmark::State& state) {
  for (auto _ : state) {
    auto* form = new vcl::TForm(nullptr);
    form->SetBounds(0, 0, 800, 600);
    form->DisableAlign();
    vcl::TPanel* row = nullptr;
    for (int i = 0; i < kControls; ++i) {
      if (i % 10 == 0) {
        row = new vcl::TPanel(form);
        row->Parent = form;
        row->Height = 28;
        row->Align = vcl::TAlign::alTop;
        continue;
      }
      vcl::TControl* c = nullptr;
      switch (i % 3) {
      case 0:
        c = new vcl::TLabel(form);
        break;
      case 1:
        c = new vcl::TButton(form);
        break;
      default:
        c = new vcl::TEdit(form);
        break;
      }
      c->Parent = row;
      c->SetBounds((i % 10) * 78, 2, 75, 24);
      c->Caption = "控件";
    }
    form->EnableAlign();
    form->Show();
    QCoreApplication::processEvents();
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void QtWidgets200Controls(benchmark::State& state) {
  for (auto _ : state) {
    auto* top = new QWidget;
    top->setGeometry(0, 0, 800, 600);
    QWidget* row = nullptr;
    for (int i = 0; i < kControls; ++i) {
      if (i % 10 == 0) {
        row = new QFrame(top);
        row->setGeometry(0, (i / 10) * 28, 800, 28);
        continue;
      }
      QWidget* c = nullptr;
      switch (i % 3) {
      case 0:
        c = new QLabel("控件", row);
        break;
      case 1:
        c = new QPushButton("控件", row);
        break;
      default:
        c = new QLineEdit("控件", row);
        break;
      }
      c->setGeometry((i % 10) * 78, 2, 75, 24);
    }
    top->show();
    QCoreApplication::processEvents();
    delete top;
  }
}

constexpr UINT kMapped = WM_USER + 7;
int gHandled = 0;

class TBenchForm : public vcl::TForm {
public:
  using TForm::TForm;
  void WMMapped(vcl::TMessage& m) { m.Result = ++gHandled; }

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(kMapped, vcl::TMessage, WMMapped)
  END_MESSAGE_MAP(vcl::TForm)
};

void SendMessageToAFormMap(benchmark::State& state) {
  static auto* form = new TBenchForm(nullptr);
  HWND window = form->Handle;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SendMessageA(window, kMapped, 1, 2));
  }
}

void HandlerCalledDirectly(benchmark::State& state) {
  static auto* form = new TBenchForm(nullptr);
  vcl::TMessage m{kMapped, 1, 2, 0};
  for (auto _ : state) {
    form->WMMapped(m);
    benchmark::DoNotOptimize(m.Result);
  }
}

class CountingFilter : public QObject {
public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::User) {
      ++gHandled;
      return true;
    }
    return false;
  }
};

void SendEventThroughOneFilter(benchmark::State& state) {
  static auto* widget = new QWidget;
  static CountingFilter filter;
  static bool installed = (widget->installEventFilter(&filter), true);
  benchmark::DoNotOptimize(installed);
  for (auto _ : state) {
    QEvent e(QEvent::User);
    benchmark::DoNotOptimize(QCoreApplication::sendEvent(widget, &e));
  }
}

} // namespace

BENCHMARK(VclForm200Controls)->Unit(benchmark::kMillisecond);
BENCHMARK(QtWidgets200Controls)->Unit(benchmark::kMillisecond);
BENCHMARK(SendMessageToAFormMap);
BENCHMARK(HandlerCalledDirectly);
BENCHMARK(SendEventThroughOneFilter);
BENCHMARK(WritePrivateProfileString2000Keys);
BENCHMARK(WriteFileSameBytes);

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setStyle("Windows");
  TheFile(); // the root every figure runs in
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
