/*
 * Drives a worker subclass of vcl::TThread through each way a thread can start, end and be freed,
 * and watches it from the test thread only through a shared Events record. Each Worker signals
 * running as Execute starts and gone from its destructor. In Return mode it then blocks on go, so
 * the test can inspect Suspended, ThreadID and the handle while the thread is still alive. Workers
 * hold a reference to the test's Events, so that record must outlive every worker made from it.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <windows.h>

#include "Classes.h"

namespace {

using vcl::TThread;

// Waits for one event, with a time-out so that a fault fails the test instead of hanging it.
bool Wait(HANDLE event) {
  // Waits at most 10 s; a time-out or a failed wait both return false, so ASSERT_TRUE(Wait(...))
  // ends the test rather than blocking it.
  return WaitForSingleObject(event, 10000) == WAIT_OBJECT_0;
}

// Both threads read these fields, so the ones the worker writes are atomic. The three events are
// manual-reset and start unsignalled: once set they stay set, and a later Wait on them returns at
// once.
struct Events {
  HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> executed{0};
  std::atomic<bool> finished{false};
  // Stays -1 unless UntilTerminated mode reaches its end, where it takes the current destroyed
  // count.
  std::atomic<int> destroyedWhenFinished{-1};
  std::atomic<int> destroyed{0};
  std::atomic<DWORD> threadId{0};
  ~Events() {
    CloseHandle(running);
    CloseHandle(go);
    CloseHandle(gone);
  }
};

class Worker : public TThread {
public:
  enum class Mode { Return, Throw, ThrowOther, UntilTerminated };
  Worker(bool suspended, Events& events, Mode mode)
      : TThread(suspended), events_(events), mode_(mode) {}
  // Counting and signalling here lets FreeOnTerminate be observed, because that delete happens
  // without the test calling it.
  ~Worker() override {
    ++events_.destroyed;
    SetEvent(events_.gone);
  }

protected:
  void Execute() override {
    Events& events = events_;
    ++events.executed;
    events.threadId = GetCurrentThreadId();
    SetEvent(events.running);
    switch (mode_) {
    case Mode::Return:
      Wait(events.go);
      // ReturnValue becomes the thread's exit code and what WaitFor returns; RunsAndReturns checks
      // 42 in all three places.
      ReturnValue = 42;
      break;
    case Mode::Throw:
      // Throwing ends only this thread; the exception is kept and read back through
      // FatalException.
      throw vcl::EConvertError("坏了");
    case Mode::ThrowOther:
      // A throw of something that is not a VCL exception is still kept as fatal.
      throw 7;
    case Mode::UntilTerminated:
      // Terminate only sets Terminated, so this polling loop is what actually ends the thread.
      while (!Terminated) {
        Sleep(1);
      }
      ReturnValue = 9;
      // This read comes before finished is set; a value of 1 here would mean the destructor ran
      // while Execute was still going.
      events.destroyedWhenFinished = events_.destroyed.load();
      events.finished = true;
      break;
    }
  }

private:
  Events& events_;
  Mode mode_;
};

TEST(VclThread, RunsAndReturns) {
  Events events;
  auto* worker = vcl::NewThread<Worker>(false, events, Worker::Mode::Return);
  EXPECT_FALSE(worker->Suspended);
  EXPECT_NE(static_cast<HANDLE>(worker->Handle), nullptr);
  ASSERT_TRUE(Wait(events.running));
  EXPECT_EQ(events.threadId.load(), worker->ThreadID);
  EXPECT_NE(worker->GetThreadID(), GetCurrentThreadId());
  SetEvent(events.go);
  // go must be signalled first, or Execute would sit in its 10 s wait before returning.
  EXPECT_EQ(worker->WaitFor(), 42);
  EXPECT_EQ(worker->ReturnValue, 42);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(worker->Handle, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_FALSE(worker->FatalException());
  delete worker;
  EXPECT_EQ(events.executed, 1);
}

TEST(VclThread, SuspendedUntilResumed) {
  Events events;
  auto* worker = vcl::NewThread<Worker>(true, events, Worker::Mode::Return);
  EXPECT_TRUE(worker->Suspended);
  // 100 ms with no running signal shows that a thread created suspended has not entered Execute.
  EXPECT_EQ(WaitForSingleObject(events.running, 100), WAIT_TIMEOUT);
  EXPECT_EQ(events.executed, 0);
  worker->Suspended = false;
  ASSERT_TRUE(Wait(events.running));
  EXPECT_FALSE(worker->Suspended);
  // Once the thread is running, setting Suspended to true throws EThread.
  EXPECT_THROW(worker->Suspended = true, vcl::EThread);
  worker->Resume(); // nothing for a running thread
  SetEvent(events.go);
  EXPECT_EQ(worker->WaitFor(), 42);
  delete worker;
  EXPECT_EQ(events.executed, 1);

  // Freed without ever being started: no Execute, no hang.
  auto* never = new Worker(true, events, Worker::Mode::Return);
  // The object is created with plain new and is never started, so deleting it must not run Execute
  // or wait for it.
  delete never;
  EXPECT_EQ(events.executed, 1);
}

TEST(VclThread, AnExceptionEndsTheThreadOnly) {
  Events events;
  auto* worker = vcl::NewThread<Worker>(false, events, Worker::Mode::Throw);
  worker->WaitFor();
  // FatalException converts to a std::exception_ptr; the rethrow below recovers the original
  // EConvertError and its Message.
  std::exception_ptr fatal = worker->FatalException;
  ASSERT_TRUE(fatal);
  try {
    std::rethrow_exception(fatal);
  } catch (const vcl::EConvertError& e) {
    EXPECT_EQ(e.Message, "坏了");
  }
  delete worker;

  auto* other = vcl::NewThread<Worker>(false, events, Worker::Mode::ThrowOther);
  other->WaitFor();
  EXPECT_TRUE(other->GetFatalException());
  delete other;
  EXPECT_EQ(events.executed, 2);
}

TEST(VclThread, FreeingARunningThreadTerminatesAndWaits) {
  Events events;
  auto* worker = vcl::NewThread<Worker>(false, events, Worker::Mode::UntilTerminated);
  ASSERT_TRUE(Wait(events.running));
  EXPECT_FALSE(worker->Terminated);
  // delete sets Terminated and joins the thread, so finished is already true when it returns.
  delete worker; // returns only once Execute has ended
  EXPECT_TRUE(events.finished);
  EXPECT_EQ(events.destroyedWhenFinished, 0); // and no destructor ran under it
  EXPECT_EQ(events.destroyed, 1);

  // Terminate is only a request: the thread ends when it looks.
  auto* asked = vcl::NewThread<Worker>(false, events, Worker::Mode::UntilTerminated);
  // Terminate does not wait; WaitFor is what blocks until the loop notices the flag and stores 9.
  asked->Terminate();
  EXPECT_TRUE(asked->Terminated);
  EXPECT_EQ(asked->WaitFor(), 9);
  delete asked;
}

TEST(VclThread, FreeOnTerminate) {
  Events events;
  auto* worker = vcl::NewThread<Worker>(true, events, Worker::Mode::Return);
  // This is set while the thread is still suspended, before Resume, so the thread deletes itself;
  // after Resume the test never touches worker again.
  worker->FreeOnTerminate = true;
  worker->Resume();
  SetEvent(events.go);
  ASSERT_TRUE(Wait(events.gone));
  EXPECT_EQ(events.destroyed, 1);
  EXPECT_EQ(events.executed, 1);
}

} // namespace
