/* QNAUENC: the MP3 encoder library the image maker saves audio tracks through, reached by ordinal
 * (4 QnauencOpen, 2 QnauencEncode, 3 QnauencClose) and built on LAME.
 *
 * Input: 44,100 Hz, 16-bit, interleaved stereo; counts are in 16-bit values (two per frame).
 *   QnauencOpen   creates the MP3 file at path (a file path as every file call takes it) and
 *                 returns how many 16-bit values a full QnauencEncode call takes, or 0 (no
 *                 encoder and no file) when the settings or the file are refused. bitrate is the
 *                 bit rate in kbit/s, channelMode LAME's mode (0 stereo, 1 joint stereo, 3 mono),
 *                 sampleRate the MP3's rate in Hz, one that MPEG audio has (0: LAME chooses).
 *   QnauencEncode takes at most that many values; fewer are accepted at the end of any block.
 *                 1 when encoded and written, 0 on failure.
 *   QnauencClose  writes what the encoder still holds, closes the file and frees the encoder;
 *                 1 when every byte was written. */
#pragma once

#include "windows.h"

QNV_BEGIN_C

typedef struct QnauencEncoder QnauencEncoder;

QNV_API int QnauencOpen(const char* path, QnauencEncoder** encoder, int bitrate, int channelMode,
                        int sampleRate);
QNV_API int QnauencEncode(QnauencEncoder* encoder, const short* samples, int sampleCount);
QNV_API int QnauencClose(QnauencEncoder* encoder);

typedef int (*QnauencOpenProc)(const char*, QnauencEncoder**, int, int, int);
typedef int (*QnauencEncodeProc)(QnauencEncoder*, const short*, int);
typedef int (*QnauencCloseProc)(QnauencEncoder*);

QNV_END_C
