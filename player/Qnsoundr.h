/* QNSOUNDR: plays one audio file at a time (the WAV or MP3 track file of a virtual audio disc)
 * through the filter graph, for the control library's drive-event thread, which links it by
 * ordinal (1 CD_OpenFile, 2 CD_GetInfo, 3 CD_Play, 4 CD_Stop, 5 CD_GetCurPosition,
 * 6 CD_CloseFile). Positions are CD frames, 75 to the second. Only the handle the last
 * CD_OpenFile returned is accepted; every failure shows a message box with a fixed English text.
 *
 * MusicHandle (268 bytes):
 *   0    u32   reserved   0
 *   4    u32   state      1 open, 3 playing (2 is treated like 3, never set)
 *   8    260   path       the path as opened, NUL-terminated */
#pragma once

#include "windows.h"

QNV_BEGIN_C

typedef struct MusicHandle {
  DWORD reserved;
  DWORD state;
  char path[MAX_PATH];
} MusicHandle;

QNV_API MusicHandle* CD_OpenFile(const char* path);
/* out[0] the duration, out[1] the position, in frames. */
QNV_API BOOL CD_GetInfo(MusicHandle* handle, int* out);
QNV_API BOOL CD_Play(MusicHandle* handle, int startFrame);
QNV_API BOOL CD_Stop(MusicHandle* handle);
/* The position in frames; -1 at the end (the position is then rewound) or on failure. */
QNV_API int CD_GetCurPosition(MusicHandle* handle);
QNV_API BOOL CD_CloseFile(MusicHandle* handle);

typedef MusicHandle*(WINAPI* CD_OpenFileProc)(const char*);
typedef BOOL(WINAPI* CD_PlayProc)(MusicHandle*, int);
typedef BOOL(WINAPI* CD_StopProc)(MusicHandle*);
typedef int(WINAPI* CD_GetCurPositionProc)(MusicHandle*);
typedef BOOL(WINAPI* CD_CloseFileProc)(MusicHandle*);

QNV_END_C

#ifdef __cplusplus
static_assert(sizeof(MusicHandle) == 268);
static_assert(offsetof(MusicHandle, state) == 4);
static_assert(offsetof(MusicHandle, path) == 8);
#endif
