// The common dialogs' extended errors, as CommDlgExtendedError reports them.
#pragma once

#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_DIALOGFAILURE 0xFFFF

#define FNERR_INVALIDFILENAME 0x3002
// The file buffer is too small: its first two bytes hold the size it needs.
#define FNERR_BUFFERTOOSMALL 0x3003
