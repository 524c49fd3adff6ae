/*
 * Posts WM_DEVICECHANGE to the applications' windows, saying that a volume's medium arrived or was
 * removed on the drive with the given upper-case letter.
 */
#include "Win9xNotices.h"

#include "dbt.h"
#include "windows.h"

namespace qnvkernel {

void BroadcastVolumeChange(bool arrival, char letter) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = 18; // the record as Windows sends it, without its padding
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  // Bit 0 stands for A, so letter 'D' gives 1u << 3.
  volume.dbcv_unitmask = 1u << (letter - 'A');
  volume.dbcv_flags = DBTF_MEDIA;
  DWORD recipients = BSM_APPLICATIONS;
  BroadcastSystemMessage(BSF_POSTMESSAGE, &recipients, WM_DEVICECHANGE,
                         arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                         reinterpret_cast<LPARAM>(&volume));
}

} // namespace qnvkernel
