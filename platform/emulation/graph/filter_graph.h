// The filter graph manager (CLSID_FilterGraph), shared by its enumerator and the
// observation queries.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/emulation/com/com_object.h"

namespace standin {

// One object with IGraphBuilder (and IFilterGraph), IMediaControl, and the event
// queue: IMediaEventSink for its filters, IMediaEvent(Ex) for its owner. Its
// lock guards the filter list only: no filter is ever called with it held, so a
// filter may call back into the graph and a streaming thread never waits on it.
// The event queue has a lock of its own, and Notify never blocks on a reader.
class FilterGraph : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaEventSink> {
 public:
  FilterGraph();
  ~FilterGraph() override;

  // The list's, but for the faults tests inject into the first queries.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) override;
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) override;
  // IGraphBuilder
  HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) override;
  // IMediaControl
  HRESULT STDMETHODCALLTYPE Run() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) override;
  // IMediaEventSink, any thread. EC_DEVICE_LOST holds a reference to its
  // param1 until FreeEventParams.
  HRESULT STDMETHODCALLTYPE Notify(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;
  // IMediaEvent: the queue in order of notification. The handle is a
  // manual-reset event, set while the queue holds an event.
  HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* hEvent) override;
  HRESULT STDMETHODCALLTYPE GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                                     long msTimeout) override;
  HRESULT STDMETHODCALLTYPE WaitForCompletion(long msTimeout, long* pEvCode) override;
  HRESULT STDMETHODCALLTYPE CancelDefaultHandling(long lEvCode) override;
  HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(long lEvCode) override;
  HRESULT STDMETHODCALLTYPE FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  // IMediaEventEx: no window to notify here.
  HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, long lMsg, LONG_PTR lInstanceData) override;
  HRESULT STDMETHODCALLTYPE SetNotifyFlags(long lNoNotifyFlags) override;
  HRESULT STDMETHODCALLTYPE GetNotifyFlags(long* lplNoNotifyFlags) override;

  // Changes with every AddFilter and RemoveFilter.
  uint64_t Version() const;
  // Filters [position, position + count) of the list as it was at `version`,
  // each with a new reference: VFW_E_ENUM_OUT_OF_SYNC when it changed since.
  HRESULT Fetch(uint64_t version, size_t position, ULONG count, IBaseFilter** filters, ULONG* fetched) const;
  // How many filters the graph holds at `version`; VFW_E_ENUM_OUT_OF_SYNC when it changed since.
  HRESULT CountAt(uint64_t version, size_t* count) const;

  // For the observation queries, any thread.
  std::vector<ComPtr<IBaseFilter>> Filters() const;
  // The narrow name of filter i in add order (valid until the graph changes), or null.
  const char* FilterName(int i) const;
  bool IsRunning() const { return state_.load() == State_Running; }

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::wstring name;
    std::string narrowName;
  };

  IFilterGraph* AsFilterGraph() { return static_cast<IGraphBuilder*>(this); }
  int IndexOf(IBaseFilter* filter) const;  // with mutex_ held
  bool NameTaken(const std::wstring& name) const;  // with mutex_ held
  std::wstring UniqueName(LPCWSTR requested, HRESULT* result);  // with mutex_ held
  // Takes every filter to `target`, downstream first; stops all on a failure.
  HRESULT ChangeState(FILTER_STATE target);
  void StopFilters();

  struct QueuedEvent {
    long code;
    LONG_PTR param1, param2;
  };

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t version_ = 0;
  unsigned generatedNames_ = 0;
  std::atomic<int> state_{State_Stopped};

  std::mutex eventsMutex_;
  std::condition_variable eventQueued_;
  std::deque<QueuedEvent> events_;
  HANDLE eventHandle_;  // set while events_ is not empty
  long notifyFlags_ = 0;
};

// An IEnumFilters over `graph`.
HRESULT CreateFilterEnumerator(FilterGraph* graph, size_t position, uint64_t version, IEnumFilters** out);

// The registry of live graphs behind the observation queries.
void RegisterGraph(FilterGraph* graph);
void UnregisterGraph(FilterGraph* graph);
// Runs `query` on the newest live graph under the registry's lock; false when
// there is none.
bool QueryNewestGraph(void (*query)(FilterGraph& graph, void* context), void* context);

}  // namespace standin
