/* The exports of the control library QNVDCTRL, through which every program of the system controls
 * the virtual drives: the drive lists, insert, remove and the image path of a drive, the image
 * kind of a file, the texts of a QNI image, and the restart of Windows.
 *
 * Results:
 *   InsertImage        0 inserted, 1 not an image (or a path the insert record cannot hold),
 *                      2 device or request failed, 3 letter not 'A' to 'Z'
 *   RemoveImage        0 sent, 2 device not opened, 3 letter not 'A' to 'Z'
 *   QueryImageFilePath 1 when a path came back, else 0
 *   GetImageType       2 QNI image, 1 any other image the probe recognises, 0 none
 *   GetOSVersion       1 Windows 9x, 2 NT
 * Texts are UTF-8; the image path of the insert record holds at most 255 bytes. */
#pragma once

#include "windows.h"

QNV_BEGIN_C

QNV_API int CheckQNIAudio(const char* path);
QNV_API int DLL_Exit(void);
QNV_API int DLL_Init(void);
QNV_API const char* GetCurrentPath(void);
/* title, password and description are buffers of 256, 32 and 4096 bytes, or null. */
QNV_API int GetQNIFileInfo(const char* path, char* title, char* password, char* description);
QNV_API int GetImageType(const char* path);
QNV_API int GetOSVersion(void);
/* letters: room for 26 letters; no NUL is written. */
QNV_API int GetPhysicalCDROMs(char* letters);
QNV_API int GetVirtualCDROMs(char* letters);
QNV_API const char* GetWindowsSystemPath(void);
QNV_API int InsertImage(char letter, const char* path, int notify);
QNV_API int QueryImageFilePath(char letter, char* path, int size);
QNV_API int Reboot(void);
QNV_API int RemoveImage(char letter);
/* A null text leaves its field as it is. */
QNV_API int SetQNIFileInfo(const char* path, const char* title, const char* password,
                           const char* description);

QNV_END_C
