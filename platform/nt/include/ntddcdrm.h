// The CD-ROM device requests of NT and their records, as CD file systems, the CD-audio driver
// and programs send them to a CD-ROM device, and the mount manager's device-name query. The
// codes and the byte layouts are NT's public interface; the records are packed here and checked
// by size and offset so that no compiler padding can move a field.
#pragma once

#include "ntddk.h"

#ifndef CTL_CODE
#define CTL_CODE(DeviceType, Function, Method, Access)                                             \
  (((ULONG)(DeviceType) << 16) | ((ULONG)(Access) << 14) | ((ULONG)(Function) << 2) |             \
   (ULONG)(Method))
#endif

#ifndef FILE_ANY_ACCESS
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#endif

#define IOCTL_CDROM_BASE FILE_DEVICE_CD_ROM

#define IOCTL_CDROM_READ_TOC CTL_CODE(IOCTL_CDROM_BASE, 0x0000, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_SEEK_AUDIO_MSF                                                                 \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0001, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_STOP_AUDIO CTL_CODE(IOCTL_CDROM_BASE, 0x0002, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_PAUSE_AUDIO                                                                    \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0003, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_RESUME_AUDIO                                                                   \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0004, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_GET_VOLUME CTL_CODE(IOCTL_CDROM_BASE, 0x0005, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_PLAY_AUDIO_MSF                                                                 \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0006, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_SET_VOLUME CTL_CODE(IOCTL_CDROM_BASE, 0x000A, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_READ_Q_CHANNEL                                                                 \
  CTL_CODE(IOCTL_CDROM_BASE, 0x000B, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_GET_CONTROL                                                                    \
  CTL_CODE(IOCTL_CDROM_BASE, 0x000D, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_GET_LAST_SESSION                                                               \
  CTL_CODE(IOCTL_CDROM_BASE, 0x000E, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_RAW_READ CTL_CODE(IOCTL_CDROM_BASE, 0x000F, METHOD_OUT_DIRECT, FILE_READ_ACCESS)
#define IOCTL_CDROM_GET_DRIVE_GEOMETRY                                                             \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0013, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_CHECK_VERIFY                                                                   \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0200, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_MEDIA_REMOVAL                                                                  \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0201, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_EJECT_MEDIA                                                                    \
  CTL_CODE(IOCTL_CDROM_BASE, 0x0202, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_LOAD_MEDIA CTL_CODE(IOCTL_CDROM_BASE, 0x0203, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_RESERVE CTL_CODE(IOCTL_CDROM_BASE, 0x0204, METHOD_BUFFERED, FILE_READ_ACCESS)
#define IOCTL_CDROM_RELEASE CTL_CODE(IOCTL_CDROM_BASE, 0x0205, METHOD_BUFFERED, FILE_READ_ACCESS)

// The mount manager's query of a device's own name.
#define MOUNTDEVCONTROLTYPE 0x0000004D // 'M'
#define IOCTL_MOUNTDEV_QUERY_DEVICE_NAME                                                           \
  CTL_CODE(MOUNTDEVCONTROLTYPE, 2, METHOD_BUFFERED, FILE_ANY_ACCESS)

static_assert(IOCTL_CDROM_READ_TOC == 0x00024000);
static_assert(IOCTL_CDROM_PLAY_AUDIO_MSF == 0x00024018);
static_assert(IOCTL_CDROM_READ_Q_CHANNEL == 0x0002402C);
static_assert(IOCTL_CDROM_RAW_READ == 0x0002403E);
static_assert(IOCTL_CDROM_GET_DRIVE_GEOMETRY == 0x0002404C);
static_assert(IOCTL_CDROM_CHECK_VERIFY == 0x00024800);
static_assert(IOCTL_CDROM_EJECT_MEDIA == 0x00024808);
static_assert(IOCTL_MOUNTDEV_QUERY_DEVICE_NAME == 0x004D0008);

// The formats of READ_Q_CHANNEL.
#define IOCTL_CDROM_SUB_Q_CHANNEL 0x00
#define IOCTL_CDROM_CURRENT_POSITION 0x01
#define IOCTL_CDROM_MEDIA_CATALOG 0x02
#define IOCTL_CDROM_TRACK_ISRC 0x03

// The audio status of a Q-channel answer.
#define AUDIO_STATUS_NOT_SUPPORTED 0x00
#define AUDIO_STATUS_IN_PROGRESS 0x11
#define AUDIO_STATUS_PAUSED 0x12
#define AUDIO_STATUS_PLAY_COMPLETE 0x13
#define AUDIO_STATUS_PLAY_ERROR 0x14
#define AUDIO_STATUS_NO_STATUS 0x15

#define MAXIMUM_NUMBER_TRACKS 100

#pragma pack(push, 1)

// One entry of a table of contents. The byte after Reserved holds the control field in its low
// nibble and ADR in its high one (0x14: ADR 1, a data track).
typedef struct _TRACK_DATA {
  UCHAR Reserved;
  UCHAR ControlAdr;
  UCHAR TrackNumber;
  UCHAR Reserved1;
  UCHAR Address[4]; // 0, M, S, F
} TRACK_DATA, *PTRACK_DATA;

typedef struct _CDROM_TOC {
  UCHAR Length[2]; // big-endian: the bytes that follow this field
  UCHAR FirstTrack;
  UCHAR LastTrack;
  TRACK_DATA TrackData[MAXIMUM_NUMBER_TRACKS];
} CDROM_TOC, *PCDROM_TOC;

// The answer of GET_LAST_SESSION.
typedef struct _CDROM_TOC_SESSION_DATA {
  UCHAR Length[2];
  UCHAR FirstCompleteSession;
  UCHAR LastCompleteSession;
  TRACK_DATA TrackData[1];
} CDROM_TOC_SESSION_DATA, *PCDROM_TOC_SESSION_DATA;

typedef struct _CDROM_PLAY_AUDIO_MSF {
  UCHAR StartingM;
  UCHAR StartingS;
  UCHAR StartingF;
  UCHAR EndingM;
  UCHAR EndingS;
  UCHAR EndingF;
} CDROM_PLAY_AUDIO_MSF, *PCDROM_PLAY_AUDIO_MSF;

typedef struct _CDROM_SEEK_AUDIO_MSF {
  UCHAR M;
  UCHAR S;
  UCHAR F;
} CDROM_SEEK_AUDIO_MSF, *PCDROM_SEEK_AUDIO_MSF;

// The input of READ_Q_CHANNEL.
typedef struct _CDROM_SUB_Q_DATA_FORMAT {
  UCHAR Format;
  UCHAR Track;
} CDROM_SUB_Q_DATA_FORMAT, *PCDROM_SUB_Q_DATA_FORMAT;

typedef struct _SUB_Q_HEADER {
  UCHAR Reserved;
  UCHAR AudioStatus;
  UCHAR DataLength[2]; // big-endian
} SUB_Q_HEADER, *PSUB_Q_HEADER;

typedef struct _SUB_Q_CURRENT_POSITION {
  SUB_Q_HEADER Header;
  UCHAR FormatCode;
  UCHAR ControlAdr;
  UCHAR TrackNumber;
  UCHAR IndexNumber;
  UCHAR AbsoluteAddress[4];     // 0, M, S, F on the disc
  UCHAR TrackRelativeAddress[4]; // 0, M, S, F within the track
} SUB_Q_CURRENT_POSITION, *PSUB_Q_CURRENT_POSITION;

typedef struct _SUB_Q_MEDIA_CATALOG_NUMBER {
  SUB_Q_HEADER Header;
  UCHAR FormatCode;
  UCHAR Reserved[3];
  UCHAR McValid; // bit 7
  UCHAR MediaCatalog[15];
} SUB_Q_MEDIA_CATALOG_NUMBER, *PSUB_Q_MEDIA_CATALOG_NUMBER;

typedef struct _SUB_Q_TRACK_ISRC {
  SUB_Q_HEADER Header;
  UCHAR FormatCode;
  UCHAR Reserved0;
  UCHAR Track;
  UCHAR Reserved1;
  UCHAR TcValid; // bit 7
  UCHAR TrackIsrc[15];
} SUB_Q_TRACK_ISRC, *PSUB_Q_TRACK_ISRC;

// The output of READ_Q_CHANNEL: room for the largest of its formats.
typedef union _SUB_Q_CHANNEL_DATA {
  SUB_Q_CURRENT_POSITION CurrentPosition;
  SUB_Q_MEDIA_CATALOG_NUMBER MediaCatalog;
  SUB_Q_TRACK_ISRC TrackIsrc;
} SUB_Q_CHANNEL_DATA, *PSUB_Q_CHANNEL_DATA;

typedef struct _VOLUME_CONTROL {
  UCHAR PortVolume[4];
} VOLUME_CONTROL, *PVOLUME_CONTROL;

typedef struct _CDROM_AUDIO_CONTROL {
  UCHAR LbaFormat;
  UCHAR Reserved;
  USHORT LogicalBlocksPerSecond;
} CDROM_AUDIO_CONTROL, *PCDROM_AUDIO_CONTROL;

typedef enum _TRACK_MODE_TYPE { YellowMode2 = 0, XAForm2 = 1, CDDA = 2 } TRACK_MODE_TYPE;

typedef struct _RAW_READ_INFO {
  LARGE_INTEGER DiskOffset; // byte offset of the first sector, counted in 2048-byte sectors
  ULONG SectorCount;
  ULONG TrackMode; // a TRACK_MODE_TYPE
} RAW_READ_INFO, *PRAW_READ_INFO;

typedef enum _MEDIA_TYPE { Unknown = 0, RemovableMedia = 11, FixedMedia = 12 } MEDIA_TYPE;

typedef struct _DISK_GEOMETRY {
  LARGE_INTEGER Cylinders;
  ULONG MediaType; // a MEDIA_TYPE
  ULONG TracksPerCylinder;
  ULONG SectorsPerTrack;
  ULONG BytesPerSector;
} DISK_GEOMETRY, *PDISK_GEOMETRY;

typedef struct _MOUNTDEV_NAME {
  USHORT NameLength; // bytes of Name
  WCHAR Name[1];
} MOUNTDEV_NAME, *PMOUNTDEV_NAME;

#pragma pack(pop)

#define RAW_SECTOR_SIZE 2352

static_assert(sizeof(TRACK_DATA) == 8);
static_assert(sizeof(CDROM_TOC) == 804);
static_assert(offsetof(CDROM_TOC, TrackData) == 4);
static_assert(sizeof(CDROM_TOC_SESSION_DATA) == 12);
static_assert(sizeof(CDROM_PLAY_AUDIO_MSF) == 6);
static_assert(sizeof(CDROM_SEEK_AUDIO_MSF) == 3);
static_assert(sizeof(CDROM_SUB_Q_DATA_FORMAT) == 2);
static_assert(sizeof(SUB_Q_CURRENT_POSITION) == 16);
static_assert(offsetof(SUB_Q_CURRENT_POSITION, AbsoluteAddress) == 8);
static_assert(offsetof(SUB_Q_CURRENT_POSITION, TrackRelativeAddress) == 12);
static_assert(sizeof(SUB_Q_MEDIA_CATALOG_NUMBER) == 24);
static_assert(sizeof(SUB_Q_TRACK_ISRC) == 24);
static_assert(sizeof(SUB_Q_CHANNEL_DATA) == 24);
static_assert(sizeof(VOLUME_CONTROL) == 4);
static_assert(sizeof(CDROM_AUDIO_CONTROL) == 4);
static_assert(sizeof(RAW_READ_INFO) == 16);
static_assert(offsetof(RAW_READ_INFO, SectorCount) == 8);
static_assert(sizeof(DISK_GEOMETRY) == 24);
static_assert(offsetof(DISK_GEOMETRY, MediaType) == 8);
// The fixed head that a caller's buffer must at least hold; Name runs on beyond it.
static_assert(sizeof(MOUNTDEV_NAME) == 4);
