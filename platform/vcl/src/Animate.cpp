/*
 * Plays one of the stock clips in the common animation control. ClipId maps the chosen clip to a
 * resource id, OpenClip sends it once the window exists (from CreateWnd or when the clip changes),
 * and Play turns the 1-based StartFrame and StopFrame into the control's 0-based range. Active is
 * only recorded while there is no window, and OpenClip starts the play later.
 */
#include "ComCtrlsAnimate.h"

namespace vcl {

namespace {

// aviNone and any value not listed give 0, which opens no clip.
int ClipId(TCommonAVI avi) {
  switch (avi) {
  case TCommonAVI::aviFindFolder:
    return IDA_FINDFOLDER;
  case TCommonAVI::aviFindFile:
    return IDA_FINDFILE;
  case TCommonAVI::aviFindComputer:
    return IDA_FINDCOMPUTER;
  case TCommonAVI::aviCopyFiles:
    return IDA_COPYFILES;
  case TCommonAVI::aviCopyFile:
    return IDA_COPYFILE;
  case TCommonAVI::aviRecycleFile:
    return IDA_RECYCLEFILE;
  case TCommonAVI::aviEmptyRecycle:
    return IDA_EMPTYRECYCLE;
  case TCommonAVI::aviDeleteFile:
    return IDA_DELETEFILE;
  case TCommonAVI::aviNone:
    break;
  }
  return 0;
}

} // namespace

TAnimate::TAnimate(TComponent* AOwner) : TWinControl(AOwner) {
  SetBounds(0, 0, 100, 80);
}

void TAnimate::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Superclass = ANIMATE_CLASSA;
  if (center_) {
    Params.Style |= ACS_CENTER;
  }
}

void TAnimate::CreateWnd() {
  OpenClip();
}

void TAnimate::OpenClip() {
  if (!HandleAllocated()) {
    return;
  }
  int id = ClipId(commonAvi_);
  SendMessageA(GetHandle(), ACM_OPENA, 0, static_cast<LPARAM>(id));
  // Only an uncentred control takes the clip's size; a centred one keeps its bounds.
  if (id != 0 && !center_) {
    SetBounds(GetLeft(), GetTop(), kCommonClipWidth, kCommonClipHeight);
  }
  if (active_ && id != 0) {
    Play();
  }
}

void TAnimate::Play() {
  int last = kCommonClipFrames;
  // A StartFrame of 0 clamps to 1 and becomes frame 0; a StopFrame of 0 or less plays through the
  // last frame.
  int from = std::clamp(StartFrame, 1, last) - 1;
  int to = (StopFrame <= 0 ? last : std::clamp(StopFrame, 1, last)) - 1;
  // Repetitions of 0 are sent as -1, which repeats until stopped.
  SendMessageA(GetHandle(), ACM_PLAY, repetitions_ == 0 ? static_cast<WPARAM>(-1) : repetitions_,
               MAKELONG(from, to));
}

void TAnimate::SetCommonAVI(TCommonAVI avi) {
  if (avi == commonAvi_) {
    return;
  }
  commonAvi_ = avi;
  if (avi == TCommonAVI::aviNone) {
    active_ = false;
  }
  OpenClip();
}

void TAnimate::SetActive(bool active) {
  // Activating with no clip is quietly refused.
  if (active && commonAvi_ == TCommonAVI::aviNone) {
    active = false;
  }
  if (active == active_) {
    return;
  }
  active_ = active;
  if (!HandleAllocated()) {
    return;
  }
  if (active) {
    Play();
  } else {
    SendMessageA(GetHandle(), ACM_STOP, 0, 0);
  }
}

void TAnimate::SetCenter(bool center) {
  if (center == center_) {
    return;
  }
  center_ = center;
  if (HandleAllocated()) {
    // The style of the live window is changed in place, then repainted.
    auto style = static_cast<DWORD>(GetWindowLongA(GetHandle(), GWL_STYLE));
    SetWindowLongA(GetHandle(), GWL_STYLE,
                   static_cast<LONG>(center ? style | ACS_CENTER : style & ~ACS_CENTER));
    Invalidate();
  }
}

void TAnimate::CNCommand(TMessage& Message) {
  switch (HIWORD(Message.WParam)) {
  case ACN_START:
    if (OnStart) {
      OnStart(this);
    }
    break;
  case ACN_STOP:
    // A clip played its repetitions out: no longer active.
    active_ = SendMessageA(GetHandle(), ACM_ISPLAYING, 0, 0) != FALSE;
    if (OnStop) {
      OnStop(this);
    }
    break;
  default:
    break;
  }
}

} // namespace vcl
