// The main of the GUI tests: the QApplication first, on the offscreen platform unless one is
// set, at scale 1 and 96 dpi with the kit's fonts, so widgets measure the same everywhere; a
// fresh root per test, a screenshot at each test's end, and no window left for the next test.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "qnvuser/Shell.h"
#include "qnvuser/User.h"
#include "qnvwin32/WindowLayer.h"
#include "testing/UiScript.h"
#include "tests/support/BuildTree.h"

namespace qnvuser::testing {

namespace {

std::unique_ptr<qnvwin32::testing::TestRoot> gRoot;

void FailUnscripted(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  ADD_FAILURE() << "unexpected nested loop of " << name << " (no script)";
  Screenshot("unexpected");
  EndModalLoop(window, 0);
}

class KitListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    gRoot = std::make_unique<qnvwin32::testing::TestRoot>();
    // The queues belong to a root: this thread takes the new root's at once, and the Qt loop
    // watches it, so other threads can reach the thread before it makes its first window.
    qnvwin32::MessageQueueFd();
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    SetModalLoopObserver(FailUnscripted);
    // A fake tray host: a test of the icons does not depend on the desktop's.
    SetTrayHost(TrayHost::Present);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    Screenshot("end");
    for (HWND window : qnvwin32::ThreadWindows()) {
      if (IsWindow(window) && WidgetOf(window) != nullptr &&
          (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0) {
        DestroyWindow(window);
      }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gRoot.reset();
  }
};

} // namespace

qnvwin32::testing::TestRoot& Root() {
  return *gRoot;
}

} // namespace qnvuser::testing

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  ::setenv("QT_SCALE_FACTOR", "1", 1);
  ::setenv("QT_FONT_DPI", "96", 1);
  ::setenv("FONTCONFIG_FILE",
           (qnvtest::BuildTreeDir() + "/platform/user/testing/fonts.conf").c_str(), 1);
  QApplication app(argc, argv);
  QApplication::setStyle("Windows");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new qnvuser::testing::KitListener);
  return RUN_ALL_TESTS();
}
