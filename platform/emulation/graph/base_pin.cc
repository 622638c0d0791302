/*
 * Negotiates connections between pins and passes samples across them. The output pin's Connect
 * chooses a type and TryConnect offers it to the receiver, whose ReceiveConnection records its
 * side first; the output pin then obtains IMemInputPin and records its own. From then on Deliver
 * calls the receiver's Receive directly, which leads to OnReceive. Connecting and disconnecting
 * require the pin's own filter to be stopped. Each pin keeps its own record of the connection, so
 * both sides have to be disconnected.
 */
#include "platform/emulation/graph/base_pin.h"

#include <utility>

#include "platform/emulation/com/com_object.h"

namespace standin {
namespace {

// Walks a pin's preferred types; holds the pin (and so its filter) alive.
class MediaTypeEnumerator : public ComObject<IEnumMediaTypes> {
 public:
  MediaTypeEnumerator(BasePin* pin, int position) : pin_(pin), position_(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override {
    if (!ppMediaTypes || (cMediaTypes != 1 && !pcFetched)) return E_POINTER;
    ULONG fetched = 0;
    MediaType mt;
    while (fetched < cMediaTypes && pin_->GetMediaType(position_, &mt)) {
      AM_MEDIA_TYPE* copy = mt.CreateCopy();
      // Breaks before the position advances, so a type that could not be copied is offered again
      // by the next call. The caller owns the copies already made.
      if (!copy) break;
      ++position_;
      ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG cMediaTypes) override {
    MediaType mt;
    for (ULONG i = 0; i < cMediaTypes; ++i) {
      // The number of types is unknown here, so skipping probes one at a time and stays at the end
      // once GetMediaType refuses.
      if (!pin_->GetMediaType(position_, &mt)) return S_FALSE;
      ++position_;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = MakeCom<MediaTypeEnumerator>(pin_.Get(), position_).Detach();
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ComPtr<BasePin> pin_;
  int position_;
};

// A GUID_NULL field leaves that part of the type open, which makes Connect search the pin's own
// types.
bool IsCompleteType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype != GUID_NULL && mt.subtype != GUID_NULL && mt.formattype != GUID_NULL;
}

}  // namespace

BasePin::BasePin(BaseFilter& filter, std::wstring name, PIN_DIRECTION direction)
    : filter_(filter), name_(std::move(name)), direction_(direction) {}

BasePin::~BasePin() = default;

HRESULT BasePin::CompleteConnection(IPin* peer, const AM_MEDIA_TYPE& mt) {
  // Both fields are set before OnConnect so that the hook can use Peer and ConnectedType. The
  // reference on the peer keeps its filter alive until Disconnect.
  connected_ = ComPtr<IPin>(peer);
  connectionType_ = MediaType(mt);
  HRESULT hr = OnConnect(peer);
  if (FAILED(hr)) {
    connected_.Reset();
    connectionType_.Clear();
  }
  return hr;
}

HRESULT BasePin::Disconnect() {
  if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  // The hook runs while the peer and type are still recorded. The peer's own record is untouched;
  // whoever breaks a connection calls Disconnect on both pins.
  OnDisconnect();
  connectionType_.Clear();
  // Last: dropping the peer may drop the last reference to a filter that holds us.
  connected_.Reset();
  return S_OK;
}

HRESULT BasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  *pPin = connected_.Get();
  if (!*pPin) return VFW_E_NOT_CONNECTED;
  (*pPin)->AddRef();
  return S_OK;
}

HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  if (!connected_) {
    // Cleared so that the caller finds no stale format pointer in it after the failure.
    std::memset(pmt, 0, sizeof *pmt);
    return VFW_E_NOT_CONNECTED;
  }
  return connectionType_.CopyTo(pmt);
}

HRESULT BasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = &filter_;
  // The reference belongs to the caller, who must release pFilter.
  filter_.AddRef();
  pInfo->dir = direction_;
  CopyName(pInfo->achName, name_);
  return S_OK;
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = direction_;
  return S_OK;
}

HRESULT BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  // A refusal is S_FALSE, which SUCCEEDED counts as success, so callers must compare with S_OK.
  return CheckMediaType(*pmt) ? S_OK : S_FALSE;
}

HRESULT BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = MakeCom<MediaTypeEnumerator>(this, 0).Detach();
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// ---- Input pin ---------------------------------------------------------------

HRESULT BaseInputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  // Connections are made from the output side.
  return E_UNEXPECTED;
}

// Checks run before anything is recorded, so a refusal leaves the pin unconnected and free for
// another offer.
HRESULT BaseInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION direction;
  if (FAILED(pConnector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  if (!CheckMediaType(*pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
  return CompleteConnection(pConnector, *pmt);
}

HRESULT BaseInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  return OnReceive(pSample);
}

// ---- Output pin --------------------------------------------------------------

HRESULT BaseOutputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) { return E_UNEXPECTED; }

// The receiver goes first because it may still refuse, and then there is nothing to undo here. A
// later failure has to roll back its side as well.
HRESULT BaseOutputPin::TryConnect(IPin* receiver, const AM_MEDIA_TYPE& mt) {
  HRESULT hr = receiver->ReceiveConnection(this, &mt);
  if (FAILED(hr)) return hr;
  ComPtr<IMemInputPin> memInput;
  hr = receiver->QueryInterface(IID_IMemInputPin, memInput.ReceiveVoid());
  if (SUCCEEDED(hr)) {
    // Set before CompleteConnection, so Deliver already has a receiver while OnConnect runs.
    memInput_ = memInput;
    hr = CompleteConnection(receiver, mt);
    if (FAILED(hr)) memInput_.Reset();
  }
  // Without this the receiver would stay connected and answer the next offer with
  // VFW_E_ALREADY_CONNECTED.
  if (FAILED(hr)) receiver->Disconnect();
  return hr;
}

HRESULT BaseOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (filter_.State() != State_Stopped) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION direction;
  if (FAILED(pReceivePin->QueryDirection(&direction)) || direction != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }

  // A complete type is tried exactly once, with no fallback to the pin's own types.
  if (pmt && IsCompleteType(*pmt)) {
    if (!CheckMediaType(*pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = TryConnect(pReceivePin, *pmt);
    return SUCCEEDED(hr) ? S_OK : hr;
  }
  // The receiver's own answer says more than "no types" when it had only one
  // type to refuse (already connected, wrong type).
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  MediaType offer;
  // A null pmt lets all of the pin's types through; a partial one filters them. If the receiver
  // refuses type 0 with VFW_E_TYPE_NOT_ACCEPTED and type 1 fails CheckMediaType here, the result
  // is still the receiver's error. A pin that keeps the default GetMediaType offers nothing and
  // ends with VFW_E_NO_ACCEPTABLE_TYPES.
  for (int i = 0; GetMediaType(i, &offer); ++i) {
    if (pmt && !MatchesPartialType(*pmt, offer.Get())) continue;
    if (!CheckMediaType(offer.Get())) continue;
    HRESULT hr = TryConnect(pReceivePin, offer.Get());
    if (SUCCEEDED(hr)) return S_OK;
    result = hr;
  }
  return result;
}

// An override in a derived pin must call this one, or Deliver would go on reaching the old
// receiver.
void BaseOutputPin::OnDisconnect() { memInput_.Reset(); }

HRESULT BaseOutputPin::Deliver(IMediaSample* sample) const {
  IMemInputPin* receiver = memInput_.Get();
  if (!receiver) return VFW_E_NOT_CONNECTED;
  // Runs the receiver's work on the calling thread and returns its result unchanged.
  return receiver->Receive(sample);
}

}  // namespace standin
