// The common part of every stand-in filter: reference count, state, graph
// membership, pin enumeration. A concrete filter supplies its pins and, where it
// needs them, the state-change hooks and extra interfaces.
#pragma once

#include <atomic>
#include <string>

#include "platform/emulation/com/com_object.h"
#include "platform/emulation/graph/strmif.h"

namespace standin {

class BasePin;

// Created with one reference, which the creator owns (MakeCom); a concrete
// filter with more interfaces derives from WithInterfaces<BaseFilter, ...>.
// State changes come from the graph's thread; State() may be read from any
// thread.
class BaseFilter : public ComObject<IBaseFilter> {
 public:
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
  ~BaseFilter() override;

  // Called before the state changes; a failure leaves the state as it was.
  virtual HRESULT OnPause(FILTER_STATE from) { return S_OK; }
  virtual HRESULT OnRun(FILTER_STATE from) { return S_OK; }
  // Returns once the filter has stopped working (no sample in flight).
  virtual void OnStop() {}

 private:
  CLSID clsid_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  IFilterGraph* graph_ = nullptr;  // the graph holds us, not the reverse
  std::atomic<IMediaEventSink*> sink_{nullptr};  // the same graph's; not held either
  std::wstring name_;
};

// Copies a wide name into a fixed 128-character field, always terminated.
void CopyName(WCHAR (&field)[128], const std::wstring& name);

}  // namespace standin
