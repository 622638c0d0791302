// The common part of every stand-in filter: reference count, state, graph
// membership, pin enumeration. A concrete filter supplies its pins and, where it
// needs them, the state-change hooks and extra interfaces.
#pragma once

#include <atomic>
#include <string>

#include "platform/standin/com/com_object.h"
#include "platform/standin/com/live_objects.h"
#include "platform/standin/graph/strmif.h"

namespace standin {

class BasePin;

// Forwards the IUnknown slots of an extra interface to the class's first base.
#define STANDIN_FORWARD_IUNKNOWN(Base)                                                               \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {                       \
    return Base::QueryInterface(riid, ppv);                                                          \
  }                                                                                                  \
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }                               \
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

// Created with one reference, which the creator owns. State changes come from
// the graph's thread; State() may be read from any thread.
class BaseFilter : public IBaseFilter, public LiveObject {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;

  FILTER_STATE State() const { return state_.load(std::memory_order_acquire); }
  IFilterGraph* Graph() const { return graph_; }
  // Tells the graph the filter joined about `code` (IMediaEventSink::Notify);
  // E_NOINTERFACE outside a graph or in one without an event queue. Any
  // thread, while the filter is in its graph.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

  // The filter's pins, in enumeration order; they live as long as the filter.
  virtual int PinCount() const = 0;
  virtual BasePin* Pin(int index) const = 0;

 protected:
  explicit BaseFilter(REFCLSID clsid);
  virtual ~BaseFilter();

  // Interfaces beyond IBaseFilter's chain: set *ppv and AddRef (standin::Hand),
  // or return E_NOINTERFACE.
  virtual HRESULT QueryExtraInterface(REFIID riid, void** ppv) { return E_NOINTERFACE; }

  // Called before the state changes; a failure leaves the state as it was.
  virtual HRESULT OnPause(FILTER_STATE from) { return S_OK; }
  virtual HRESULT OnRun(FILTER_STATE from) { return S_OK; }
  // Returns once the filter has stopped working (no sample in flight).
  virtual void OnStop() {}

 private:
  std::atomic<ULONG> refs_{1};
  CLSID clsid_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  IFilterGraph* graph_ = nullptr;  // the graph holds us, not the reverse
  std::atomic<IMediaEventSink*> sink_{nullptr};  // the same graph's; not held either
  std::wstring name_;
};

// Copies a wide name into a fixed 128-character field, always terminated.
void CopyName(WCHAR (&field)[128], const std::wstring& name);

}  // namespace standin
