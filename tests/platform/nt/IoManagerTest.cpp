// The object namespace, the loader and the I/O manager, against a small driver linked into the
// test whose answers each test sets.
#include "qnvnt/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What the probe driver answers and what it saw of the last request.
struct Script {
  // status and information are what ProbeControl puts in IoStatus; the create and close handler
  // ignores both.
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  Bytes write;       // written into the output (system buffer, MDL or user buffer)
  bool pend = false; // complete from another thread and return STATUS_PENDING
  bool failCreate = false;
  std::promise<void>* holdUntil = nullptr; // the dispatch waits for this before it answers
  // Set by ProbeControl on entry, so a test knows the request is inside the driver before it acts.
  std::promise<void>* entered = nullptr;
  // Seen.
  Bytes systemInput;
  // Whether the IRP arrived with an MDL; the cases expect one only for the direct methods with a
  // non-empty output.
  bool hadMdl = false;
  // Type3InputBuffer as received, compared with the caller's input pointer.
  const void* type3 = nullptr;
  ULONG outLength = 0;
  // Major function codes of the create, cleanup and close requests, in the order they arrived.
  std::vector<UCHAR> majors;
  bool unloaded = false;
};
// Global because the driver callbacks have no other way to reach the test; each fixture's SetUp
// resets it.
Script gScript;
// The thread that completes a pended IRP; TearDown joins it so it never outlives its test.
std::thread gCompleter;

// Handles create, cleanup and close alike and completes each at once. Only a create fails, with
// access denied, and only when failCreate is set.
NTSTATUS ProbeCreateClose(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  gScript.majors.push_back(stack->MajorFunction);
  NTSTATUS status = stack->MajorFunction == IRP_MJ_CREATE && gScript.failCreate
                        ? STATUS_ACCESS_DENIED
                        : STATUS_SUCCESS;
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Answers a device control by the rules of its transfer method. The buffered method uses the
// system buffer for both input and output, the neither method hands over the caller's pointers,
// and the direct methods map the MDL for output.
NTSTATUS ProbeControl(PDEVICE_OBJECT, PIRP irp) {
  if (gScript.entered != nullptr) {
    gScript.entered->set_value();
  }
  if (gScript.holdUntil != nullptr) {
    // Blocks this dispatch until the test sets the promise, keeping the request in flight.
    gScript.holdUntil->get_future().wait();
  }
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto& p = stack->Parameters.DeviceIoControl;
  // The low two bits of the control code choose the method.
  ULONG method = METHOD_FROM_CTL_CODE(p.IoControlCode);
  gScript.outLength = p.OutputBufferLength;
  gScript.type3 = p.Type3InputBuffer;
  gScript.hadMdl = irp->MdlAddress != nullptr;
  auto* system = static_cast<unsigned char*>(irp->AssociatedIrp.SystemBuffer);
  // Copies InputBufferLength bytes from the system buffer. With no system buffer the range is
  // empty, so systemInput ends up empty.
  gScript.systemInput.assign(system, system == nullptr ? system : system + p.InputBufferLength);
  unsigned char* out = nullptr;
  if (method == METHOD_BUFFERED) {
    // For the buffered method, the same system buffer carries the output back and overwrites the
    // input in place.
    out = system;
  } else if (method == METHOD_NEITHER) {
    out = static_cast<unsigned char*>(irp->UserBuffer);
  } else if (irp->MdlAddress != nullptr) {
    // Both direct methods describe the output with an MDL; with no output there is no MDL and
    // nothing is written.
    out = static_cast<unsigned char*>(MmMapLockedPages(irp->MdlAddress, KernelMode));
  }
  if (out != nullptr && !gScript.write.empty()) {
    // Writes at most OutputBufferLength bytes, even when write is longer.
    std::memcpy(out, gScript.write.data(),
                std::min<std::size_t>(gScript.write.size(), p.OutputBufferLength));
  }
  irp->IoStatus.Information = gScript.information;
  // Marks the IRP pending before returning STATUS_PENDING, then completes it 20 ms later on
  // gCompleter with the scripted status, so the caller has to wait for that completion.
  if (gScript.pend) {
    IoMarkIrpPending(irp);
    gCompleter = std::thread([irp] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      irp->IoStatus.Status = gScript.status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
    });
    return STATUS_PENDING;
  }
  irp->IoStatus.Status = gScript.status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return gScript.status;
}

// Removes the link and the device made by ProbeEntry; unloaded lets a test see when the kernel
// called this.
VOID ProbeUnload(PDRIVER_OBJECT driver) {
  gScript.unloaded = true;
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\DosDevices\\PROBE");
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(driver->DeviceObject);
}

// Fills the dispatch table before making the device and its link. Read and write stay unset, which
// the invalid-request test relies on.
NTSTATUS ProbeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = ProbeCreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = ProbeCreateClose;
  driver->MajorFunction[IRP_MJ_CLEANUP] = ProbeCreateClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = ProbeControl;
  driver->DriverUnload = ProbeUnload;
  UNICODE_STRING name;
  UNICODE_STRING link;
  RtlInitUnicodeString(&name, u"\\Device\\Probe");
  RtlInitUnicodeString(&link, u"\\DosDevices\\PROBE");
  PDEVICE_OBJECT device = nullptr;
  // One CD-ROM-type device named \Device\Probe, with a 16-byte extension that the namespace test
  // expects to start zeroed.
  NTSTATUS status = IoCreateDevice(driver, 16, &name, FILE_DEVICE_CD_ROM, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  // The link's status is the entry's result, so a failed link fails the driver start.
  return IoCreateSymbolicLink(&link, &name);
}

// Builds a control code with the method in the low two bits and the access bits at 0. For example,
// Code(METHOD_BUFFERED) is 0x220000 | 0x2400 = 0x222400, and Code(METHOD_NEITHER) is 0x222403.
constexpr ULONG Code(ULONG method) {
  return (0x22u << 16) | (0x900u << 2) | method;
}

class IoManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Resets the shared script before the driver starts, because DriverEntry and every later
    // request read it.
    gScript = Script{};
    ASSERT_EQ(kernel.StartDriver(ProbeEntry, R"(\Registry\Machine\System\Probe)", &driverId),
              STATUS_SUCCESS);
    // Opening sends IRP_MJ_CREATE, which the probe records in majors.
    ASSERT_EQ(kernel.Open(R"(\DosDevices\PROBE)", &handle), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Joins any completer thread left behind by a pended request.
    if (gCompleter.joinable()) {
      gCompleter.join();
    }
  }
  nt::Kernel kernel;
  int driverId = 0;
  std::unique_ptr<nt::DeviceHandle> handle;
};

TEST_F(IoManagerTest, DeviceControlFollowsTheBufferRulesOfItsMethod) {
  // One device control per row: what the probe answers, how large the caller's output is, and what
  // the caller and the driver should each see.
  struct Case {
    const char* name;
    ULONG method;
    NTSTATUS status;
    ULONG_PTR information;
    ULONG outSize;
    bool otherProcess;
    NTSTATUS seen;      // by the caller
    std::size_t copied; // bytes of the driver's answer in the caller's output
    ULONG_PTR returned;
    bool inputInSystemBuffer;
    bool mdl;
  } const kCases[] = {
      {"buffered", METHOD_BUFFERED, STATUS_SUCCESS, 6, 8, false, STATUS_SUCCESS, 6, 6, true, false},
      {"buffered error copies nothing", METHOD_BUFFERED, STATUS_INVALID_PARAMETER, 6, 8, false,
       STATUS_INVALID_PARAMETER, 0, 0, true, false},
      {"buffered warning still copies", METHOD_BUFFERED, STATUS_BUFFER_OVERFLOW, 4, 8, false,
       STATUS_BUFFER_OVERFLOW, 4, 4, true, false},
      {"information beyond the output", METHOD_BUFFERED, STATUS_SUCCESS, 100, 8, false,
       STATUS_SUCCESS, 8, 100, true, false},
      {"out direct", METHOD_OUT_DIRECT, STATUS_SUCCESS, 8, 8, false, STATUS_SUCCESS, 8, 8, true,
       true},
      {"in direct", METHOD_IN_DIRECT, STATUS_SUCCESS, 8, 8, false, STATUS_SUCCESS, 8, 8, true,
       true},
      {"out direct without output", METHOD_OUT_DIRECT, STATUS_SUCCESS, 0, 0, false, STATUS_SUCCESS,
       0, 0, true, false},
      {"neither", METHOD_NEITHER, STATUS_SUCCESS, 8, 8, false, STATUS_SUCCESS, 8, 8, false, false},
      {"neither from another process", METHOD_NEITHER, STATUS_SUCCESS, 8, 8, true, STATUS_SUCCESS,
       8, 8, false, false},
  };
  const Bytes input = {'a', 'b', 'c', 'd'};
  const Bytes answer = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gScript.status = c.status;
    gScript.information = c.information;
    gScript.write = answer;
    // The output is pre-filled with 0xEE so that bytes never written stay visible; expected is
    // built the same way, with the copied answer bytes in front.
    Bytes out(8, 0xEE);
    nt::RequestOptions options;
    // A request from another process gives the driver no Type3InputBuffer.
    options.fromOtherProcess = c.otherProcess;
    nt::IoResult result =
        handle->DeviceControl(Code(c.method), input.data(), 4, out.data(), c.outSize, options);
    EXPECT_EQ(result.status, c.seen);
    EXPECT_EQ(result.information, c.returned);
    Bytes expected(8, 0xEE);
    // Example: "buffered warning still copies" has copied 4, so expected is 1 2 3 4 followed by
    // four 0xEE. "information beyond the output" copies only the 8 bytes the buffer holds, yet
    // still returns information 100.
    std::copy(answer.begin(), answer.begin() + static_cast<long>(c.copied), expected.begin());
    EXPECT_EQ(out, expected);
    // Only the neither method leaves the system buffer empty; every other method carries the input
    // there.
    EXPECT_EQ(gScript.systemInput, c.inputInSystemBuffer ? input : Bytes{});
    EXPECT_EQ(gScript.hadMdl, c.mdl);
    EXPECT_EQ(gScript.outLength, c.outSize);
    EXPECT_EQ(gScript.type3, c.otherProcess ? nullptr : input.data());
  }
}

TEST_F(IoManagerTest, BufferedOutputBeyondTheInputIsNotZeroed) {
  // A driver that reports bytes it never wrote hands back stale memory, as on Windows.
  gScript.information = 8;
  Bytes out(8, 0);
  // The input ab goes into the system buffer, and the probe writes nothing because write is empty.
  // The caller therefore gets ab back in its first two bytes, and its last byte, never written by
  // anyone, is expected to be nonzero.
  ASSERT_EQ(handle->DeviceControl(Code(METHOD_BUFFERED), "ab", 2, out.data(), 8).status,
            STATUS_SUCCESS);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
  EXPECT_NE(out[7], 0);
}

TEST_F(IoManagerTest, PendingRequestWaitsForItsCompletion) {
  gScript.pend = true;
  // A warning status with information 2 on a pended request: once the completer thread finishes,
  // the caller still gets the two written bytes, and the status maps to Win32 code 234.
  gScript.status = STATUS_BUFFER_OVERFLOW;
  gScript.information = 2;
  gScript.write = {9, 9};
  Bytes out(4, 0);
  nt::IoResult result = handle->DeviceControl(Code(METHOD_BUFFERED), nullptr, 0, out.data(), 4);
  EXPECT_EQ(result.status, STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(result.Win32Error(), 234u);
  // Only information bytes are copied back, so the last two stay 0.
  EXPECT_EQ(out, (Bytes{9, 9, 0, 0}));
}

TEST_F(IoManagerTest, UnsetMajorFunctionIsAnInvalidRequest) {
  Bytes buffer(16);
  // The probe never set a read handler, so the kernel answers the request itself.
  nt::IoResult result = handle->Read(buffer.data(), 16, 0);
  EXPECT_EQ(result.status, STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(result.Win32Error(), 1u);
}

TEST_F(IoManagerTest, OpenAndCloseReachTheDriver) {
  handle->Close();
  // Close sends cleanup and then close, after the create sent during SetUp.
  EXPECT_EQ(gScript.majors, (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
  handle->Close(); // a second close sends nothing
  EXPECT_EQ(gScript.majors.size(), 3u);

  gScript.failCreate = true;
  std::unique_ptr<nt::DeviceHandle> refused;
  EXPECT_EQ(kernel.Open(R"(\??\probe)", &refused), STATUS_ACCESS_DENIED);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(gScript.majors.size(), 4u); // the create only
  // An unknown name fails before any driver is reached.
  EXPECT_EQ(kernel.Open(R"(\??\NOSUCH)", &refused), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(IoManagerTest, UnloadWaitsForRequestsInFlightAndEndsTheHandles) {
  std::promise<void> entered;
  std::promise<void> release;
  gScript.entered = &entered;
  gScript.holdUntil = &release;
  // Starts a request that blocks inside ProbeControl until release is set.
  std::future<nt::IoResult> inFlight = std::async(std::launch::async, [this] {
    return handle->DeviceControl(Code(METHOD_BUFFERED), nullptr, 0, nullptr, 0);
  });
  // Waits until the dispatch has been entered, so the unload really starts with a request in
  // flight.
  entered.get_future().wait();
  std::future<void> unload =
      std::async(std::launch::async, [this] { kernel.UnloadDriver(driverId); });
  // After 100 ms the unload must still be waiting, and the driver's unload routine must not yet
  // have run.
  EXPECT_EQ(unload.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_FALSE(gScript.unloaded);
  // Cleared before release, because a second set_value on the already satisfied promise would
  // throw.
  gScript.entered = nullptr;
  release.set_value();
  // The held request finishes with success before the unload can continue.
  EXPECT_EQ(inFlight.get().status, STATUS_SUCCESS);
  unload.get();
  EXPECT_TRUE(gScript.unloaded);
  // ProbeUnload removed both names.
  EXPECT_FALSE(kernel.Resolves(R"(\DosDevices\PROBE)"));
  EXPECT_FALSE(kernel.Resolves(R"(\Device\Probe)"));
  // The surviving handle now fails every request with a fixed Win32 error, and the device it
  // pointed at is gone.
  EXPECT_EQ(handle->DeviceControl(Code(METHOD_BUFFERED), nullptr, 0, nullptr, 0).Win32Error(),
            1167u);
  EXPECT_EQ(handle->Device(), nullptr);
}

// ---- namespace ----

struct NamespaceTest : ::testing::Test {
  nt::Kernel kernel;
};

// An entry that creates nothing, so only the drive letter calls touch the namespace.
NTSTATUS EmptyEntry(PDRIVER_OBJECT, PUNICODE_STRING) {
  return STATUS_SUCCESS;
}

TEST_F(NamespaceTest, NamesAreTakenOnceAndLinksGoAtOnce) {
  int id = 0;
  ASSERT_EQ(kernel.StartDriver(EmptyEntry, R"(\Registry\Machine\System\Empty)", &id),
            STATUS_SUCCESS);
  // Drive letters are compared without regard to case: once c is entered, C collides.
  ASSERT_EQ(kernel.EnterDriveLetter('c'), STATUS_SUCCESS);
  EXPECT_EQ(kernel.EnterDriveLetter('C'), STATUS_OBJECT_NAME_COLLISION);
  // DriverEntry is done; the namespace calls still need a driver object to create devices on.
  gScript = Script{};
  int probe = 0;
  ASSERT_EQ(kernel.StartDriver(ProbeEntry, R"(\Registry\Machine\System\Probe)", &probe),
            STATUS_SUCCESS);
  PDEVICE_OBJECT device = kernel.ResolveDevice(R"(\Device\PROBE)");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(kernel.ResolveDevice(R"(\??\Probe)"), device);
  // The device gets a volume parameter block whose RealDevice points back at it.
  EXPECT_NE(device->Vpb, nullptr);
  EXPECT_EQ(device->Vpb->RealDevice, device);
  auto* extension = static_cast<unsigned char*>(device->DeviceExtension);
  // The 16-byte extension starts zeroed.
  EXPECT_EQ(Bytes(extension, extension + 16), Bytes(16, 0));

  struct Case {
    const char* name;
    const char16_t* link;
    NTSTATUS created;
  } const kCases[] = {
      {"a taken drive letter", u"\\DosDevices\\C:", STATUS_OBJECT_NAME_COLLISION},
      {"the same link in the other spelling", u"\\??\\probe", STATUS_OBJECT_NAME_COLLISION},
      {"a free letter", u"\\DosDevices\\D:", STATUS_SUCCESS},
  };
  UNICODE_STRING target;
  RtlInitUnicodeString(&target, u"\\Device\\Probe");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, c.link);
    EXPECT_EQ(IoCreateSymbolicLink(&link, &target), c.created);
  }
  // Lower-case d reaches the link made as D:.
  EXPECT_EQ(kernel.ResolveDevice(R"(\DosDevices\d:)"), device);
  UNICODE_STRING d;
  RtlInitUnicodeString(&d, u"\\??\\D:");
  EXPECT_EQ(IoDeleteSymbolicLink(&d), STATUS_SUCCESS);
  EXPECT_FALSE(kernel.Resolves(R"(\DosDevices\D:)"));
  EXPECT_EQ(IoDeleteSymbolicLink(&d), STATUS_OBJECT_NAME_NOT_FOUND);
  std::unique_ptr<nt::DeviceHandle> h;
  EXPECT_EQ(kernel.Open(R"(\DosDevices\D:)", &h), STATUS_OBJECT_NAME_NOT_FOUND);

  // A second device under a taken name is refused.
  PDRIVER_OBJECT driver = device->DriverObject;
  PDEVICE_OBJECT second = nullptr;
  EXPECT_EQ(IoCreateDevice(driver, 0, &target, FILE_DEVICE_CD_ROM, 0, FALSE, &second),
            STATUS_OBJECT_NAME_COLLISION);
  // The refused device was not added; the driver's device list still holds only the first device.
  EXPECT_EQ(driver->DeviceObject, device);
  EXPECT_EQ(device->NextDevice, nullptr);
}

TEST_F(NamespaceTest, DriveLetterLinksAreListedAndEveryChangeIsObserved) {
  int changes = 0;
  // Counts each drive-letter change reported to the observer.
  kernel.SetDriveLetterObserver([this, &changes] {
    ++changes;
    (void)kernel.DriveLetterLinks(); // the observer runs outside the kernel's lock
  });
  ASSERT_EQ(kernel.EnterDriveLetter('C'), STATUS_SUCCESS);
  EXPECT_EQ(changes, 1);
  gScript = Script{};
  int probe = 0;
  ASSERT_EQ(kernel.StartDriver(ProbeEntry, R"(\Registry\Machine\System\Probe)", &probe),
            STATUS_SUCCESS);
  EXPECT_EQ(changes, 1); // "\DosDevices\PROBE" is no drive letter
  UNICODE_STRING target;
  RtlInitUnicodeString(&target, u"\\Device\\Probe");
  UNICODE_STRING c;
  RtlInitUnicodeString(&c, u"\\DosDevices\\C:");
  UNICODE_STRING p;
  RtlInitUnicodeString(&p, u"\\DosDevices\\P:");
  // C: is taken, so the link fails, no change is reported, and the reason goes to the debug log.
  EXPECT_EQ(IoCreateSymbolicLink(&c, &target), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(changes, 1);
  std::vector<std::string> log = kernel.DebugLog();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      R"(drive letter C: is taken; the link to \Device\Probe was not made)"),
            log.end());
  // A free letter does count as a change: changes goes from 1 to 2.
  ASSERT_EQ(IoCreateSymbolicLink(&p, &target), STATUS_SUCCESS);
  EXPECT_EQ(changes, 2);

  // Two links: C, entered through EnterDriveLetter with no device, and P, pointing at the probe.
  std::vector<nt::Kernel::DriveLetterLink> links = kernel.DriveLetterLinks();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].letter, 'C');
  EXPECT_EQ(links[0].device, nullptr); // the machine's letter, served outside the driver stack
  EXPECT_EQ(links[1].letter, 'P');
  EXPECT_EQ(links[1].device, kernel.ResolveDevice(R"(\Device\Probe)"));
  EXPECT_EQ(links[1].deviceType, static_cast<DEVICE_TYPE>(FILE_DEVICE_CD_ROM));
  // The device name comes back in upper case.
  EXPECT_EQ(links[1].deviceName, R"(\DEVICE\PROBE)");

  // Deleting P and removing c each count as one change, bringing changes to 4, after which nothing
  // is listed.
  EXPECT_EQ(IoDeleteSymbolicLink(&p), STATUS_SUCCESS);
  EXPECT_EQ(changes, 3);
  kernel.RemoveDriveLetter('c');
  EXPECT_EQ(changes, 4);
  EXPECT_TRUE(kernel.DriveLetterLinks().empty());
  // Clears the observer, whose lambda holds a reference to the local changes.
  kernel.SetDriveLetterObserver(nullptr);
}

// Creates a device and then fails; the test expects the kernel to leave none of it behind.
NTSTATUS FailingEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\Failing");
  PDEVICE_OBJECT device = nullptr;
  (void)IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

TEST_F(NamespaceTest, FailedEntryLeavesNothingBehind) {
  int id = 0;
  EXPECT_EQ(kernel.StartDriver(FailingEntry, R"(\Registry\Machine\System\Failing)", &id),
            STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_FALSE(kernel.Resolves(R"(\Device\Failing)"));
  // A missing driver file fails with the same not-found status.
  EXPECT_EQ(kernel.LoadDriver("/nonexistent/QNVDRIVE.SYS", R"(\Registry\Machine\X)", &id),
            STATUS_OBJECT_NAME_NOT_FOUND);
}

} // namespace
