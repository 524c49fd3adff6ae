// The driver registry routines: install and remove the virtual CD-ROM driver of the running
// Windows (the port driver QNVDRIVE.PDR with its adapter entries on Windows 9x, the kernel driver
// QNVDRIVE.SYS with its service key on NT), the product values, and the drive letters of the
// virtual drives (ESDI letter assignment on Windows 9x, physical CD-ROM drives moved out of their
// way in "SYSTEM\MountedDevices" on NT). DevPlanter links this unit as qnvdriverreg; the main
// program links qnvdriverregmain, the same unit without the service's "Group" value. Everything
// takes effect at the next start of Windows: nothing here starts or stops a driver.
#pragma once

#include "windows.h"

namespace installer {

// The product key's value into the caller's buffer: *size holds the buffer's room on the way in
// and the value's size on the way out; a value that does not fit fails and nothing is written.
// subKey null: the product key itself. 1/0.
int ReadProductValue(const char* subKey, const char* name, DWORD* type, void* buffer, DWORD* size);
int WriteProductValue(const char* subKey, const char* name, DWORD type, const void* data,
                      DWORD size);

// 1 Windows 9x, 2 NT.
int GetPlatformId();

// The REG_SZ value (at most 128 bytes) equals text without regard to ASCII case.
int RegValueEquals(HKEY key, const char* name, const char* text);
// "System\CurrentControlSet\Services\Class\<classSubkey>\" is the port driver's class key.
int IsIosPortClassKey(const char* classSubkey);
// Some subkey of "Enum\Root\Adapter\" is the port driver's adapter key (and its Driver value
// names the port driver's class key); both are remembered for UninstallDriver.
int FindAdapterEnumKey();
int IsNtServiceInstalled();
int IsDriverInstalled();

int InstallDriver();
int UninstallDriver();
// letters: count virtual drive letters, not terminated.
void AssignDriveLetters(const char* letters, int count);

// The running program's folder and the system folder, without a trailing backslash.
const char* GetModuleDir();
const char* GetSystemDir();

} // namespace installer
