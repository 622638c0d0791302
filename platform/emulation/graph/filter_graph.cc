// The filter graph manager: the filter list, connections and graph state.
#include "platform/emulation/graph/filter_graph.h"

#include <chrono>
#include <cstdio>

#include "platform/emulation/com/com_runtime.h"
#include "platform/emulation/com/factories.h"
#include "platform/emulation/graph/graph_walk.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

std::string Narrow(const std::wstring& wide) {
  std::string narrow;
  // Characters outside ASCII become question marks, one for each wchar_t.
  for (wchar_t c : wide) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// What leaving the graph means for a filter: stopped, unconnected, unjoined.
void Detach(IBaseFilter* filter) {
  FILTER_STATE state = State_Stopped;
  // A filter whose state cannot be read is stopped as well, since pins may refuse to disconnect
  // while their filter is active.
  if (FAILED(filter->GetState(0, &state)) || state != State_Stopped) filter->Stop();
  DisconnectPins(filter);
  filter->JoinFilterGraph(nullptr, nullptr);
}

}  // namespace

FilterGraph::FilterGraph() : eventHandle_(CreatePlatformEvent(true, false)) { RegisterGraph(this); }

FilterGraph::~FilterGraph() {
  // Goes first: queries run under the registry's lock, so once this returns none can reach the
  // dying graph.
  UnregisterGraph(this);
  // Stopping comes before the queue is emptied, so that streaming threads no longer post events
  // into it.
  StopFilters();
  // Events nobody read: their parameters are freed with the queue.
  for (const QueuedEvent& event : events_) FreeEventParams(event.code, event.param1, event.param2);
  if (eventHandle_) CloseHandle(eventHandle_);
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is moved out under the lock so that the filters can be detached without holding it.
    entries.swap(entries_);
    ++version_;
  }
  // Connected pins hold each other: only disconnecting them lets the filters go.
  for (Entry& entry : entries) Detach(entry.filter.Get());
}

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppv) {
  HRESULT injected = S_OK;
  if (riid == IID_IMediaControl)
    injected = CheckFault(FaultPoint::QueryInterface_IMediaControl);
  else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
    injected = CheckFault(FaultPoint::QueryInterface_IMediaEvent);
  // Any injected result but S_OK, even a success code, ends the query with a null interface
  // pointer.
  if (injected != S_OK) {
    if (ppv) *ppv = nullptr;
    return injected;
  }
  return ComObject::QueryInterface(riid, ppv);
}

int FilterGraph::IndexOf(IBaseFilter* filter) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Compares plain pointers, so a filter is found only by the same IBaseFilter pointer that was
    // added.
    if (entries_[i].filter.Get() == filter) return static_cast<int>(i);
  }
  return -1;
}

bool FilterGraph::NameTaken(const std::wstring& name) const {
  for (const Entry& entry : entries_) {
    if (entry.name == name) return true;
  }
  return false;
}

std::wstring FilterGraph::UniqueName(LPCWSTR requested, HRESULT* result) {
  *result = S_OK;
  // A null or empty name becomes "Filter 1", then "Filter 2" and so on; the counter only goes up,
  // even if the filter later fails to join.
  std::wstring name = requested && *requested ? requested : L"Filter " + std::to_wstring(++generatedNames_);
  if (!NameTaken(name)) return name;
  *result = VFW_S_DUPLICATE_NAME;
  // If "Cam" is taken, "Cam 0001" is tried, then "Cam 0002", until one is free. Space, digits and
  // terminator fit the 16 characters for any positive int.
  for (int n = 1;; ++n) {
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L" %04d", n);
    if (!NameTaken(name + suffix)) return name + suffix;
  }
}

HRESULT FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  HRESULT injected = CheckFault(FaultPoint::AddFilter);
  if (injected != S_OK) return injected;
  if (!pFilter) return E_POINTER;
  HRESULT result;
  std::wstring name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (IndexOf(pFilter) >= 0) return E_INVALIDARG;
    name = UniqueName(pName, &result);
  }
  // The filter learns its final name here, before it is listed; one that refuses to join never
  // enters the list and leaves the version unchanged.
  HRESULT hr = pFilter->JoinFilterGraph(AsFilterGraph(), name.c_str());
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{ComPtr<IBaseFilter>(pFilter), name, Narrow(name)});
  ++version_;
  // May be VFW_S_DUPLICATE_NAME, a success code: callers must test with FAILED or SUCCEEDED, not
  // compare with S_OK.
  return result;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  // An injected result, a success included, leaves the filter where it is: a
  // graph may report S_OK or S_FALSE and still hold it.
  HRESULT injected = S_OK;
  if (FaultFires(FaultPoint::RemoveFilter, &injected)) return injected;
  if (!pFilter) return E_POINTER;
  // Its running neighbours could neither let go of it nor stop feeding it.
  if (state_.load() != State_Stopped) return VFW_E_NOT_STOPPED;
  ComPtr<IBaseFilter> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int i = IndexOf(pFilter);
    if (i < 0) return VFW_E_NOT_FOUND;
    // Keeps the filter alive after its entry is erased, until Detach has run outside the lock.
    removed = std::move(entries_[i].filter);
    entries_.erase(entries_.begin() + i);
    ++version_;
  }
  Detach(removed.Get());
  return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  HRESULT injected = CheckFault(FaultPoint::EnumFilters);
  if (injected != S_OK) return injected;
  // The enumerator is tied to the version read here; a later add or remove puts it out of sync.
  return CreateFilterEnumerator(this, 0, Version(), ppEnum);
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (!ppFilter || !pName) return E_POINTER;
  *ppFilter = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& entry : entries_) {
    if (entry.name == pName) {
      *ppFilter = ComPtr<IBaseFilter>(entry.filter).Detach();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  if (!ppinOut || !ppinIn) return E_POINTER;
  // The owners are looked up before locking because OwnerOf calls into the pins.
  ComPtr<IBaseFilter> upstream = OwnerOf(ppinOut);
  ComPtr<IBaseFilter> downstream = OwnerOf(ppinIn);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!upstream || !downstream || IndexOf(upstream.Get()) < 0 || IndexOf(downstream.Get()) < 0) {
      return VFW_E_NOT_IN_GRAPH;
    }
  }
  PIN_DIRECTION outDir, inDir;
  if (FAILED(ppinOut->QueryDirection(&outDir)) || outDir != PINDIR_OUTPUT ||
      FAILED(ppinIn->QueryDirection(&inDir)) || inDir != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  if (state_.load() != State_Stopped) return VFW_E_NOT_STOPPED;
  // The output pin does the negotiating; a null media type leaves the choice to the pins.
  return ppinOut->Connect(ppinIn, pmt);
}

HRESULT FilterGraph::Disconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  // Releases this end only; the peer needs a Disconnect of its own, as DisconnectPins does.
  return ppin->Disconnect();
}

// Tries the direct connection only and never inserts a filter in between.
HRESULT FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) { return ConnectDirect(ppinOut, ppinIn, nullptr); }

std::vector<ComPtr<IBaseFilter>> FilterGraph::Filters() const {
  // The copy holds references, so callers can call into the filters after the lock is gone.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ComPtr<IBaseFilter>> filters;
  for (const Entry& entry : entries_) filters.push_back(entry.filter);
  return filters;
}

HRESULT FilterGraph::ChangeState(FILTER_STATE target) {
  // Downstream first, so that a renderer is ready before its source starts to deliver. Run on a
  // stopped graph makes two passes: all filters pause, then all run. From paused there is just the
  // second pass.
  std::vector<ComPtr<IBaseFilter>> order = DownstreamFirst(Filters());
  // A stopped graph pauses first, so every filter is ready before any runs.
  if (target == State_Running && state_.load() == State_Stopped) {
    HRESULT hr = ChangeState(State_Paused);
    if (FAILED(hr)) return hr;
  }
  for (ComPtr<IBaseFilter>& filter : order) {
    HRESULT hr = target == State_Running ? filter->Run(0) : filter->Pause();
    if (FAILED(hr)) {
      // One failure stops all filters, including those already switched, so the graph ends up
      // stopped rather than half started.
      StopFilters();
      return hr;
    }
  }
  // Stored only after all filters have accepted; until then other threads see the earlier state.
  state_.store(target);
  return S_OK;
}

void FilterGraph::StopFilters() {
  // A source's Stop joins its streaming thread: afterwards no sample is in flight.
  for (ComPtr<IBaseFilter>& filter : DownstreamFirst(Filters())) filter->Stop();
  state_.store(State_Stopped);
}

HRESULT FilterGraph::Run() {
  HRESULT injected = CheckFault(FaultPoint::MediaControl_Run);
  if (injected != S_OK) return injected;
  if (state_.load() == State_Running) return S_OK;
  // From stopped the system's graph answers before every filter has started
  // (S_FALSE, transition pending); it runs all the same.
  bool fromStopped = state_.load() == State_Stopped;
  HRESULT hr = ChangeState(State_Running);
  // S_FALSE is a success here; from paused a successful Run gives S_OK.
  return SUCCEEDED(hr) && fromStopped ? S_FALSE : hr;
}

HRESULT FilterGraph::Pause() {
  if (state_.load() == State_Paused) return S_OK;
  return ChangeState(State_Paused);
}

HRESULT FilterGraph::Stop() {
  HRESULT injected = CheckFault(FaultPoint::MediaControl_Stop);
  // The filters are stopped whatever result is injected, so a simulated failure still leaves the
  // graph stopped.
  StopFilters();
  return injected;
}

// The timeout is ignored: the answer is the last stored state, and no filter is asked.
HRESULT FilterGraph::GetState(LONG, OAFilterState* pfs) {
  if (!pfs) return E_POINTER;
  *pfs = state_.load();
  return S_OK;
}

HRESULT FilterGraph::Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // The reference is taken before queueing, because a reader may take the event and free its
  // parameters as soon as the lock is released.
  if (EventCode == EC_DEVICE_LOST && EventParam1) reinterpret_cast<IUnknown*>(EventParam1)->AddRef();
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(QueuedEvent{EventCode, EventParam1, EventParam2});
    // Set under the lock, like the reset in GetEvent, so that the handle cannot end up unset while
    // an event is waiting.
    if (eventHandle_) SetEvent(eventHandle_);
  }
  eventQueued_.notify_all();
  return S_OK;
}

// The handle stays the graph's property: the destructor closes it, so callers must not.
HRESULT FilterGraph::GetEventHandle(OAEVENT* hEvent) {
  if (!hEvent) return E_POINTER;
  *hEvent = reinterpret_cast<OAEVENT>(eventHandle_);
  return eventHandle_ ? S_OK : E_OUTOFMEMORY;
}

// Takes the oldest event. A zero timeout polls and a negative one waits without limit; on a
// time-out the outputs stay zero and the result is E_ABORT. The event's reference passes to the
// caller, who must give it back through FreeEventParams.
HRESULT FilterGraph::GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) {
  if (!lEventCode || !lParam1 || !lParam2) return E_POINTER;
  *lEventCode = 0;
  *lParam1 = *lParam2 = 0;
  std::unique_lock<std::mutex> lock(eventsMutex_);
  auto queued = [this] { return !events_.empty(); };
  // INFINITE, as a long, is negative.
  if (msTimeout < 0) {
    eventQueued_.wait(lock, queued);
  } else if (!eventQueued_.wait_for(lock, std::chrono::milliseconds(msTimeout), queued)) {
    return E_ABORT;
  }
  const QueuedEvent event = events_.front();
  events_.pop_front();
  // The handle is reset only once the last event is out, so with two queued it stays set after the
  // first read.
  if (events_.empty() && eventHandle_) ResetEvent(eventHandle_);
  *lEventCode = event.code;
  *lParam1 = event.param1;
  *lParam2 = event.param2;
  return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(long, long* pEvCode) {
  if (!pEvCode) return E_POINTER;
  *pEvCode = 0;
  return E_NOTIMPL;  // a capture graph never completes
}

// Notify queues all codes alike, so there is no default handling to cancel or restore.
HRESULT FilterGraph::CancelDefaultHandling(long) { return S_OK; }
HRESULT FilterGraph::RestoreDefaultHandling(long) { return S_OK; }

HRESULT FilterGraph::FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR) {
  // Balances the AddRef in Notify, so it must run exactly once per event, by its reader or by the
  // destructor.
  if (lEvCode == EC_DEVICE_LOST && lParam1) reinterpret_cast<IUnknown*>(lParam1)->Release();
  return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND, long, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyFlags(long lNoNotifyFlags) {
  notifyFlags_ = lNoNotifyFlags;
  return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(long* lplNoNotifyFlags) {
  if (!lplNoNotifyFlags) return E_POINTER;
  *lplNoNotifyFlags = notifyFlags_;
  return S_OK;
}

uint64_t FilterGraph::Version() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_;
}

HRESULT FilterGraph::Fetch(uint64_t version, size_t position, ULONG count, IBaseFilter** filters,
                           ULONG* fetched) const {
  *fetched = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked under the same lock as the copying, so one call never mixes two versions of the list.
  if (version != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  // Newest first, as the system's graph hands them out.
  while (*fetched < count && position < entries_.size()) {
    // With A, B, C added in that order, position 0 gives C and position 2 gives A. Asking for two
    // at position 2 gives A alone and S_FALSE.
    filters[(*fetched)++] = ComPtr<IBaseFilter>(entries_[entries_.size() - 1 - position++].filter).Detach();
  }
  return *fetched == count ? S_OK : S_FALSE;
}

HRESULT FilterGraph::CountAt(uint64_t version, size_t* count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (version != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  *count = entries_.size();
  return S_OK;
}

const char* FilterGraph::FilterName(int i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts from the oldest filter, the reverse of Fetch's positions.
  if (i < 0 || static_cast<size_t>(i) >= entries_.size()) return nullptr;
  return entries_[i].narrowName.c_str();
}

HRESULT CreateFilterGraph(REFIID riid, void** ppv) { return CreateCom<FilterGraph>(riid, ppv); }

}  // namespace standin
