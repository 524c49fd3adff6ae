// The Windows 9x stand-in: pages, lists, ring-0 files, the VMM registry, the configuration
// manager's walk, and the host side (the supervisor's boot of a port driver, DCB letters, VxD
// handles, requests, notices and application time) with a small port driver made here.
#include "qnvvxd/Vmm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh Vmm wired to an empty in-memory registry, plus its own temporary folder
// that TearDown removes.
struct VmmTest : ::testing::Test {
  vxd::Vmm vmm;
  std::shared_ptr<vxd::MemoryRegistry> registry = std::make_shared<vxd::MemoryRegistry>();
  fs::path folder;

  void SetUp() override {
    vmm.SetRegistry(registry);
    char name[] = "/tmp/qnvvxd-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so name has to be a writable array rather than a
    // literal.
    folder = ::mkdtemp(name);
  }
  void TearDown() override { fs::remove_all(folder); }
};

TEST_F(VmmTest, PagesArePageAlignedPoisonedCountedAndFailOnRequest) {
  auto* p = static_cast<unsigned char*>(PageAllocate(2, PG_SYS, 0, 0, 0, 0, nullptr, PAGEFIXED));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
  // Without PAGEZEROINIT the pages come back filled with a non-zero byte.
  EXPECT_NE(p[0], 0); // never handed out zeroed unless asked
  // Two pages are 8192 bytes, so 8191 is the last byte of the second page; it carries the same
  // fill byte as the first.
  EXPECT_EQ(p[0], p[8191]);
  auto* zeroed =
      static_cast<unsigned char*>(PageAllocate(1, PG_SYS, 0, 0, 0, 0, nullptr, PAGEZEROINIT));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(zeroed[4095], 0);
  // Two pages from p and one from zeroed make 3.
  EXPECT_EQ(vmm.PagesOutstanding(), 3u);
  PageFree(p, 0);
  PageFree(zeroed, 0);
  EXPECT_EQ(vmm.PagesOutstanding(), 0u);

  vmm.FailPages(1, 1); // one succeeds, one fails, then all succeed again
  void* first = PageAllocate(1, PG_SYS, 0, 0, 0, 0, nullptr, 0);
  EXPECT_NE(first, nullptr);
  // The second call after FailPages(1, 1) is the one that fails.
  EXPECT_EQ(PageAllocate(1, PG_SYS, 0, 0, 0, 0, nullptr, 0), nullptr);
  void* after = PageAllocate(1, PG_SYS, 0, 0, 0, 0, nullptr, 0);
  EXPECT_NE(after, nullptr);
  PageFree(first, 0);
  PageFree(after, 0);
  EXPECT_EQ(vmm.PagesOutstanding(), 0u);
}

TEST_F(VmmTest, ListsKeepOrderCountNodesAndFailOnRequest) {
  HLIST list = List_Create(LF_ASYNC | LF_ALLOC_ERROR, 16);
  std::vector<void*> nodes;
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(List_Allocate(list));
    ASSERT_NE(nodes.back(), nullptr);
    List_Attach_Tail(list, nodes.back());
  }
  void* head = List_Allocate(list);
  // List_Attach puts the node at the head, ahead of the three attached at the tail.
  List_Attach(list, head);
  EXPECT_EQ(vmm.ListNodesOutstanding(), 4u);
  std::vector<void*> walked;
  for (void* n = List_Get_First(list); n != nullptr; n = List_Get_Next(list, n)) {
    walked.push_back(n);
  }
  EXPECT_EQ(walked, (std::vector<void*>{head, nodes[0], nodes[1], nodes[2]}));
  // Removing an attached node returns 1; a second removal finds nothing and returns 0.
  EXPECT_EQ(List_Remove(list, nodes[1]), 1);
  EXPECT_EQ(List_Remove(list, nodes[1]), 0);
  // Only deallocating returns the node to the count: 4 drops to 3.
  List_Deallocate(list, nodes[1]);
  EXPECT_EQ(vmm.ListNodesOutstanding(), 3u);

  vmm.FailListNodes(0, 1);
  // With FailListNodes(0, 1) the very next allocation fails.
  EXPECT_EQ(List_Allocate(list), nullptr); // LF_ALLOC_ERROR: null, not a stop
  EXPECT_NE(List_Allocate(list), nullptr);
  List_Destroy(list); // frees the attached and the unattached nodes alike
  EXPECT_EQ(vmm.ListNodesOutstanding(), 0u);
}

TEST_F(VmmTest, Ring0FilesOpenReadOnlyAndReadAtU32Positions) {
  fs::path image = folder / "disc.iso";
  std::ofstream(image) << "0123456789";
  vmm.SetPathMap([&](std::string_view path) -> std::optional<std::string> {
    if (path.substr(0, 3) == "C:\\") {
      return (folder / std::string(path.substr(3))).string();
    }
    return std::nullopt;
  });
  ULONG handle = 0;
  char path[] = "C:\\disc.iso";
  ASSERT_EQ(IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, OPEN_ACCESS_READONLY, 0, ACTION_OPENEXISTING,
                                path, &handle),
            0u);
  EXPECT_EQ(vmm.Ring0FilesOpen(), 1u);
  struct Case {
    const char* name;
    // A read of count bytes from position returns what exists, so 8 from 6 in the 10-byte file
    // gives 4 bytes, and any position at or past 10 gives none.
    ULONG count, position;
    std::string got;
  } const kCases[] = {
      {"inside", 4, 2, "2345"},
      {"across the end", 8, 6, "6789"},
      {"at the end", 4, 10, ""},
      {"past the end", 4, 0xFFFFFFF0u, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char buffer[16] = {};
    // read starts at 99 so that a call leaving it untouched could not pass as a read of 0.
    ULONG read = 99;
    EXPECT_EQ(IFSMgr_Ring0_FileIO(R0_READFILE, handle, c.count, c.position, buffer, &read), 0u);
    EXPECT_EQ(std::string(buffer, read), c.got);
  }
  ULONG length = 0;
  EXPECT_EQ(IFSMgr_Ring0_FileIO(R0_GETFILESIZE, handle, 0, 0, nullptr, &length), 0u);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(IFSMgr_Ring0_FileIO(R0_CLOSEFILE, handle, 0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(vmm.Ring0FilesOpen(), 0u);
  ULONG read = 0;
  char buffer[4];
  // After R0_CLOSEFILE the old handle is refused with 6, for reads and for size alike.
  EXPECT_EQ(IFSMgr_Ring0_FileIO(R0_READFILE, handle, 4, 0, buffer, &read), 6u);
  EXPECT_EQ(IFSMgr_Ring0_FileIO(R0_GETFILESIZE, handle, 0, 0, nullptr, &length), 6u);

  char missing[] = "C:\\none.iso";
  char unmapped[] = "Q:\\disc.iso";
  // A mapped path to a missing file returns 2; a drive with no mapping returns 3.
  EXPECT_EQ(IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, 0, 0, ACTION_OPENEXISTING, missing, &handle), 2u);
  EXPECT_EQ(IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, 0, 0, ACTION_OPENEXISTING, unmapped, &handle),
            3u);
  // Only what a port driver asks for: no writing, no creating.
  EXPECT_NE(IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, 2, 0, ACTION_OPENEXISTING, path, &handle), 0u);
  // An action other than ACTION_OPENEXISTING is refused as well.
  EXPECT_NE(IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, 0, 0, 0x10, path, &handle), 0u);
  // A path is read within its 256 bytes: one that runs on has no end to find.
  std::string runsOn(300, 'x');
  std::memcpy(runsOn.data(), "C:\\", 3);
  // 300 x's with a NUL at index 256 leave the first 256 bytes unterminated, so the open fails with
  // 206 before any lookup.
  runsOn[256] = '\0';
  EXPECT_EQ(
      IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, 0, 0, ACTION_OPENEXISTING, runsOn.data(), &handle),
      206u);
  // With the NUL at 255 the path fits inside the 256 bytes and is looked up as usual; no such file
  // exists, so the result is 2.
  runsOn[255] = '\0';
  EXPECT_EQ(
      IFSMgr_Ring0_FileIO(R0_OPENCREATFILE, 0, 0, ACTION_OPENEXISTING, runsOn.data(), &handle), 2u);
  // None of the failed opens leaves a file open.
  EXPECT_EQ(vmm.Ring0FilesOpen(), 0u);
}

TEST_F(VmmTest, RegistryAnswersValuesAndTheirSizes) {
  registry->SetDword("Software\\!Velm\\QNVDRIVE", "NumOfCDROMs", 2);
  registry->SetValue("Software\\!Velm\\QNVDRIVE", "Blob", {VMM_REG_BINARY, std::string(8, 'x')});
  VMMHKEY key = 0;
  // Key path and value name are both matched without regard to ASCII case.
  ASSERT_EQ(VMM_RegOpenKey(HKEY_LOCAL_MACHINE_VMM, "software\\!VELM\\qnvdrive", &key), 0u);
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(VMM_RegQueryValueEx(key, "numofcdroms", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                &size),
            0u);
  EXPECT_EQ(type, static_cast<DWORD>(VMM_REG_DWORD));
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(size, 4u);
  // The previous call set size to 4, so it is reset to the buffer size before the next query.
  size = sizeof value;
  EXPECT_EQ(
      VMM_RegQueryValueEx(key, "Blob", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
      234u);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(VMM_RegQueryValueEx(key, "None", nullptr, &type, nullptr, &size), 2u);
  EXPECT_EQ(VMM_RegCloseKey(key), 0u);
  // Once the key is closed, its handle no longer answers.
  EXPECT_EQ(VMM_RegQueryValueEx(key, "NumOfCDROMs", nullptr, &type, nullptr, &size), 2u);
  EXPECT_EQ(VMM_RegOpenKey(HKEY_LOCAL_MACHINE_VMM, "Software\\None", &key), 2u);
}

TEST_F(VmmTest, ResourceWalkEndsWithNoMore) {
  LOG_CONF conf = 0;
  // Devnode 1 was given no resources, so it has no logical configuration to walk.
  EXPECT_EQ(CONFIGMG_Get_First_Log_Conf(&conf, 1, ALLOC_LOG_CONF), CR_NO_MORE_LOG_CONF);

  vxd::DevnodeResource irq;
  irq.type = ResType_IRQ;
  irq.irq = {fIRQD_Share, 11};
  vxd::DevnodeResource io;
  io.type = ResType_IO;
  io.io = {8, 0, 0x1F0, 0x1F7};
  // Devnode 7's resources are walked in the order listed here: the IRQ first, then the I/O range.
  vmm.SetDevnodeResources(7, {irq, io});
  ASSERT_EQ(CONFIGMG_Get_First_Log_Conf(&conf, 7, ALLOC_LOG_CONF), CR_SUCCESS);
  // The walk starts from the configuration itself; each call replaces des with the next
  // descriptor.
  RES_DES des = conf;
  RESOURCEID type = 0;
  ASSERT_EQ(CONFIGMG_Get_Next_Res_Des(&des, des, ResType_All, &type, 0), CR_SUCCESS);
  EXPECT_EQ(type, static_cast<RESOURCEID>(ResType_IRQ));
  EXPECT_EQ(reinterpret_cast<IRQ_DES*>(des)->IRQD_Alloc_Num, 11);
  ASSERT_EQ(CONFIGMG_Get_Next_Res_Des(&des, des, ResType_All, &type, 0), CR_SUCCESS);
  EXPECT_EQ(type, static_cast<RESOURCEID>(ResType_IO));
  EXPECT_EQ(reinterpret_cast<IO_DES*>(des)->IOD_Alloc_Base, 0x1F0);
  // After the last descriptor the walk ends with CR_NO_MORE_RES_DES.
  EXPECT_EQ(CONFIGMG_Get_Next_Res_Des(&des, des, ResType_All, &type, 0), CR_NO_MORE_RES_DES);
  // Asked for one kind only, the walk skips the others.
  des = conf;
  ASSERT_EQ(CONFIGMG_Get_Next_Res_Des(&des, des, ResType_IO, &type, 0), CR_SUCCESS);
  EXPECT_EQ(type, static_cast<RESOURCEID>(ResType_IO));
}

// ---- a port driver made here ----

struct FakeDriver {
  int devices = 2; // targets that answer the inquiry
  bool registers = true;
  USHORT initResult = AEP_SUCCESS;
  bool insertCalldown = true;
  // When true, a calldown is also inserted for a DCB whose port DDB is not this driver's own.
  bool claimForeign = false;
  DWORD openResult = 0;
  std::vector<std::string> trace;
  std::vector<DCB*> claimed;
  std::vector<DIOCPARAMETERS> calls;
  int completions = 1; // how often the calldown completes each request
  // When false, the calldown completes each request directly, completions times, without using the
  // queue.
  bool queueRequests = true;
};

// The driver callbacks are plain function pointers with no context, so they reach test state
// through these globals; PortDriverTest::SetUp resets them.
FakeDriver* gFake = nullptr;
DRP gDrp{};
DDB gDdb{};

// In queued mode the IOP is enqueued first. If no drain is already in progress, DCB_PORT_DRAIN is
// set and queued requests are served until the queue is empty; a nested call during a drain only
// enqueues.
void FakeCalldown(IOP* iop) {
  DCB* dcb = iop->IOP_physical_dcb;
  if (!gFake->queueRequests) {
    iop->IOP_ior.IOR_status = IORS_SUCCESS;
    for (int i = 0; i < gFake->completions; ++i) {
      iop->IOP_callback(iop);
    }
    return;
  }
  gDrp.DRP_ilb->ILB_enqueue_iop(iop, dcb);
  if ((dcb->DCB_port_flags & DCB_PORT_DRAIN) != 0) {
    return;
  }
  dcb->DCB_port_flags |= DCB_PORT_DRAIN;
  while (IOP* next = gDrp.DRP_ilb->ILB_dequeue_iop(dcb)) {
    // Each request's status is taken from IOR_start_addr[0], so a request sent with 7 completes
    // with status 7.
    next->IOP_ior.IOR_status = static_cast<USHORT>(next->IOP_ior.IOR_start_addr[0]);
    gFake->trace.push_back("served " + std::to_string(next->IOP_ior.IOR_start_addr[0]));
    next->IOP_callback(next);
  }
  dcb->DCB_port_flags &= ~DCB_PORT_DRAIN;
}

void FakeAer(AEP* aep) {
  // The trace records the numeric function code, which is what the boot tests compare against.
  gFake->trace.push_back("aep " + std::to_string(aep->AEP_func));
  switch (aep->AEP_func) {
  case AEP_INITIALIZE:
    aep->AEP_result = gFake->initResult;
    break;
  case AEP_DEVICE_INQUIRY:
    // Targets numbered devices and above answer with no inquiry data, so with devices = 2 only
    // targets 0 and 1 answer.
    if (aep->AEP_dcb->DCB_target_id >= gFake->devices) {
      aep->AEP_result = AEP_NO_INQ_DATA;
      break;
    }
    // The inquiry gets a type byte, and from offset 8 the identifying text that the boot test
    // compares over 16 bytes.
    aep->AEP_dcb->DCB_inquiry_data[0] = 5;
    std::memcpy(aep->AEP_dcb->DCB_inquiry_data + 8, "Velm    QNVDRIVE           ", 28);
    aep->AEP_result = AEP_SUCCESS;
    break;
  case AEP_CONFIG_DCB: {
    // A DCB is the driver's own when its port DDB is the DDB the AEP came with.
    bool own = aep->AEP_dcb->DCB_port_ddb == aep->AEP_ddb;
    if ((own || gFake->claimForeign) && gFake->insertCalldown) {
      ISP isp{};
      isp.ISP_func = ISP_INSERT_CALLDOWN;
      isp.ISP_dcb = aep->AEP_dcb;
      isp.ISP_req = FakeCalldown;
      isp.ISP_ddb = aep->AEP_ddb;
      // These flags are stored for the DCB and show up as its calldownFlags in the boot test.
      isp.ISP_flags = 0x20018;
      gDrp.DRP_ilb->ILB_service_rtn(&isp);
      gFake->claimed.push_back(aep->AEP_dcb);
    }
    aep->AEP_result = AEP_SUCCESS;
    break;
  }
  case AEP_BOOT_COMPLETE:
    // Boot completes only if at least one DCB was claimed, so zero devices or no calldown fails
    // the boot.
    aep->AEP_result = gFake->claimed.empty() ? AEP_FAILURE : AEP_SUCCESS;
    break;
  default:
    aep->AEP_result = AEP_FAILURE;
  }
}

// ref packs the ISP function above bit 8 and the flags in the low byte; they are split apart again
// here. The notice always goes to the first claimed DCB, and at() throws if none was claimed.
void Notice(ULONG_PTR ref) {
  gFake->trace.push_back("appy " + std::to_string(ref));
  ISP isp{};
  isp.ISP_func = static_cast<USHORT>(ref >> 8);
  isp.ISP_dcb = gFake->claimed.at(0);
  isp.ISP_flags = ref & 0xFF;
  gDrp.DRP_ilb->ILB_service_rtn(&isp);
}

DWORD FakeControl(DWORD message, DIOCPARAMETERS* params) {
  if (gFake == nullptr) {
    // Running unloads the driver with a null gFake, so this early return must precede any use of
    // it.
    return VXD_SUCCESS; // the test is over: the VMM unloads what it left loaded
  }
  switch (message) {
  case Sys_Dynamic_Device_Init:
    gFake->trace.push_back("init");
    if (gFake->registers) {
      std::memcpy(gDrp.DRP_eyecatch_str, "XXXXXXXX", 8);
      gDrp.DRP_aer = FakeAer;
      // Registering the DRP with FakeAer as its entry point is what lets the boot go on; without
      // it the driver is unloaded at once.
      IOS_Register(&gDrp);
    }
    return VXD_SUCCESS;
  case Sys_Dynamic_Device_Exit:
    gFake->trace.push_back("exit");
    return VXD_SUCCESS;
  case W32_DEVICEIOCONTROL:
    // A copy of each request is kept, so the test can check the buffer pointers and sizes it was
    // passed.
    gFake->calls.push_back(*params);
    if (params->dwIoControlCode == DIOC_OPEN) {
      return gFake->openResult;
    }
    if (params->dwIoControlCode == 0x100) {
      // Two notices for application time, and an answer of three bytes.
      SHELL_CallAtAppyTime(Notice, ISP_MEDIA_REMOVED << 8 | 1, 0, 0);
      SHELL_CallAtAppyTime(Notice, ISP_MEDIA_CHANGED << 8 | 0, 0, 0);
      gFake->trace.push_back("dioc returns");
      *params->lpcbBytesReturned = 3;
    }
    return 0;
  default:
    return VXD_SUCCESS;
  }
}

struct PortDriverTest : VmmTest {
  FakeDriver fake;
  // This body runs before the members and the base VmmTest, with its vmm, are destroyed, so calls
  // made while the driver unloads take the early return in FakeControl.
  ~PortDriverTest() override { gFake = nullptr; }
  void SetUp() override {
    VmmTest::SetUp();
    gFake = &fake;
    // The globals are reset so that a DRP or DDB left filled in by one test does not carry over
    // into the next.
    gDrp = DRP{};
    gDdb = DDB{};
    std::memcpy(gDdb.DDB_Name, "QNVDRIVE", 8);
    gDdb.DDB_Control_Proc = FakeControl;
    gDdb.DDB_Reference_Data = &gDrp;
  }
};

// A per-target suffix is appended to this key; the case table says the 00 suffix belongs to target
// 0.
constexpr char kDeviceKey[] = "Enum\\ESDI\\VELM____QNVDRIVE_________\\ROOT&ADAPTER&0003";

TEST_F(PortDriverTest, BootInquiresConfiguresAndLettersTheDcbs) {
  struct Case {
    const char* name;
    int devices;
    bool allFirst, foreign;
    const char* assignment; // UserDriveLetterAssignment of target 0, or none
    std::string letters;    // of the driver's DCBs
    std::vector<std::string> trace;
  } const kCases[] = {
      {"two, interleaved",
       2,
       false,
       false,
       nullptr,
       "EF",
       {"init", "aep 0", "aep 6", "aep 3", "aep 6", "aep 3", "aep 6", "aep 2"}},
      {"two, inquiries first",
       2,
       true,
       false,
       nullptr,
       "EF",
       {"init", "aep 0", "aep 6", "aep 6", "aep 6", "aep 3", "aep 3", "aep 2"}},
      {"all 26 targets", 40, false, false, nullptr, "EFGHIJKLMNOPQRSTUVWXYZ", {}},
      {"a foreign DCB offered first",
       1,
       false,
       true,
       "XZ",
       "X",
       {"init", "aep 0", "aep 3", "aep 6", "aep 3", "aep 6", "aep 2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fake = FakeDriver{};
    fake.devices = c.devices;
    // C and D belong to the machine, so the driver's DCBs are lettered from E upward.
    vmm.SetMachineLetters("CD");
    vmm.InquireAllFirst(c.allFirst);
    vmm.OfferForeignDcb(c.foreign);
    // Each case gets a new registry, so an assignment set by an earlier case is gone.
    registry = std::make_shared<vxd::MemoryRegistry>();
    vmm.SetRegistry(registry);
    if (c.assignment != nullptr) {
      registry->SetString(std::string(kDeviceKey) + "00", "UserDriveLetterAssignment",
                          c.assignment);
    }
    int id = 0;
    ASSERT_TRUE(vmm.StartPortDriver(&gDdb, {5, 3}, &id));
    // The trace is checked only when the case gives one; the 40-device case leaves it empty.
    if (!c.trace.empty()) {
      EXPECT_EQ(fake.trace, c.trace);
    }
    std::string letters;
    std::size_t own = 0;
    for (const vxd::DcbInfo& d : vmm.Dcbs()) {
      if (d.driver != id) {
        EXPECT_TRUE(d.calldownFlags.empty()); // the foreign DCB stays unclaimed
        continue;
      }
      // The driver's own DCBs come in target order, 0, 1, 2 and so on.
      EXPECT_EQ(d.dcb->DCB_target_id, own++);
      EXPECT_EQ(d.calldownFlags, std::vector<ULONG>{0x20018});
      EXPECT_EQ(std::memcmp(d.dcb->DCB_inquiry_data + 8, "Velm    QNVDRIVE", 16), 0);
      if (d.letter != 0) {
        // The letter is stored as its distance from A, so E is stored as 4.
        EXPECT_EQ(d.dcb->DCB_drive_lttr_equiv, static_cast<ULONG>(d.letter - 'A'));
        letters += d.letter;
      } else {
        EXPECT_EQ(d.dcb->DCB_drive_lttr_equiv, DCB_NO_LETTER);
      }
    }
    EXPECT_EQ(letters, c.letters);
    // 40 answering targets still give only 26 DCBs; the letters E through Z cover 22 of them, so
    // the remaining 4 get no letter.
    EXPECT_EQ(own, static_cast<std::size_t>(std::min(c.devices, 26)));
    // The DCBs are one chain through their own links, in the order they were made.
    std::vector<vxd::DcbInfo> all = vmm.Dcbs();
    // Dcbs lists them in creation order; each one's DCB_next_dcb must point to the next, and the
    // last one's to null.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      EXPECT_EQ(all[i].dcb->DCB_next_dcb, all[i + 1].dcb);
    }
    EXPECT_EQ(all.back().dcb->DCB_next_dcb, nullptr);
    // Unloading drops every DCB and sends the exit message last.
    vmm.UnloadPortDriver(id);
    EXPECT_TRUE(vmm.Dcbs().empty());
    EXPECT_EQ(fake.trace.back(), "exit");
  }
}

TEST_F(PortDriverTest, ADriverThatFailsItsBootIsUnloaded) {
  struct Case {
    const char* name;
    bool registers;
    USHORT initResult;
    int devices;
    bool insertCalldown;
    std::vector<std::string> trace;
  } const kCases[] = {
      {"no registration", false, 0, 2, true, {"init", "exit"}},
      {"AEP_INITIALIZE fails", true, 0x0F, 2, true, {"init", "aep 0", "exit"}},
      {"no device: boot complete fails",
       true,
       0,
       0,
       true,
       {"init", "aep 0", "aep 6", "aep 2", "exit"}},
      {"no calldown: the DCBs are dropped",
       true,
       0,
       1,
       false,
       {"init", "aep 0", "aep 6", "aep 3", "aep 6", "aep 2", "exit"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fake = FakeDriver{};
    fake.registers = c.registers;
    fake.initResult = c.initResult;
    fake.devices = c.devices;
    fake.insertCalldown = c.insertCalldown;
    int id = 0;
    // Every failure mode ends the same way: false, an "exit" in the trace, no DCBs, and no device
    // to open by name.
    EXPECT_FALSE(vmm.StartPortDriver(&gDdb, {}, &id));
    EXPECT_EQ(fake.trace, c.trace);
    EXPECT_TRUE(vmm.Dcbs().empty());
    std::unique_ptr<vxd::VxdHandle> handle;
    EXPECT_EQ(vmm.OpenDevice("QNVDRIVE", &handle), 2u);
  }
}

TEST_F(PortDriverTest, LettersSkipMachineDrivesAndRunOut) {
  // Letter assignments are read as ranges whatever their case, so "yz" means Y to Z.
  registry->SetString(std::string(kDeviceKey) + "00", "UserDriveLetterAssignment", "yz");
  registry->SetString(std::string(kDeviceKey) + "10", "UserDriveLetterAssignment", "YZ");
  registry->SetString(std::string(kDeviceKey) + "20", "UserDriveLetterAssignment", "YZ");
  vmm.SetMachineLetters("CY");
  fake.devices = 3;
  int id = 0;
  ASSERT_TRUE(vmm.StartPortDriver(&gDdb, {5, 3}, &id));
  std::vector<vxd::DcbInfo> dcbs = vmm.Dcbs();
  ASSERT_EQ(dcbs.size(), 3u);
  EXPECT_EQ(dcbs[0].letter, 'Z');
  // Y is the machine's and Z already went to target 0, so target 1's range has nothing left; that
  // shortage is logged.
  EXPECT_EQ(dcbs[1].letter, 0); // Y is the machine's, Z the first DCB's
  EXPECT_EQ(dcbs[1].dcb->DCB_drive_lttr_equiv, DCB_NO_LETTER);
  // Letter lookup ignores case; a letter that belongs to the machine finds no DCB.
  EXPECT_EQ(vmm.DcbOfLetter('z'), dcbs[0].dcb);
  EXPECT_EQ(vmm.DcbOfLetter('Y'), nullptr);
  std::vector<std::string> log = vmm.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log[0].find("no drive letter from Y to Z"), std::string::npos);
}

TEST_F(PortDriverTest, HandlesOpenByNameAndCarryTheCallToTheDriver) {
  int id = 0;
  ASSERT_TRUE(vmm.StartPortDriver(&gDdb, {}, &id));
  std::unique_ptr<vxd::VxdHandle> handle;
  // The device name must match in full, so a longer name does not reach the driver.
  EXPECT_EQ(vmm.OpenDevice("QNVDRIVEX", &handle), 2u);
  EXPECT_EQ(vmm.OpenDevice("OTHER", &handle), 2u);
  fake.openResult = 50;
  // The driver's answer to DIOC_OPEN is passed back unchanged, and no handle is made.
  EXPECT_EQ(vmm.OpenDevice("QNVDRIVE", &handle), 50u); // DIOC_OPEN decides
  EXPECT_EQ(handle, nullptr);
  fake.openResult = 0;
  ASSERT_EQ(vmm.OpenDevice("qnvDrive", &handle), 0u);

  char in[5] = "abcd";
  char out[8];
  DWORD returned = 99;
  // Passing true as the last argument makes the call carry an overlapped pointer; passing false
  // leaves it null.
  EXPECT_EQ(handle->DeviceIoControl(0x222, in, 5, out, 8, &returned, true), 0u);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(handle->DeviceIoControl(0x222, nullptr, 0, nullptr, 0, &returned, false), 0u);
  // Four calls reached the driver: the two DIOC_OPENs, one at 50 and one at 0, and then the two
  // 0x222 requests.
  ASSERT_EQ(fake.calls.size(), 4u);
  const DIOCPARAMETERS& call = fake.calls[2];
  EXPECT_EQ(call.dwIoControlCode, 0x222u);
  EXPECT_EQ(call.lpvInBuffer, in);
  EXPECT_EQ(call.cbInBuffer, 5u);
  EXPECT_EQ(call.lpvOutBuffer, out);
  EXPECT_EQ(call.cbOutBuffer, 8u);
  EXPECT_NE(call.lpoOverlapped, nullptr);
  EXPECT_EQ(fake.calls[3].lpoOverlapped, nullptr);
  handle->Close();
  EXPECT_EQ(fake.calls.back().dwIoControlCode, DIOC_CLOSEHANDLE);

  ASSERT_EQ(vmm.OpenDevice("QNVDRIVE", &handle), 0u);
  vmm.UnloadPortDriver(id);
  // A handle kept open past the unload fails its next call with 6.
  EXPECT_EQ(handle->DeviceIoControl(0x222, nullptr, 0, nullptr, 0, &returned, false), 6u);
}

TEST_F(PortDriverTest, AppyTimeRunsInOrderBeforeTheCallerHasItsAnswer) {
  int id = 0;
  ASSERT_TRUE(vmm.StartPortDriver(&gDdb, {}, &id));
  std::vector<vxd::Notice> notices;
  vmm.SetNoticeSink([&](const vxd::Notice& n) { notices.push_back(n); });
  std::unique_ptr<vxd::VxdHandle> handle;
  ASSERT_EQ(vmm.OpenDevice("QNVDRIVE", &handle), 0u);
  fake.trace.clear();
  DWORD returned = 0;
  EXPECT_EQ(handle->DeviceIoControl(0x100, nullptr, 0, nullptr, 0, &returned, false), 0u);
  EXPECT_EQ(returned, 3u);
  // The caller has its answer first; the notices run afterwards, in the order they were queued.
  EXPECT_EQ(fake.trace, (std::vector<std::string>{"dioc returns", "appy 3329", "appy 3584"}));
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].function, ISP_MEDIA_REMOVED);
  EXPECT_EQ(notices[0].flags, 1u);
  // The notice goes to the first claimed DCB, which holds letter D.
  EXPECT_EQ(notices[0].letter, 'D');
  EXPECT_EQ(notices[1].function, ISP_MEDIA_CHANGED);
  EXPECT_EQ(notices[1].flags, 0u);

  // Held, they wait; released, they run at once, in order.
  vmm.HoldAppyTime(true);
  fake.trace.clear();
  EXPECT_EQ(handle->DeviceIoControl(0x100, nullptr, 0, nullptr, 0, &returned, false), 0u);
  EXPECT_EQ(handle->DeviceIoControl(0x100, nullptr, 0, nullptr, 0, &returned, false), 0u);
  EXPECT_EQ(fake.trace, (std::vector<std::string>{"dioc returns", "dioc returns"}));
  vmm.HoldAppyTime(false);
  // Releasing the hold runs all four queued notices at once, before HoldAppyTime returns.
  EXPECT_EQ(fake.trace, (std::vector<std::string>{"dioc returns", "dioc returns", "appy 3329",
                                                  "appy 3584", "appy 3329", "appy 3584"}));
}

TEST_F(PortDriverTest, RequestsRunDownTheChainAndCompleteOnce) {
  int id = 0;
  ASSERT_TRUE(vmm.StartPortDriver(&gDdb, {}, &id));
  DCB* d = vmm.DcbOfLetter('D');
  DCB* e = vmm.DcbOfLetter('E');
  ASSERT_NE(d, nullptr);
  ASSERT_NE(e, nullptr);
  IOR ior{};
  ior.IOR_start_addr[0] = 7;
  vxd::RequestResult result = vmm.SubmitRequest(d, &ior);
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.status, 7);
  // The drain flag is cleared again once the queue is empty.
  EXPECT_EQ((d->DCB_port_flags & DCB_PORT_DRAIN), 0);

  // A DCB without a calldown takes nothing.
  vmm.OfferForeignDcb(false);
  // Submitting to no DCB does not complete.
  EXPECT_FALSE(vmm.SubmitRequest(nullptr, &ior).completed);

  // Requests from many threads reach the driver one at a time, under the VMM lock.
  fake.trace.clear();
  std::vector<std::thread> threads;
  // Four threads each send 50 requests, even threads to D and odd ones to E, which makes 200 in
  // all.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        IOR r{};
        r.IOR_start_addr[0] = static_cast<ULONG>(t);
        vxd::RequestResult got = vmm.SubmitRequest(t % 2 == 0 ? d : e, &r);
        EXPECT_TRUE(got.completed);
        EXPECT_EQ(got.status, t);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  // trace has no lock of its own, so exactly 200 entries also shows that the calldowns never
  // overlapped.
  EXPECT_EQ(fake.trace.size(), 200u);

  // A calldown that completes nothing leaves the request open.
  fake.queueRequests = false;
  fake.completions = 0;
  // With direct completion and completions = 0 the callback never runs, so the request is reported
  // as not completed.
  EXPECT_FALSE(vmm.SubmitRequest(d, &ior).completed);
}

} // namespace
