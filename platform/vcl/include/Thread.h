// Threads of the VCL programs (Classes): a TThread descendant's Execute runs on a thread of the
// stand-in's CreateThread.
//
// An exception that leaves Execute ends the thread, never the process: it is kept in
// FatalException. Freeing a thread that still runs asks it to end and waits for it. There is no
// Synchronize: the programs post their results to a window.
//
// The VCL starts a thread once the whole constructor chain has run, so that Execute never sees
// a half-made object; C++ has no such step, so a thread made not suspended is made with
// `vcl::NewThread<T>(args)`, and one made with `new T(true)` runs at Resume.
#pragma once

#include <atomic>
#include <exception>
#include <new>
#include <utility>

#include "Classes.h"

namespace vcl {

class TThread : public TObject {
public:
  // The thread exists from here on (Handle, ThreadID) but runs Execute only once started.
  explicit TThread(bool CreateSuspended);
  // A running thread is terminated and waited for; one never started ends without Execute.
  ~TThread() override;
  // `delete` ends the thread before any destructor runs: C++ destroys the derived parts first,
  // and Execute must never meet them half gone.
  static void operator delete(TThread* thread, std::destroying_delete_t);
  // The allocation that delete above frees, and the one that frees it when a constructor throws
  // (a delete expression always prefers the destroying one).
  static void* operator new(std::size_t size);
  static void operator delete(void* memory);

  // Starts a thread made suspended; nothing for one already started.
  void Resume();
  void Terminate() { terminated_.store(true); }
  // Waits for the end of Execute; ReturnValue.
  int WaitFor();

  // The step the VCL runs after construction: starts a thread not made suspended.
  void AfterConstruction();

  [[nodiscard]] bool GetTerminated() const { return terminated_.load(); }
  [[nodiscard]] bool GetSuspended() const { return !started_; }
  // false starts the thread; a started thread cannot be suspended again (EThread).
  void SetSuspended(bool suspended);
  [[nodiscard]] bool GetFreeOnTerminate() const { return freeOnTerminate_; }
  void SetFreeOnTerminate(bool free) { freeOnTerminate_ = free; }
  [[nodiscard]] HANDLE GetHandle() const { return handle_; }
  [[nodiscard]] DWORD GetThreadID() const { return threadId_; }
  [[nodiscard]] int GetReturnValue() const { return returnValue_; }
  void SetReturnValue(int value) { returnValue_ = value; }
  [[nodiscard]] std::exception_ptr GetFatalException() const { return fatalException_; }

private:
  void SetTerminatedReadOnly(bool /*terminated*/) {}
  void SetHandleReadOnly(HANDLE /*handle*/) {}
  void SetThreadIdReadOnly(DWORD /*id*/) {}
  void SetFatalExceptionReadOnly(std::exception_ptr /*e*/) {}

public:
  VCL_PROPERTY(TThread, bool, Terminated, GetTerminated, SetTerminatedReadOnly);
  VCL_PROPERTY(TThread, bool, Suspended, GetSuspended, SetSuspended);
  VCL_PROPERTY(TThread, bool, FreeOnTerminate, GetFreeOnTerminate, SetFreeOnTerminate);
  VCL_PROPERTY(TThread, HANDLE, Handle, GetHandle, SetHandleReadOnly);
  VCL_PROPERTY(TThread, DWORD, ThreadID, GetThreadID, SetThreadIdReadOnly);
  VCL_PROPERTY(TThread, int, ReturnValue, GetReturnValue, SetReturnValue);
  VCL_PROPERTY(TThread, std::exception_ptr, FatalException, GetFatalException,
               SetFatalExceptionReadOnly);

protected:
  virtual void Execute() = 0;

private:
  static DWORD WINAPI ThreadProc(LPVOID parameter);
  // Lets the thread go: into Execute, or, when run is false, straight to its end.
  void Start(bool run);
  // Terminates a running thread, ends one never started, and waits, unless called by the thread
  // itself (FreeOnTerminate).
  void End();

  HANDLE handle_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE startEvent_ = nullptr; // set once the thread may go on
  bool createSuspended_ = false;
  bool started_ = false; // the maker's thread only
  std::atomic<bool> run_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> freeOnTerminate_{false};
  int returnValue_ = 0;               // the thread's own until it ends
  std::exception_ptr fatalException_; // written by the thread before it ends
};

// Makes a thread and starts it unless it was made suspended, as the VCL does after construction.
template <typename T, typename... Args> T* NewThread(Args&&... args) {
  T* thread = new T(std::forward<Args>(args)...);
  thread->AfterConstruction();
  return thread;
}

} // namespace vcl
