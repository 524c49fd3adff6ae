// The VMM's own records behind the C exports: the loaded port drivers, the DCBs with their
// calldown chains and queues, the pages, lists, ring-0 files, registry keys and the knobs.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qnvvxd/Vmm.h"

namespace vxd {

struct Calldown {
  void (*routine)(IOP*) = nullptr;
  DDB* ddb = nullptr;
  ULONG flags = 0;
};

struct DcbState {
  std::unique_ptr<DCB> dcb;
  int driver = 0; // 0: another adapter's
  char letter = 0;
  std::vector<Calldown> chain; // the last inserted is called first
  std::deque<IOP*> queue;
};

struct PortDriver {
  int id = 0;
  void* sharedObject = nullptr; // dlopen handle, null for a driver linked into the process
  DDB* ddb = nullptr;
  DRP* drp = nullptr; // what it registered
  Adapter adapter;
  std::vector<std::unique_ptr<unsigned char[]>> records; // ISP_CREATE_DCB's
};

struct ListState {
  ULONG flags = 0;
  ULONG nodeSize = 0;
  std::set<void*> allocated;
  std::vector<void*> attached; // in list order
};

// A request the VMM sent down a chain, and how often its callback ran.
struct Packet {
  IOP iop{};
  int completions = 0;
  std::function<void(const IOR&)> done; // the issuer's look at its completion, if any
};

struct Vmm::Services {
  // The VMM lock: every entry into a driver, and every member below.
  mutable std::recursive_mutex lock;
  int depth = 0; // entries in progress on the lock's owner

  std::shared_ptr<RegistryStore> registry;
  PathMap paths;
  std::function<void(const std::string&)> logSink;
  std::vector<std::string> log;
  std::function<void(const Notice&)> noticeSink;
  std::function<void()> letterObserver;
  std::string machineLetters;

  std::map<int, std::unique_ptr<PortDriver>> drivers;
  int nextDriverId = 1;
  PortDriver* initialising = nullptr; // the driver whose init or boot events run
  std::vector<DcbState> dcbs;         // in chain order

  std::map<ULONG_PTR, int> handles; // open VxD handles and their drivers
  ULONG_PTR nextHandle = 1;

  std::map<void*, std::size_t> pages; // by linear address, the page count
  int pageSkip = 0;
  int pageFail = 0;

  std::map<HLIST, std::unique_ptr<ListState>> lists;
  std::size_t listNodes = 0;
  int nodeSkip = 0;
  int nodeFail = 0;

  std::map<ULONG, int> files; // ring-0 handles and their host descriptors
  ULONG nextFile = 1;

  std::map<VMMHKEY, std::string> keys;
  VMMHKEY nextKey = 0x100;

  // Requests whose callback had not run when their calldown returned: the driver may still
  // complete them, so their packets stay until the VMM goes.
  std::vector<std::unique_ptr<Packet>> abandoned;

  std::deque<std::pair<APPY_CALLBACK, ULONG_PTR>> appy;
  bool holdAppy = false;
  ULONG_PTR appyHandles = 0;
  bool inquireAllFirst = false;
  bool offerForeign = false;
  std::map<DEVNODE, std::vector<DevnodeResource>> resources;
  std::map<ULONG_PTR, std::pair<DEVNODE, int>> walks; // LOG_CONF (-1) and RES_DES handles
  ULONG_PTR nextWalk = 0x1000;

  void Note(std::string line);
  // Links the DCBs' next pointers in chain order, after the chain changed.
  void Relink();
  DcbState* StateOf(DCB* dcb);
  // Runs queued application-time callbacks when no entry is in progress. Callers hold lock.
  void RunAppyTime();
};

// The current VMM's services; a service called with no VMM is a fault of its host.
Vmm::Services& CurrentServices();

std::string UpperAscii(std::string_view text);

// Takes `skip`/`fail` of a failure knob: true when this call fails.
bool TakeFailure(int& skip, int& fail);

} // namespace vxd
