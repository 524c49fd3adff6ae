// The single-file music player. One graph holds the one file rendered into it; the library's
// state (the graph, its control and the current handle) is shared by the six exports, which
// one library-wide lock serialises: two DLL_Init calls in a program give two calling threads.
#include "player/Qnsoundr.h"

#include <cstring>
#include <mutex>

#include "dshow.h"
#include "objbase.h"
#include "qnvwin32/Exports.h"

namespace {

constexpr int kFramesPerSecond = 75;
constexpr DWORD kStateOpen = 1;
constexpr DWORD kStatePaused = 2; // never set; stop and play treat it as playing
constexpr DWORD kStatePlaying = 3;

struct Player {
  IGraphBuilder* graph = nullptr;
  IMediaControl* control = nullptr;
  bool graphBuilt = false;
  MusicHandle* current = nullptr;
};

// Guards gPlayer and every call into the graph.
std::mutex gPlayerMutex;
Player gPlayer;

void Box(const char* text) {
  MessageBoxA(nullptr, text, nullptr, MB_OK);
}

int Frames(REFTIME seconds) {
  return static_cast<int>(seconds * kFramesPerSecond);
}

void ReleaseGraph(Player& p) {
  if (p.control != nullptr) {
    p.control->Release();
    p.control = nullptr;
  }
  if (p.graph != nullptr) {
    p.graph->Release();
    p.graph = nullptr;
  }
  p.graphBuilt = false;
}

bool BuildGraph(Player& p) {
  CoInitialize(nullptr);
  HRESULT hr = CoCreateInstance(&CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                &IID_IGraphBuilder, reinterpret_cast<void**>(&p.graph));
  if (FAILED(hr) || p.graph == nullptr) {
    p.graph = nullptr;
    Box("Get m_pGraph is NULL, CoInitialize error");
    return false;
  }
  hr = p.graph->QueryInterface(&IID_IMediaControl, reinterpret_cast<void**>(&p.control));
  if (FAILED(hr) || p.control == nullptr) {
    p.control = nullptr;
    Box("Get MediaControl Error");
    ReleaseGraph(p);
    return false;
  }
  p.graphBuilt = true;
  return true;
}

bool IsCurrent(const Player& p, const MusicHandle* h) {
  return h != nullptr && h == p.current;
}

struct Position {
  int duration = 0;
  int position = 0;
};

// The handle is the current one.
bool QueryPosition(Player& p, Position& out) {
  IMediaPosition* position = nullptr;
  if (FAILED(p.graph->QueryInterface(&IID_IMediaPosition, reinterpret_cast<void**>(&position))) ||
      position == nullptr) {
    Box("Quary IMediaPosition error");
    return false;
  }
  REFTIME duration = 0;
  REFTIME current = 0;
  bool ok = false;
  if (FAILED(position->get_Duration(&duration))) {
    Box("Get Duration Length error");
  } else if (FAILED(position->get_CurrentPosition(&current))) {
    Box("Get Current Position error");
  } else if (current + 1.01 > duration) {
    // The graph stops a second before the end: the track is over, and it is rewound.
    position->put_CurrentPosition(0);
    out.duration = Frames(duration);
    out.position = -1;
    ok = true;
  } else {
    out.duration = Frames(duration);
    out.position = Frames(current);
    ok = true;
  }
  position->Release();
  return ok;
}

BOOL StopLocked(Player& p, MusicHandle* h) {
  if (!IsCurrent(p, h)) {
    return FALSE;
  }
  if (h->state == kStatePaused || h->state == kStatePlaying) {
    p.control->Stop();
    h->state = kStateOpen;
    return TRUE;
  }
  return FALSE;
}

} // namespace

QNV_BEGIN_C

QNV_API BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    CoInitialize(nullptr);
  } else if (reason == DLL_PROCESS_DETACH) {
    CoUninitialize();
  }
  return TRUE;
}

MusicHandle* CD_OpenFile(const char* path) {
  std::lock_guard lock(gPlayerMutex);
  Player& p = gPlayer;
  if (p.current != nullptr) {
    delete p.current;
    p.current = nullptr;
    // The graph still holds the previous file: a fresh graph renders the new one alone.
    ReleaseGraph(p);
  }
  if (!p.graphBuilt && !BuildGraph(p)) {
    Box("MusicCreate in CD_OpenFile error");
    return nullptr;
  }
  WCHAR wide[MAX_PATH] = {};
  if (path == nullptr || MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0 ||
      FAILED(p.graph->RenderFile(wide, nullptr))) {
    Box("RenderFile Error");
    // A graph that failed to render is not kept half open: the next file gets a fresh one.
    ReleaseGraph(p);
    return nullptr;
  }
  auto* h = new MusicHandle{};
  h->state = kStateOpen;
  std::strncpy(h->path, path, sizeof h->path - 1);
  p.current = h;
  return h;
}

BOOL CD_GetInfo(MusicHandle* handle, int* out) {
  std::lock_guard lock(gPlayerMutex);
  Player& p = gPlayer;
  if (handle == nullptr) {
    return FALSE;
  }
  Position position;
  if (!IsCurrent(p, handle) || !QueryPosition(p, position)) {
    Box("MusicGetInfo in CD_GetInfo Error");
    return FALSE;
  }
  if (out != nullptr) {
    out[0] = position.duration;
    out[1] = position.position;
  }
  return TRUE;
}

BOOL CD_Play(MusicHandle* handle, int startFrame) {
  std::lock_guard lock(gPlayerMutex);
  Player& p = gPlayer;
  if (!IsCurrent(p, handle)) {
    return FALSE;
  }
  if (handle->state == kStatePaused || handle->state == kStatePlaying) {
    StopLocked(p, handle);
  }
  if (handle->state != kStateOpen) {
    return FALSE;
  }
  IMediaPosition* position = nullptr;
  if (FAILED(p.graph->QueryInterface(&IID_IMediaPosition, reinterpret_cast<void**>(&position))) ||
      position == nullptr) {
    Box("Query IMediaPosition in CD_Play error");
    return FALSE;
  }
  REFTIME duration = 0;
  position->get_Duration(&duration);
  position->put_CurrentPosition(static_cast<REFTIME>(startFrame / kFramesPerSecond));
  position->put_StopTime(duration - 1.0);
  position->Release();
  p.control->Run();
  handle->state = kStatePlaying;
  return TRUE;
}

BOOL CD_Stop(MusicHandle* handle) {
  std::lock_guard lock(gPlayerMutex);
  return StopLocked(gPlayer, handle);
}

int CD_GetCurPosition(MusicHandle* handle) {
  std::lock_guard lock(gPlayerMutex);
  Player& p = gPlayer;
  Position position;
  if (!IsCurrent(p, handle) || !QueryPosition(p, position)) {
    return -1;
  }
  return position.position;
}

BOOL CD_CloseFile(MusicHandle* handle) {
  std::lock_guard lock(gPlayerMutex);
  Player& p = gPlayer;
  if (!IsCurrent(p, handle)) {
    return FALSE;
  }
  StopLocked(p, handle);
  delete handle;
  p.current = nullptr;
  ReleaseGraph(p);
  return TRUE;
}

QNV_END_C

QNV_EXTERN_C QNV_API const QnvOrdinalExport QnvOrdinalExports[] = {
    {1, "CD_OpenFile"},       {2, "CD_GetInfo"},   {3, "CD_Play"}, {4, "CD_Stop"},
    {5, "CD_GetCurPosition"}, {6, "CD_CloseFile"}, {0, nullptr}};
