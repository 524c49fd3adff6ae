// The ISO image editor DiscForge: its application object; the class library's WinMain runs it.
#include "isoeditor/gui/EditorApp.h"

CEditorApp theApp;
