/*
 * Implements the state changes, graph membership and pin lookup that filters share. A state change
 * runs the derived class's hook first and stores the new state afterwards, so a failed OnPause or
 * OnRun leaves the last stored state in place. JoinFilterGraph records the graph, name and event
 * sink that QueryFilterInfo and NotifyEvent use later. Pins come from the derived class through
 * PinCount and Pin, and references handed out on them count on the filter.
 */
#include "platform/emulation/graph/base_filter.h"

#include "platform/com_ptr.h"
#include "platform/emulation/com/com_object.h"
#include "platform/emulation/com/com_runtime.h"
#include "platform/emulation/graph/base_pin.h"

namespace standin {
namespace {

// Walks the filter's pins; holds the filter alive while it exists.
class PinEnumerator : public ComObject<IEnumPins> {
 public:
  PinEnumerator(BaseFilter* filter, int position) : filter_(filter), position_(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override {
    // The count may be omitted only for a single pin, where S_OK or S_FALSE already tells whether
    // one was delivered.
    if (!ppPins || (cPins != 1 && !pcFetched)) return E_POINTER;
    ULONG fetched = 0;
    // With two pins and position 1, Next(3) delivers one pin, reports 1 and returns S_FALSE.
    while (fetched < cPins && position_ < filter_->PinCount()) {
      IPin* pin = filter_->Pin(position_++);
      pin->AddRef();
      ppPins[fetched++] = pin;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG cPins) override {
    int left = filter_->PinCount() - position_;
    // Compared in 64 bits before the narrowing cast, so a huge count cannot turn negative. With
    // three pins and position 1, Skip(2) and Skip(3) both end at 3, but the second returns
    // S_FALSE.
    if (static_cast<int64_t>(cPins) > left) {
      position_ = filter_->PinCount();
      return S_FALSE;
    }
    position_ += static_cast<int>(cPins);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = MakeCom<PinEnumerator>(filter_.Get(), position_).Detach();
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ComPtr<BaseFilter> filter_;
  int position_;
};

}  // namespace

void CopyName(WCHAR (&field)[128], const std::wstring& name) {
  // Leaves room for the terminator: a name of 200 characters keeps its first 127, and the null
  // goes to index 127.
  size_t n = name.size() < 127 ? name.size() : 127;
  std::wmemcpy(field, name.data(), n);
  field[n] = L'\0';
}

BaseFilter::BaseFilter(REFCLSID clsid) : clsid_(clsid) {}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = clsid_;
  return S_OK;
}

HRESULT BaseFilter::Stop() {
  NoteApartmentUse();
  if (State() != State_Stopped) {
    // The state is stored after OnStop returns, so a thread that reads Stopped knows the filter's
    // work has ended.
    OnStop();
    state_.store(State_Stopped, std::memory_order_release);
  }
  return S_OK;
}

HRESULT BaseFilter::Pause() {
  NoteApartmentUse();
  FILTER_STATE from = State();
  if (from == State_Paused) return S_OK;
  HRESULT hr = OnPause(from);
  if (FAILED(hr)) return hr;
  state_.store(State_Paused, std::memory_order_release);
  return S_OK;
}

// A stopped filter passes through OnPause(State_Stopped) and then OnRun(State_Paused). If OnRun
// fails, the filter stays paused and does not return to stopped.
HRESULT BaseFilter::Run(REFERENCE_TIME tStart) {
  NoteApartmentUse();
  FILTER_STATE from = State();
  if (from == State_Stopped) {
    // As in DirectShow, running a stopped filter pauses it first.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    from = State_Paused;
  }
  if (from == State_Running) return S_OK;
  HRESULT hr = OnRun(from);
  if (FAILED(hr)) return hr;
  state_.store(State_Running, std::memory_order_release);
  return S_OK;
}

// Answers at once whatever the timeout, since a state change is complete when its call returns.
// The parameter hides the method of the same name, hence the explicit this.
HRESULT BaseFilter::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  NoteApartmentUse();
  if (!State) return E_POINTER;
  *State = this->State();
  return S_OK;
}

HRESULT BaseFilter::EnumPins(IEnumPins** ppEnum) {
  NoteApartmentUse();
  if (!ppEnum) return E_POINTER;
  *ppEnum = MakeCom<PinEnumerator>(this, 0).Detach();
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT BaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  NoteApartmentUse();
  if (!Id || !ppPin) return E_POINTER;
  *ppPin = nullptr;
  for (int i = 0; i < PinCount(); ++i) {
    BasePin* pin = Pin(i);
    if (pin->Name() == Id) {
      pin->AddRef();
      *ppPin = pin;
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT BaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  NoteApartmentUse();
  if (!pInfo) return E_POINTER;
  CopyName(pInfo->achName, name_);
  pInfo->pGraph = graph_;
  // The caller receives its own reference to the graph and must release it; pGraph is null outside
  // a graph.
  if (graph_) graph_->AddRef();
  return S_OK;
}

// A null pGraph means leaving: graph, name and sink are all cleared, even if a name is passed.
HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  NoteApartmentUse();
  graph_ = pGraph;
  name_ = (pGraph && pName) ? pName : L"";
  // Held without a reference, as the graph is: the graph outlives our stay in it.
  IMediaEventSink* sink = nullptr;
  if (pGraph && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink)
    sink->Release();
  else
    sink = nullptr;
  sink_.store(sink, std::memory_order_release);
  return S_OK;
}

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  // Loaded once, so the null test and the call use the same pointer even if JoinFilterGraph stores
  // another meanwhile.
  IMediaEventSink* sink = sink_.load(std::memory_order_acquire);
  return sink ? sink->Notify(code, param1, param2) : E_NOINTERFACE;
}

}  // namespace standin
