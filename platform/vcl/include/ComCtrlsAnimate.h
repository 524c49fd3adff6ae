// The animation control of the common controls: a "SysAnimate32" that plays one of the shell's
// common clips while Active.
#pragma once

#include <algorithm>
#include <commctrl.h>

#include "Controls.h"

namespace vcl {

enum class TCommonAVI {
  aviNone,
  aviFindFolder,
  aviFindFile,
  aviFindComputer,
  aviCopyFiles,
  aviCopyFile,
  aviRecycleFile,
  aviEmptyRecycle,
  aviDeleteFile
};

// The control takes the clip's frame size; Center draws the clip in the middle of a larger
// control. Active plays the clip from StartFrame to StopFrame (Repetitions times, 0 for ever).
class TAnimate : public TWinControl {
public:
  explicit TAnimate(TComponent* AOwner);

  [[nodiscard]] TCommonAVI GetCommonAVI() const { return commonAvi_; }
  void SetCommonAVI(TCommonAVI avi);
  [[nodiscard]] bool GetActive() const { return active_; }
  void SetActive(bool active);
  [[nodiscard]] bool GetCenter() const { return center_; }
  void SetCenter(bool center);
  [[nodiscard]] int GetRepetitions() const { return repetitions_; }
  void SetRepetitions(int repetitions) { repetitions_ = std::max(repetitions, 0); }
  [[nodiscard]] int GetFrameCount() const {
    return commonAvi_ == TCommonAVI::aviNone ? 0 : kCommonClipFrames;
  }
  [[nodiscard]] int GetFrameWidth() const {
    return commonAvi_ == TCommonAVI::aviNone ? 0 : kCommonClipWidth;
  }
  [[nodiscard]] int GetFrameHeight() const {
    return commonAvi_ == TCommonAVI::aviNone ? 0 : kCommonClipHeight;
  }
  void SetReadOnly(int /*value*/) {}
  VCL_PROPERTY(TAnimate, TCommonAVI, CommonAVI, GetCommonAVI, SetCommonAVI);
  VCL_PROPERTY(TAnimate, bool, Active, GetActive, SetActive);
  VCL_PROPERTY(TAnimate, bool, Center, GetCenter, SetCenter);
  VCL_PROPERTY(TAnimate, int, Repetitions, GetRepetitions, SetRepetitions);
  VCL_PROPERTY(TAnimate, int, FrameCount, GetFrameCount, SetReadOnly);
  VCL_PROPERTY(TAnimate, int, FrameWidth, GetFrameWidth, SetReadOnly);
  VCL_PROPERTY(TAnimate, int, FrameHeight, GetFrameHeight, SetReadOnly);

  int StartFrame = 1; // counted from 1, as the class library counts them
  int StopFrame = 0;  // 0: the last

  TNotifyEvent OnStart;
  TNotifyEvent OnStop;

protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void CNCommand(TMessage& Message);

  BEGIN_MESSAGE_MAP
  VCL_MESSAGE_HANDLER(CN_COMMAND, TMessage, CNCommand)
  END_MESSAGE_MAP(TWinControl)

private:
  void OpenClip();
  void Play();

  TCommonAVI commonAvi_ = TCommonAVI::aviNone;
  bool active_ = false;
  bool center_ = true;
  int repetitions_ = 0;
};

} // namespace vcl
