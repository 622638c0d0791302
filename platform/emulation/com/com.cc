// The COM runtime: per-thread initialisation, the class table and task memory.
#include "platform/emulation/com/com.h"

#include <atomic>
#include <cstdlib>

#include "platform/emulation/com/com_runtime.h"
#include "platform/emulation/com/factories.h"
#include "platform/emulation/graph/qedit.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

// Successful CoInitialize calls on this thread not yet balanced.
thread_local int comDepth = 0;
// The apartment those calls entered; meaningful while comDepth > 0.
thread_local bool multithreaded = false;
// CoUninitialize calls on this thread with nothing to balance. Windows ignores
// them, and so does this runtime, but a test must see them.
thread_local int unbalancedUninitializations = 0;

std::atomic<int64_t> liveTaskAllocations{0};

// What keeps the multithreaded apartment in being: threads initialised in it
// and usages taken with CoIncrementMTAUsage.
std::atomic<int> multithreadedThreads{0};
std::atomic<int> multithreadedUsages{0};

bool MultithreadedApartmentExists() { return multithreadedThreads.load() > 0 || multithreadedUsages.load() > 0; }

// Calls into the stand-in's filters from threads that had not initialised COM.
std::atomic<int64_t> callsOutsideApartment{0};

struct ClassEntry {
  const CLSID* clsid;
  FaultPoint fault;
  HRESULT (*create)(REFIID riid, void** ppv);
};

const ClassEntry kClasses[] = {
    {&CLSID_SystemDeviceEnum, FaultPoint::CoCreateInstance_SystemDeviceEnum, CreateSystemDeviceEnum},
    {&CLSID_FilterGraph, FaultPoint::CoCreateInstance_FilterGraph, CreateFilterGraph},
    {&CLSID_CaptureGraphBuilder2, FaultPoint::CoCreateInstance_CaptureGraphBuilder2, CreateCaptureGraphBuilder2},
    {&CLSID_SampleGrabber, FaultPoint::CoCreateInstance_SampleGrabber, CreateSampleGrabber},
    {&CLSID_NullRenderer, FaultPoint::CoCreateInstance_NullRenderer, CreateNullRenderer},
};

const ClassEntry* FindClass(REFCLSID clsid) {
  for (const ClassEntry& entry : kClasses) {
    if (*entry.clsid == clsid) return &entry;
  }
  return nullptr;
}

}  // namespace
}  // namespace standin

HRESULT WINAPI CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit) {
  HRESULT injected = standin::CheckFault(standin::FaultPoint::CoInitialize);
  if (FAILED(injected)) return injected;
  bool wantsMultithreaded = (dwCoInit & COINIT_APARTMENTTHREADED) == 0;
  if (standin::comDepth > 0 && standin::multithreaded != wantsMultithreaded) return RPC_E_CHANGED_MODE;
  standin::multithreaded = wantsMultithreaded;
  int depth = ++standin::comDepth;
  if (depth == 1 && wantsMultithreaded) standin::multithreadedThreads.fetch_add(1);
  // An injected success (S_FALSE, say) still initialises, as any success does.
  if (injected != S_OK) return injected;
  return depth == 1 ? S_OK : S_FALSE;
}

void WINAPI CoUninitialize() {
  if (standin::comDepth > 0) {
    if (--standin::comDepth == 0 && standin::multithreaded) standin::multithreadedThreads.fetch_sub(1);
  } else {
    ++standin::unbalancedUninitializations;
  }
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const standin::ClassEntry* entry = standin::FindClass(rclsid);
  if (entry) {
    HRESULT injected = standin::CheckFault(entry->fault);
    if (injected != S_OK) return injected;
  }
  if (standin::comDepth == 0 && !standin::MultithreadedApartmentExists()) return CO_E_NOTINITIALIZED;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  if (!entry) return REGDB_E_CLASSNOTREG;
  return entry->create(riid, ppv);
}

HRESULT WINAPI CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (!pAptType || !pAptQualifier) return E_INVALIDARG;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  if (standin::comDepth > 0) {
    *pAptType = standin::multithreaded ? APTTYPE_MTA : APTTYPE_STA;
    return S_OK;
  }
  if (standin::MultithreadedApartmentExists()) {
    *pAptType = APTTYPE_MTA;
    *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
    return S_OK;
  }
  *pAptType = APTTYPE_CURRENT;
  return CO_E_NOTINITIALIZED;
}

HRESULT WINAPI CoIncrementMTAUsage(CO_MTA_USAGE_COOKIE* pCookie) {
  if (!pCookie) return E_INVALIDARG;
  standin::multithreadedUsages.fetch_add(1);
  // Any non-null value: the runtime only counts.
  *pCookie = reinterpret_cast<CO_MTA_USAGE_COOKIE>(&standin::multithreadedUsages);
  return S_OK;
}

HRESULT WINAPI CoDecrementMTAUsage(CO_MTA_USAGE_COOKIE Cookie) {
  if (!Cookie) return E_INVALIDARG;
  standin::multithreadedUsages.fetch_sub(1);
  return S_OK;
}

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb) {
  // Like the system allocator, a request for no bytes still gets a block.
  void* block = std::malloc(cb ? cb : 1);
  if (block) standin::liveTaskAllocations.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void WINAPI CoTaskMemFree(LPVOID pv) {
  if (!pv) return;
  standin::liveTaskAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(pv);
}

namespace standin {
int64_t LiveTaskAllocations() { return liveTaskAllocations.load(std::memory_order_relaxed); }

int ComDepth() { return comDepth - unbalancedUninitializations; }

int64_t CallsOutsideApartment() { return callsOutsideApartment.load(); }

int MtaUsages() { return multithreadedUsages.load(); }

void ResetUnbalancedUninitializations() { unbalancedUninitializations = 0; }

void NoteApartmentUse() {
  if (comDepth == 0) callsOutsideApartment.fetch_add(1);
}

void ResetApartmentChecks() { callsOutsideApartment.store(0); }
}  // namespace standin
