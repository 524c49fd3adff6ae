// TAnimate over "SysAnimate32": a common clip plays while Active, frame after frame, and stops
// when told or when its repetitions are done.
#include <gtest/gtest.h>
#include <memory>
#include <vcl.h>

#include "testing/Pixels.h"
#include "testing/UiScript.h"

namespace {

using namespace vcl;
using qnvuser::testing::PixelAt;
using qnvuser::testing::PumpUntil;
using qnvuser::testing::Screenshot;

constexpr COLORREF kMarker = RGB(0, 0, 160);

TEST(VclAnimate, ActiveAdvancesTheFrames) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(100, 100, 300, 200);
  form->Show();
  auto* animate = new TAnimate(form.get());
  animate->Parent = form.get();
  animate->SetBounds(10, 10, 100, 80); // the 80 x 50 clip centred: its corner at (10, 15)
  int starts = 0;
  int stops = 0;
  animate->OnStart = [&](TObject*) { ++starts; };
  animate->OnStop = [&](TObject*) { ++stops; };
  animate->Active = true;
  EXPECT_FALSE(animate->Active) << "no clip, nothing to play";
  animate->CommonAVI = TCommonAVI::aviFindFile;
  EXPECT_EQ(animate->FrameCount, 8);
  EXPECT_EQ(animate->FrameWidth, 80);
  HWND window = animate->Handle;
  // The marker of frame 0 covers (21, 35); the next frames have moved it on.
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(window, 21, 35) == kMarker; }));
  EXPECT_EQ(SendMessageA(window, ACM_ISPLAYING, 0, 0), FALSE);
  animate->Active = true;
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(SendMessageA(window, ACM_ISPLAYING, 0, 0), TRUE);
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(window, 21, 35) != kMarker; }));
  ASSERT_TRUE(PumpUntil([&] { return PixelAt(window, 21, 35) == kMarker; })) << "round again";
  Screenshot("animation");
  animate->Active = false;
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(SendMessageA(window, ACM_ISPLAYING, 0, 0), FALSE);

  // Once through: it ends by itself, at its last frame.
  animate->Repetitions = 1;
  animate->Active = true;
  ASSERT_TRUE(PumpUntil([&] { return stops == 2; }));
  EXPECT_FALSE(animate->Active);
  EXPECT_EQ(SendMessageA(window, ACM_ISPLAYING, 0, 0), FALSE);

  // A clip that is none of the common ones opens nothing.
  EXPECT_EQ(SendMessageA(window, ACM_OPENA, 0, 999), FALSE);
  EXPECT_EQ(SendMessageA(window, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF)), FALSE);
  EXPECT_EQ(SendMessageA(window, ACM_OPENA, 0, IDA_COPYFILES), TRUE);
  EXPECT_EQ(SendMessageA(window, ACM_PLAY, 1, MAKELONG(5, 2)), FALSE) << "from after to";
}

} // namespace
