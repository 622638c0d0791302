/*
 * Walks a graph by asking filters for pins, pins for their peers and peers for their owners. The
 * helpers keep no state and turn failed calls into null or empty results, so they can be chained
 * without checks in between. Returned pointers own their references. DownstreamFirst builds on
 * these steps to find the order for state changes.
 */
#include "platform/emulation/graph/graph_walk.h"

namespace standin {

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<ComPtr<IPin>> pins;
  ComPtr<IEnumPins> e;
  // A filter that cannot enumerate its pins looks the same as one that has none.
  if (!filter || FAILED(filter->EnumPins(e.Receive())) || !e) return pins;
  IPin* pin = nullptr;
  while (e->Next(1, &pin, nullptr) == S_OK) pins.push_back(ComPtr<IPin>::Attach(pin));
  return pins;
}

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION dir) {
  std::vector<ComPtr<IPin>> matching;
  for (ComPtr<IPin>& pin : PinsOf(filter)) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) matching.push_back(std::move(pin));
  }
  return matching;
}

ComPtr<IPin> PeerOf(IPin* pin) {
  ComPtr<IPin> peer;
  // An unconnected pin reports an error here, which becomes a null peer.
  if (pin && FAILED(pin->ConnectedTo(peer.Receive()))) peer.Reset();
  return peer;
}

ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return nullptr;
  // QueryPinInfo already added a reference to the filter; Attach takes it over without adding
  // another.
  return ComPtr<IBaseFilter>::Attach(info.pFilter);
}

bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  // COM guarantees one IUnknown pointer per object, while other interface pointers to it may
  // differ.
  ComPtr<IUnknown> ua, ub;
  if (FAILED(a->QueryInterface(IID_IUnknown, ua.ReceiveVoid())) ||
      FAILED(b->QueryInterface(IID_IUnknown, ub.ReceiveVoid()))) {
    return false;
  }
  return ua.Get() == ub.Get();
}

void DisconnectPins(IBaseFilter* filter) {
  for (ComPtr<IPin>& pin : PinsOf(filter)) {
    // The peer is fetched before either end is disconnected, as it could not be found afterwards.
    ComPtr<IPin> peer = PeerOf(pin.Get());
    if (!peer) continue;
    peer->Disconnect();
    pin->Disconnect();
  }
}

std::vector<ComPtr<IBaseFilter>> DownstreamFirst(const std::vector<ComPtr<IBaseFilter>>& filters) {
  // downstream[i]: indexes of the filters that filter i's output pins feed.
  std::vector<std::vector<size_t>> downstream(filters.size());
  for (size_t i = 0; i < filters.size(); ++i) {
    for (ComPtr<IPin>& out : PinsOf(filters[i].Get(), PINDIR_OUTPUT)) {
      ComPtr<IBaseFilter> next = OwnerOf(PeerOf(out.Get()).Get());
      for (size_t j = 0; next && j < filters.size(); ++j) {
        // Filters outside the list and links from a filter to itself are ignored.
        if (j != i && filters[j].Get() == next.Get()) downstream[i].push_back(j);
      }
    }
  }
  std::vector<ComPtr<IBaseFilter>> ordered;
  std::vector<bool> placed(filters.size(), false);
  // Each pass places the filters whose downstream neighbours are all placed. For source,
  // transform, renderer at 0, 1, 2, the passes place 2, then 1, then 0.
  while (ordered.size() < filters.size()) {
    bool progress = false;
    for (size_t i = 0; i < filters.size(); ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (size_t j : downstream[i]) ready = ready && placed[j];
      if (!ready) continue;
      placed[i] = true;
      ordered.push_back(filters[i]);
      progress = true;
    }
    if (!progress) {
      // A cycle cannot be ordered; take the rest as they come.
      for (size_t i = 0; i < filters.size(); ++i) {
        if (!placed[i]) ordered.push_back(filters[i]);
      }
      break;
    }
  }
  return ordered;
}

}  // namespace standin
