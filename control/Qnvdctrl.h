/* The exports of the control library QNVDCTRL, through which every program of the system controls
 * the virtual drives: the drive lists, insert, remove and the image path of a drive, the image
 * kind of a file, the texts of a QNI image, and the restart of Windows.
 *
 * Results:
 *   InsertImage        0 inserted, 1 not an image (or a path the insert record cannot hold,
 *                      or a file on a virtual drive: nothing is sent, the drive keeps its
 *                      disc), 2 device or request failed, 3 letter not 'A' to 'Z'
 *   RemoveImage        0 sent, 2 device not opened, 3 letter not 'A' to 'Z'
 *   QueryImageFilePath 1 when a path came back, else 0
 *   GetImageType       2 QNI image, 1 any other image the probe recognises, 0 none
 *   GetOSVersion       1 Windows 9x, 2 NT
 *   GetCDROMInfo       info null: the disc type 1 data, 2 mixed, 3 audio, 4 Video CD, or 0;
 *                      else 1 when info was filled, 0 on failure
 *   MakeImageStart     0 started, 1 out of memory, 2 drive, table of contents or session
 *                      information unreadable or disc type unknown, 3 target not created or its
 *                      header not written, 4 compression above 2, 5 mode does not suit the disc
 *   MakeImageSection   1 done, 0 not read (retry, or call again with ignoreErrors) or not the
 *                      block due, -1 a write failed (the job writes nothing more)
 * Texts are UTF-8; the image path of the insert record holds at most 255 bytes. */
#pragma once

#include "windows.h"

QNV_BEGIN_C

/* What GetCDROMInfo learns of a physical disc, completed by the caller with the making options
 * for MakeImageStart. The caller owns it and zeroes it before the first call. */
typedef struct CDROMINFO {
  int type;              /* out: disc type 1..4; in: making mode 0..4 */
  unsigned int sizeKB;   /* lead-out LBA x 2 */
  char volumeLabel[36];  /* UTF-8, NUL-terminated */
  int trackSeconds[100]; /* out: audio tracks' lengths; in: non-zero = save this track */
  int compression;       /* 0 none, 1 LZO1X-1, 2 zlib */
  int audioFormat;       /* 0 WAV, 1 MP3 */
  int sampleRate;        /* the MP3 encoder's settings, passed unchanged */
  int bitrate;
  int channelMode;
  const char* title; /* UTF-8 or null */
  const char* password;
  const char* description;
  unsigned int blockCount; /* out of MakeImageStart: sector count / 24 + 1 */
} CDROMINFO;

typedef struct ImageMakeJob ImageMakeJob;

QNV_API int CheckQNIAudio(const char* path);
QNV_API int DLL_Exit(void);
QNV_API int DLL_Init(void);
QNV_API const char* GetCurrentPath(void);
/* title, password and description are buffers of 256, 32 and 4096 bytes, or null. */
QNV_API int GetQNIFileInfo(const char* path, char* title, char* password, char* description);
QNV_API int GetCDROMInfo(char letter, CDROMINFO* info);
QNV_API int GetImageType(const char* path);
QNV_API int GetOSVersion(void);
/* letters: room for 26 letters; no NUL is written. */
QNV_API int GetPhysicalCDROMs(char* letters);
QNV_API int GetVirtualCDROMs(char* letters);
QNV_API const char* GetWindowsSystemPath(void);
QNV_API int InsertImage(char letter, const char* path, int notify);
/* Frees the job; before the last block it also writes the trailers and closes the target. */
QNV_API void MakeImageComplete(ImageMakeJob* job);
/* The last block done, or the audio blocks done in mode 3; total gets the job's total. */
QNV_API int MakeImageGetProgress(ImageMakeJob* job, int* total);
QNV_API int MakeImageSection(ImageMakeJob* job, int block, int ignoreErrors);
QNV_API int MakeImageStart(char letter, const char* target, CDROMINFO* info, ImageMakeJob** job);
QNV_API int QueryImageFilePath(char letter, char* path, int size);
QNV_API int Reboot(void);
QNV_API int RemoveImage(char letter);
/* A null text leaves its field as it is. */
QNV_API int SetQNIFileInfo(const char* path, const char* title, const char* password,
                           const char* description);

QNV_END_C
