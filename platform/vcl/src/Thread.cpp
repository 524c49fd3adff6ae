#include "Thread.h"

namespace vcl {

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {
  startEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (startEvent_ == nullptr) {
    throw EThread("Thread creation error");
  }
  handle_ = CreateThread(nullptr, 0, &TThread::ThreadProc, this, 0, &threadId_);
  if (handle_ == nullptr) {
    CloseHandle(startEvent_);
    throw EThread("Thread creation error");
  }
}

TThread::~TThread() {
  End(); // a thread object that was not made with new; after delete, the thread has ended
  CloseHandle(handle_);
  CloseHandle(startEvent_);
}

void TThread::operator delete(TThread* thread, std::destroying_delete_t) {
  thread->End();
  void* whole = dynamic_cast<void*>(thread);
  thread->~TThread();
  ::operator delete(whole);
}

void* TThread::operator new(std::size_t size) {
  return ::operator new(size);
}

void TThread::operator delete(void* memory) {
  ::operator delete(memory);
}

void TThread::End() {
  if (GetCurrentThreadId() == threadId_) {
    return;
  }
  // A thread never started must not run Execute now: the object is going away.
  if (!started_) {
    Start(false);
  }
  Terminate();
  WaitForSingleObject(handle_, INFINITE);
}

void TThread::AfterConstruction() {
  if (!createSuspended_) {
    Resume();
  }
}

void TThread::Resume() {
  if (!started_) {
    Start(true);
  }
}

void TThread::SetSuspended(bool suspended) {
  if (!suspended) {
    Resume();
  } else if (started_) {
    // POSIX threads cannot be stopped at an arbitrary point.
    throw EThread("Cannot suspend a running thread");
  }
}

int TThread::WaitFor() {
  if (GetCurrentThreadId() == threadId_) {
    throw EThread("A thread cannot wait for itself");
  }
  WaitForSingleObject(handle_, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(handle_, &code);
  return static_cast<int>(code);
}

void TThread::Start(bool run) {
  started_ = true;
  run_.store(run);
  SetEvent(startEvent_);
}

DWORD WINAPI TThread::ThreadProc(LPVOID parameter) {
  auto* self = static_cast<TThread*>(parameter);
  WaitForSingleObject(self->startEvent_, INFINITE);
  if (!self->run_.load()) {
    return 0;
  }
  try {
    self->Execute();
  } catch (...) {
    // The thread ends; the process goes on, and the owner finds the reason here.
    self->fatalException_ = std::current_exception();
  }
  auto code = static_cast<DWORD>(self->returnValue_);
  if (self->freeOnTerminate_.load()) {
    delete self;
  }
  return code;
}

} // namespace vcl
