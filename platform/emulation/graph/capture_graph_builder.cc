// The capture graph builder (CLSID_CaptureGraphBuilder2): renders a capture
// device's stream and finds interfaces around it.
#include <algorithm>

#include "platform/emulation/com/com_object.h"
#include "platform/emulation/com/factories.h"
#include "platform/emulation/graph/graph_walk.h"
#include "platform/emulation/fault_points.h"

namespace standin {
namespace {

// The filter's first input pin with nothing connected, or null.
ComPtr<IPin> FreeInputPin(IBaseFilter* filter) {
  // A pin counts as free when PeerOf finds no peer. The first such pin in EnumPins order wins; a
  // filter without pins gives null, like one whose inputs are all taken.
  for (ComPtr<IPin>& pin : PinsOf(filter, PINDIR_INPUT)) {
    if (!PeerOf(pin.Get())) return pin;
  }
  return nullptr;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  std::vector<ComPtr<IPin>> pins = PinsOf(filter, dir);
  return pins.empty() ? nullptr : pins.front();
}

// SetFiltergraph must come first: RenderStream does its adding and connecting through the stored
// graph, and returns E_UNEXPECTED without one. FindInterface only reads existing connections, so
// it works with no graph set.
class CaptureGraphBuilder : public ComObject<ICaptureGraphBuilder2> {
 public:
  HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* pfg) override {
    // The fault check comes before the argument checks, so an injected result is returned even for
    // a null pointer.
    HRESULT injected = CheckFault(FaultPoint::SetFiltergraph);
    if (injected != S_OK) return injected;
    if (!pfg) return E_POINTER;
    if (graph_) return E_UNEXPECTED;  // one graph for the builder's life
    graph_ = ComPtr<IGraphBuilder>(pfg);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder** ppfg) override {
    if (!ppfg) return E_POINTER;
    *ppfg = ComPtr<IGraphBuilder>(graph_).Detach();
    // Before SetFiltergraph the caller gets a null pointer along with E_UNEXPECTED.
    return graph_ ? S_OK : E_UNEXPECTED;
  }

  HRESULT STDMETHODCALLTYPE RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                         IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) override {
    HRESULT injected = CheckFault(FaultPoint::RenderStream);
    if (injected != S_OK) return injected;
    if (!pSource) return E_POINTER;
    if (!graph_) return E_UNEXPECTED;
    // A null category or type matches anything; a non-null one must be exactly capture and video.
    if (pCategory && *pCategory != PIN_CATEGORY_CAPTURE) return E_INVALIDARG;
    if (pType && *pType != MEDIATYPE_Video) return E_INVALIDARG;
    ComPtr<IStandinCaptureDevice> device;
    if (FAILED(pSource->QueryInterface(IID_IStandinCaptureDevice, device.ReceiveVoid()))) return E_NOINTERFACE;

    // The crossbar is joined before the capture pin is connected, so a crossbar failure ends the
    // call with the capture pin untouched.
    HRESULT hr = ConnectCrossbar(device.Get());
    if (FAILED(hr)) return hr;

    ComPtr<IPin> out;
    hr = device->GetCapturePin(out.Receive());
    if (FAILED(hr)) return hr;
    if (!out) return E_FAIL;
    // Builds the chain link by link, with `out` as its loose end. With both filters given, the
    // capture pin feeds the compressor and the compressor's first output feeds the renderer; with
    // a null compressor the capture pin feeds the renderer directly. With both null, only the
    // crossbar step has an effect. Links made before a failure stay connected.
    for (IBaseFilter* next : {pfCompressor, pfRenderer}) {
      if (!next) continue;
      if (!out) return VFW_E_CANNOT_CONNECT;  // the previous filter has no output
      ComPtr<IPin> in = FreeInputPin(next);
      if (!in) return VFW_E_CANNOT_CONNECT;
      hr = graph_->ConnectDirect(out.Get(), in.Get(), nullptr);
      if (FAILED(hr)) return hr;
      // May be null for a renderer, which matters only if another filter follows.
      out = FirstPin(next, PINDIR_OUTPUT);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                          void** ppint) override {
    if (!ppint) return E_POINTER;
    *ppint = nullptr;
    HRESULT injected = S_OK;
    if (riid == IID_IAMCrossbar) injected = CheckFault(FaultPoint::FindInterface_IAMCrossbar);
    if (riid == IID_IAMStreamConfig) injected = CheckFault(FaultPoint::FindInterface_IAMStreamConfig);
    if (injected != S_OK) return injected;
    if (!pf) return E_POINTER;

    // An upstream search leaves out `pf` itself and ignores pType.
    if (pCategory && *pCategory == LOOK_UPSTREAM_ONLY) return FindUpstream(pf, riid, ppint);
    if (pCategory && *pCategory == PIN_CATEGORY_CAPTURE) {
      if (pType && *pType != MEDIATYPE_Video) return E_NOINTERFACE;
      ComPtr<IStandinCaptureDevice> device;
      ComPtr<IPin> pin;
      // For the capture category the capture pin is asked, not the filter, so an interface that
      // only the filter has is not found here.
      if (FAILED(pf->QueryInterface(IID_IStandinCaptureDevice, device.ReceiveVoid())) ||
          FAILED(device->GetCapturePin(pin.Receive())) || !pin) {
        return E_NOINTERFACE;
      }
      return pin->QueryInterface(riid, ppint);
    }
    // For other categories, or none, the filter answers before its pins, and the pins are tried in
    // enumeration order.
    if (SUCCEEDED(pf->QueryInterface(riid, ppint))) return S_OK;
    for (ComPtr<IPin>& pin : PinsOf(pf)) {
      if (SUCCEEDED(pin->QueryInterface(riid, ppint))) return S_OK;
    }
    *ppint = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Brings the device's crossbar into the graph upstream of the capture filter,
  // as rendering a capture stream does on a real system.
  HRESULT ConnectCrossbar(IStandinCaptureDevice* device) {
    ComPtr<IBaseFilter> crossbar;
    ComPtr<IPin> analogInput;
    HRESULT hr = device->GetCrossbar(crossbar.Receive(), analogInput.Receive());
    if (FAILED(hr) || !crossbar || !analogInput) return S_OK;  // no crossbar: nothing to do

    FILTER_INFO info{};
    if (SUCCEEDED(crossbar->QueryFilterInfo(&info)) && info.pGraph) {
      // Compared by COM identity, because info.pGraph is an IFilterGraph pointer and graph_ an
      // IGraphBuilder pointer, which may differ for one object.
      bool ours = SameObject(info.pGraph, graph_.Get());
      // QueryFilterInfo hands out a reference to the graph, which must be released on both paths.
      info.pGraph->Release();
      if (!ours) return VFW_E_NOT_IN_GRAPH;
    } else {
      hr = graph_->AddFilter(crossbar.Get(), L"Crossbar");
      // A duplicate name is a success code, so a second filter called Crossbar still goes on to be
      // connected.
      if (FAILED(hr)) return hr;
    }
    // An existing connection at either end is kept and counts as success.
    if (PeerOf(analogInput.Get())) return S_OK;
    ComPtr<IPin> out = FirstPin(crossbar.Get(), PINDIR_OUTPUT);
    if (!out) return VFW_E_CANNOT_CONNECT;
    if (PeerOf(out.Get())) return S_OK;
    return graph_->ConnectDirect(out.Get(), analogInput.Get(), nullptr);
  }

  // Queries every filter upstream of `start`, nearest first.
  static HRESULT FindUpstream(IBaseFilter* start, REFIID riid, void** ppint) {
    // Breadth-first search: the frontier grows while it is walked by index, and its references
    // keep the filters behind the raw pointers in `seen` alive.
    std::vector<ComPtr<IBaseFilter>> frontier{ComPtr<IBaseFilter>(start)};
    std::vector<IBaseFilter*> seen{start};
    for (size_t i = 0; i < frontier.size(); ++i) {
      for (ComPtr<IPin>& in : PinsOf(frontier[i].Get(), PINDIR_INPUT)) {
        ComPtr<IBaseFilter> upstream = OwnerOf(PeerOf(in.Get()).Get());
        // An unconnected input yields no owner. The `seen` check stops loops and asks a filter
        // that feeds two inputs only once.
        if (!upstream || std::find(seen.begin(), seen.end(), upstream.Get()) != seen.end()) continue;
        if (SUCCEEDED(upstream->QueryInterface(riid, ppint))) return S_OK;
        *ppint = nullptr;
        seen.push_back(upstream.Get());
        frontier.push_back(std::move(upstream));
      }
    }
    return E_FAIL;  // what the system's builder says when nothing upstream has it
  }

  ComPtr<IGraphBuilder> graph_;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder2(REFIID riid, void** ppv) { return CreateCom<CaptureGraphBuilder>(riid, ppv); }

}  // namespace standin
