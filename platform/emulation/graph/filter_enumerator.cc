// IEnumFilters over a filter graph. Like the system's, it refuses to go on once
// the graph has changed under it, until Reset.
#include "platform/emulation/graph/filter_graph.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

// The enumerator holds no list of its own, just a position and the graph version it belongs to;
// the graph checks that version on Next and Skip.
class FilterEnumerator : public ComObject<IEnumFilters> {
 public:
  FilterEnumerator(FilterGraph* graph, size_t position, uint64_t version)
      : graph_(graph), position_(position), version_(version) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override {
    if (pcFetched) *pcFetched = 0;
    // Without pcFetched a caller asking for several filters could not tell how many arrived.
    if (!ppFilter || (cFilters > 1 && !pcFetched)) return E_POINTER;
    HRESULT injected = CheckFault(FaultPoint::EnumFilters_Next);
    if (injected != S_OK) return injected;
    ULONG fetched = 0;
    HRESULT hr = graph_->Fetch(version_, position_, cFilters, ppFilter, &fetched);
    // Out of sync nothing is fetched, so the position stays put.
    position_ += fetched;
    if (pcFetched) *pcFetched = fetched;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG cFilters) override {
    size_t count = 0;
    HRESULT hr = graph_->CountAt(version_, &count);
    if (FAILED(hr)) return hr;
    // Comparing with the remainder avoids overflow in the sum. With 5 filters at position 3,
    // Skip(2) reaches 5 and returns S_OK; Skip(3) also ends at 5 but returns S_FALSE.
    if (cFilters > count - position_) {
      position_ = count;
      return S_FALSE;
    }
    position_ += cFilters;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    version_ = graph_->Version();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** ppEnum) override {
    // The clone keeps the version too, so a stale enumerator yields a stale clone.
    return CreateFilterEnumerator(graph_.Get(), position_, version_, ppEnum);
  }

 private:
  ComPtr<FilterGraph> graph_;
  size_t position_;
  uint64_t version_;
};

}  // namespace

HRESULT CreateFilterEnumerator(FilterGraph* graph, size_t position, uint64_t version, IEnumFilters** out) {
  if (!out) return E_POINTER;
  return CreateCom<FilterEnumerator>(IID_IEnumFilters, reinterpret_cast<void**>(out), graph, position, version);
}

}  // namespace standin
