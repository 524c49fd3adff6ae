// The skin library's engine: the two skin skinSlots a "velm.skin" file loads, the switches and
// lists of "skin.ini", the window hook and the list of attached windows, and the procedures that
// give frames and buttons their skinned look. The exports (Exports.cpp) are thin calls into it.
//
// Everything runs on the host's GUI thread, the one that started skinning; only the window list
// has a lock, since a window's destruction may reach it from any nesting of sends.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <windows.h>
#include <wingdi.h>

#include "skin/Pictures.h"

// Hit codes of the sizing border the window layer's headers do not name yet.
#ifndef HTLEFT
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#endif
#ifndef HTHELP
#define HTHELP 21
#endif

namespace skin {

using DrawTextPainter = int(WINAPI*)(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format);
using TextExtentPainter = int(WINAPI*)(HDC dc, LPCSTR text);
using BackgroundPainter = void(WINAPI*)(HWND control, HDC dc, LPRECT rect);

constexpr COLORREF kMagenta = 0xFF00FF;
constexpr COLORREF kSilver = 0xC0C0C0;
constexpr int kMaxClipEntries = 101;
constexpr int kMaxButtonPictures = 6;
constexpr int kPushCellWidth = 73;
constexpr int kGlyphSize = 15;
constexpr UINT_PTR kFrameHoverTimer = 21930;
constexpr UINT_PTR kButtonHoverTimer = 43605;

// Caption-button actions, the index of the button table.
enum Action : int { kMaximise = 0, kMinimise = 1, kClose = 2, kRestorePicture = 3, kHelp = 4 };
constexpr int kActions = 5;
// The bars in the order of a slot's pictures and modes.
enum BarSide : int { kTop = 0, kLeft = 1, kBottom = 2, kRight = 3 };

// One bar: its active and inactive piece, each as loaded and with magenta made silver (which of
// the two shows is chosen at paint, so a later file's rgnenable cannot flip this slot's bars).
struct Bar {
  std::array<Picture, 2> loaded;
  std::array<Picture, 2> silver;
};

struct CaptionButton {
  std::array<Picture, kMaxButtonPictures> pictures; // column k of the button's picture
  int x = 0;                                        // negative: from the window's right edge
  int y = 0;
  RECT rect{};
  int width = 0;
  int height = 0;
};

// TVelmSubClassInfo: one skin slot.
struct TVelmSubClassInfo {
  int top = 0, left = 0, right = 0, bottom = 0; // bar sizes
  int titleLeft = 0, titleTop = 0, titleRight = 0;
  int titleAlign = 0;
  int titleDrawMode = 0;
  COLORREF captionBackColour = 0;
  int titleFontSize = 0;
  std::string titleFontName;
  BYTE titleFontCharset = 0;
  int buttonFontSize = 0;
  std::string buttonFontName;
  BYTE buttonFontCharset = 0;
  COLORREF color1 = 0, color3 = 0, color2 = 0, color4 = 0;
  COLORREF dialogColour = 0;
  bool useDialogColour = false;
  HBRUSH dialogBrush = nullptr; // this slot's own: one brush for both would take the other's colour
  std::array<Bar, 4> bars;      // by BarSide
  std::array<CaptionButton, kActions> buttons;
  std::array<BYTE, 4> modes{}; // by BarSide: 0 tile, 1 stretch, other no middle
  // top c1 c2, left e1 e2, right f1 f2, bottom d1 d2
  std::array<int, 8> caps{};
  bool captionButtonHeld = false;
};

// TSkinWindowInfo: the record of one attached window.
struct TSkinWindowInfo {
  WNDPROC ownProc = nullptr; // the library's procedure the window was given
  // Skinning stopped while another subclass sat over ours: our procedure only passes messages
  // on until the window's WM_NCDESTROY drops the record.
  bool passThrough = false;
  WNDPROC previousProc = nullptr;
  LONG previousStyle = 0;
  int heldButton = 0;
  int slot = 0;
  std::array<int, kActions> buttonStates{};
  std::array<BYTE, kActions> buttonAvailable{};
  HFONT font = nullptr;
  bool active = false;
  bool hot = false;
  bool checkBoxKind = false;
  bool radioButtonKind = false;
  bool pressed = false;
  bool focused = false;
  int checkState = 0; // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE
  UINT_PTR timerId = 0;
  COLORREF backgroundColour = 0;
  bool backgroundSet = false; // a parent's black brush is a colour too
  int pendingLeft = 0, pendingTop = 0, pendingWidth = 0, pendingHeight = 0;
  bool pendingSet = false;
  DWORD styleBits = 0;
};

struct ClipEntry {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The state of the library in its host: switches, lists, skinSlots and what both skinSlots share.
struct Library {
  HMODULE module = nullptr;
  bool enable = true;
  bool rgnEnable = true;
  bool fix = true;
  bool lock = false;
  bool captionShadow = false;
  std::array<int32_t, 3> styleSets{};
  std::vector<std::string> secondClasses; // upper-cased
  std::vector<std::string> skipClasses;
  std::vector<std::string> skipTitles;
  std::array<TVelmSubClassInfo, 2> skinSlots;
  Picture buttonPicture;
  Picture checkPicture;
  std::vector<ClipEntry> clips; // at most kMaxClipEntries
  int rectCount = 0;            // as the skin file says; negative: no cut at all
  DrawTextPainter drawText = nullptr;
  TextExtentPainter textHeight = nullptr;
  TextExtentPainter textWidth = nullptr;
  BackgroundPainter backgroundPainter = nullptr;
  std::array<HCURSOR, 5> cursors{}; // arrow, NW-SE, N-S, NE-SW, W-E
  bool started = false;             // "1" ran
  DWORD processId = 0;
  DWORD threadId = 0;
  HHOOK hook = nullptr;
  UINT captionHelpMessage = 0;
  bool captureFlag = false;
  // The skinned frame's window procedure; while it is null, top-level windows keep their own
  // frame (the hook and export "2" attach none).
  WNDPROC frameProc = nullptr;

  // SkinWindowList: attached windows and their records, in the order they came.
  std::recursive_mutex listMutex;
  std::vector<std::pair<HWND, TSkinWindowInfo*>> windows; // guarded by listMutex
};
Library& TheLibrary();

// --- Configuration (VelmSubConfig.cpp) ---

// A skin file's integer: trimmed, an optional sign, decimal or "$" hexadecimal, within 32 bits;
// anything else is the default.
int32_t ParseSkinInteger(std::string_view text, int32_t fallback);
// A colour: an empty text is the default, else the integer's low 24 bits.
COLORREF ParseSkinColour(std::string_view text, COLORREF fallback);
std::string Trim(std::string_view text);
std::string Upper(std::string_view text);

// The folder whose "skin.ini" counts: the host program's, else the library's, else the root's.
std::optional<std::string>
FindConfigFolder(const std::string& host, const std::string& library, const std::string& root,
                 const std::function<bool(const std::string& path)>& exists);
// [skip] pieces: cut at ";" after trimming; empty pieces between two ";" are kept (and never
// match), the rest after the last ";" only when not empty.
std::vector<std::string> SplitSkipList(std::string_view value);
// [skin] second: pieces at ",", trimmed and upper-cased; an empty last piece is dropped.
std::vector<std::string> SplitSecondList(std::string_view value);
// [style]: up to three integers at ","; a missing one leaves its set as it is.
std::array<std::optional<int32_t>, 3> ParseStyleValue(std::string_view value);
// A [clip] entry "left, top, right, bottom"; nullopt for one that is not four numbers.
std::optional<ClipEntry> ParseClipEntry(std::string_view value);
// How many pictures a caption button's file holds side by side: 3 × (buttonimages + 1), in 64
// bits; the table keeps at most six.
int64_t FramesPerButton(int64_t buttonImages);

// Loads a "velm.skin" into a slot; false when the file does not exist.
bool LoadSkinFile(const std::string& path, int slot);
// Export "6" for given folders: the program's, the library's and the root.
void LoadSkinConfigFrom(const std::string& hostFolder, const std::string& programName,
                        const std::string& libraryFolder, const std::string& rootFolder);
// Export "6" with the host's, the library's and the registry's folders.
void LoadSkinConfig();
// Reads the registry switches and, when enabled, installs the hook; then LoadSkinConfig.
void StartSkinning();
// The slot has something to frame a window with.
bool SlotUsable(int slot);
// Frees every picture, brush and list entry: the library's unload.
void FreeSkin();
HCURSOR SkinCursor(int index);
void LoadCursors();

// --- Windows, the hook and the list (VelmSubHook.cpp) ---

bool IsWindowsXP();
// The class tests, pure on a class name and a button type.
bool IsSkinnableButtonClass(std::string_view className, LONG buttonType, bool windowsXP);
bool IsSkinDrawItemTargetClass(std::string_view className, LONG buttonType, bool windowsXP);
bool IsDialogOrTabClassName(std::string_view className);
bool IsSkippedClass(std::string_view name, const std::vector<std::string>& skipList);
bool IsSkippedTitle(std::string_view title, const std::vector<std::string>& skipList);
bool IsCheckOrRadioClass(std::string_view className, bool checkBoxKind, bool radioButtonKind);
std::string ClassOf(HWND hwnd, int maxCount = 356);
bool IsSkinnableButton(HWND hwnd);
bool IsSkinDrawItemTarget(HWND hwnd);
bool IsDialogOrTabClass(HWND hwnd);

LRESULT CALLBACK SkinHookProc(int code, WPARAM wParam, LPARAM lParam);
TSkinWindowInfo* FindSkinWindow(HWND hwnd);
void SubclassControl(HWND hwnd, WNDPROC procedure);
void DetachControl(HWND hwnd);
void StopSkinning();
void SkinWindow(HWND hwnd);
void SkinButton(HWND hwnd);
bool IsLibraryProc(WNDPROC procedure);
LRESULT CallPreviousProc(WNDPROC previous, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The previous procedure of a listed window, read under the lock (nullptr when not listed).
WNDPROC PreviousProcOf(HWND hwnd);
bool InstallHook();
// Tells every attached frame that its frame changed (a new skin may have new bar sizes).
void ReframeWindows();

// --- Buttons and dialogs (VelmSubButtons.cpp) ---

LRESULT CALLBACK SkinButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SkinDialogWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// One copy of a push-button picture's cell columns to the work bitmap.
struct ColumnCopy {
  int srcX, srcWidth, dstX, dstWidth;
};
// The horizontal layout of a W-wide push button from cell s of a pw-wide picture.
std::vector<ColumnCopy> PushButtonColumns(int width, int pictureWidth, int cell);
// The push button's cell for its state: 4 disabled, 2 pressed, 1 hot, 3 focused, else 0.
int PushButtonCell(bool disabled, bool pressed, bool hot, bool focused);
// The glyph of a check box or radio button: column by state, row by kind and check.
POINT GlyphCell(bool disabled, bool pressed, bool hot, bool checkBoxKind, int checkState);

// --- Frames (VelmSubFrame.cpp) ---

struct HitFrame {
  int width = 0, height = 0;
  int top = 0, left = 0, right = 0, bottom = 0;
  bool thickFrame = true;
  bool maximised = false;
};
// The border and caption zones at (x, y) of the window; defaultCode where none applies.
int FrameHitCode(const HitFrame& frame, int x, int y, int defaultCode);
// Which caption buttons the window's styles allow, by action.
std::array<BYTE, kActions> CaptionButtonAvailability(LONG style, LONG exStyle);

// --- Painting (VelmSubPaint.cpp) ---

void PaintFrame(HWND hwnd, HBITMAP bitmap, int slot);
void DrawFrameToWindow(HWND hwnd, int slot);
// The magenta runs of a 32-bit row within the columns [from, to), each as [a, b).
std::vector<std::pair<int, int>> MagentaRuns(const uint32_t* row, int from, int to);
// The window region of a W × H window drawn with a slot: the frame's key runs (or the clip
// rows) cut from the whole rectangle; nullptr when rgnenable is off or the size is not positive.
HRGN MakeWindowRegion(HWND hwnd, int slot, int width, int height);

// --- Text through the painters ---
int PaintText(HDC dc, const std::string& text, RECT* rect, UINT format);
int TextHeight(HDC dc, const std::string& text);
int TextWidth(HDC dc, const std::string& text);

// A window's text, at most maxBytes bytes, cut at a character.
std::string WindowText(HWND hwnd, int maxBytes);

} // namespace skin
