// The raw CD sector reader object that rawsectr hands out: it finds the physical CD-ROM drives
// and sends them READ TOC, READ CD (raw 2352-byte sectors), SET CD SPEED and MODE SELECT through
// the ASPI manager. Callers reach it through its table of operations, in this slot order, and
// link the library by ordinal: 1 RCD_CreateInstance, 2 RCD_DeleteInstance.
#pragma once

#include "platform/scsi/Aspi.h"
#include "windows.h"

struct RawCdDrive {
  BYTE hostAdapter;
  BYTE target;
  BYTE lun;
  char letter;
};

inline constexpr int kRawCdMaxDrives = 23;

// The table as callers see it: every operation is reached through it, so the calling program
// needs nothing of the library but its two exports.
class RawCdReader {
public:
  virtual BOOL EnumerateDrives() = 0;                                   // slot 0
  virtual int GetDriveLetters(char* letters) = 0;                       // slot 1
  virtual BOOL ReadToc(void* buffer, DWORD length, int format) = 0;     // slot 2
  virtual void SetReadSpeed(int kbPerSecond) = 0;                       // slot 3
  virtual BOOL ReadRawSectors(DWORD lba, DWORD count, void* buffer) = 0; // slot 4
  virtual void SetErrorRecovery() = 0;                                  // slot 5
  virtual BOOL SelectDrive(char letter) = 0;                            // slot 6
  virtual void CloseDrive() = 0;                                        // slot 7
  virtual BOOL InitAspi() = 0;                                          // slot 8

  GetASPI32SupportInfoProc getSupportInfo = nullptr;
  SendASPI32CommandProc sendCommand = nullptr;
  HMODULE aspi = nullptr;
  int isNt = 0;
  int osMajor = 0;
  int driveCount = 0;
  RawCdDrive drives[kRawCdMaxDrives] = {};
  HANDLE held = nullptr;
  int selected = -1;

protected:
  RawCdReader() = default;
  ~RawCdReader() = default; // RCD_DeleteInstance frees it
};

typedef BOOL (*RCD_CreateInstanceProc)(RawCdReader** out);
typedef void (*RCD_DeleteInstanceProc)(RawCdReader* reader);

QNV_EXTERN_C QNV_API BOOL RCD_CreateInstance(RawCdReader** out);
QNV_EXTERN_C QNV_API void RCD_DeleteInstance(RawCdReader* reader);
