// WM_DEVICECHANGE for a volume's medium, to every top-level window. Apart from Win9x.h: it is
// made with the Win32 headers, which declare names the NT and Windows 9x ones declare too.
#pragma once

namespace qnvkernel {

void BroadcastVolumeChange(bool arrival, char letter);

} // namespace qnvkernel
