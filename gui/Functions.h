// The shared routines of the main program's forms: putting an image into a drive and waiting for
// its volume, opening a drive's folder, the texts of the control library's failures, and the
// check of a file before it enters the library.
#pragma once

#include <string>
#include <vcl.h>

namespace qnvmain {

// Inserts the record that the disc-list entry names into the drive, the password asked first for
// a locked one: 0 inserted, -1 left locked, -2 another insertion runs, else InsertImage's answer.
int InsertLibraryImage(char letter, vcl::TListItem* entry, vcl::TWinControl* owner);
// The wait for the new volume around an insertion of the drive's letter.
void BeginInsertWait(char letter);
void EndInsertWait(char letter);

// 1 Windows 9x, 2 the NT family (GetVersionEx's platform), read once per system root.
int GetPlatformId();

// Opens a folder in the shell; on Windows 9x only once it exists (20 tests, 100 ms apart).
void OpenDriveFolder(vcl::TWinControl* owner, const std::string& folder);

// The texts of InsertImage's and MakeImageStart's failure codes.
std::string InsertImageErrorText(int code);
std::string MakeImageErrorText(int code);

// Type 0 (no image, as GetImageType answers): the box "非法虚拟光盘文件，无法导入！" and 1; any
// other type 0.
int ReportImageType(vcl::TWinControl* owner, int type);

// Inserts the image of the hit list's selected hit (first sub-item the image, second the folder
// inside it, caption the file) into the drive and opens the file; a failed insertion puts the
// drive's earlier image back.
void OpenFoundFile(vcl::TListView* hits, char letter, vcl::TWinControl* owner);

// A message box of the program's forms: through the main window's modal-open flag while there
// is a main window.
int ShowBox(vcl::TWinControl* owner, const std::string& text, const std::string& caption,
            UINT flags);

} // namespace qnvmain
