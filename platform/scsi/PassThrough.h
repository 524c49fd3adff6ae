// The NT SCSI pass-through records and control codes that a physical CD-ROM drive's handle
// ("\\.\X:") answers, in their 64-bit layout.
#pragma once

#include "windef.h"

// CTL_CODE(IOCTL_SCSI_BASE 4, function, method, access)
#define IOCTL_SCSI_PASS_THROUGH_DIRECT 0x0004D014u // 0x405, buffered, read | write
#define IOCTL_SCSI_GET_ADDRESS 0x00041018u         // 0x406, buffered, any access

#define SCSI_IOCTL_DATA_OUT 0
#define SCSI_IOCTL_DATA_IN 1
#define SCSI_IOCTL_DATA_UNSPECIFIED 2

typedef struct SCSI_PASS_THROUGH_DIRECT {
  WORD Length;
  BYTE ScsiStatus;
  BYTE PathId;
  BYTE TargetId;
  BYTE Lun;
  BYTE CdbLength;
  BYTE SenseInfoLength;
  BYTE DataIn;
  DWORD DataTransferLength;
  DWORD TimeOutValue; // seconds
  void* DataBuffer;
  DWORD SenseInfoOffset; // from the start of the control call's buffer
  BYTE Cdb[16];
} SCSI_PASS_THROUGH_DIRECT;

typedef struct SCSI_ADDRESS {
  DWORD Length; // 8
  BYTE PortNumber;
  BYTE PathId;
  BYTE TargetId;
  BYTE Lun;
} SCSI_ADDRESS;
