// Pins of the stand-in filters. A pin is part of its filter: it lives exactly as
// long as the filter and forwards AddRef and Release to it. The connection state
// changes only while the filter is stopped, so the streaming thread (started
// after the connection, joined before any change) reads it without a lock.
#pragma once

#include <string>

#include "platform/com_ptr.h"
#include "platform/emulation/graph/base_filter.h"
#include "platform/emulation/graph/media_type.h"

namespace standin {

// A pin with more interfaces derives from WithInterfaces<BasePin, ...>.
class BasePin : public ComInterfaces<IPin>, public LiveObject {
 public:
  BasePin(BaseFilter& filter, std::wstring name, PIN_DIRECTION direction);
  virtual ~BasePin();

  ULONG STDMETHODCALLTYPE AddRef() override { return filter_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return filter_.Release(); }

  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pPin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pPinDir) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

  const std::wstring& Name() const { return name_; }
  BaseFilter& Filter() const { return filter_; }
  bool IsConnected() const { return static_cast<bool>(connected_); }
  IPin* Peer() const { return connected_.Get(); }
  // The connection's type; empty while unconnected.
  const MediaType& ConnectedType() const { return connectionType_; }

  // Hooks. Whether the pin accepts `mt` for a connection.
  virtual bool CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
  // The pin's preferred types, by index; false past the last.
  virtual bool GetMediaType(int index, MediaType* mt) { return false; }

 protected:
  // After the type is agreed; a failure undoes the connection.
  virtual HRESULT OnConnect(IPin* peer) { return S_OK; }
  virtual void OnDisconnect() {}

  // Records a connection (both directions) and runs OnConnect.
  HRESULT CompleteConnection(IPin* peer, const AM_MEDIA_TYPE& mt);

  BaseFilter& filter_;

 private:
  std::wstring name_;
  PIN_DIRECTION direction_;
  ComPtr<IPin> connected_;
  MediaType connectionType_;
};

// Receives samples through IMemInputPin::Receive on the upstream filter's
// streaming thread.
class BaseInputPin : public WithInterfaces<BasePin, IMemInputPin> {
 public:
  BaseInputPin(BaseFilter& filter, std::wstring name) : WithInterfaces(filter, std::move(name), PINDIR_INPUT) {}

  HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override;

 protected:
  // The sample on the streaming thread.
  virtual HRESULT OnReceive(IMediaSample* sample) { return S_OK; }
};

// Connects by offering its types to the receiving pin and delivers samples to
// the receiver's IMemInputPin.
class BaseOutputPin : public BasePin {
 public:
  BaseOutputPin(BaseFilter& filter, std::wstring name) : BasePin(filter, std::move(name), PINDIR_OUTPUT) {}

  HRESULT STDMETHODCALLTYPE Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;

  // Passes a sample downstream; VFW_E_NOT_CONNECTED when there is no receiver.
  HRESULT Deliver(IMediaSample* sample) const;

 protected:
  void OnDisconnect() override;

 private:
  HRESULT TryConnect(IPin* receiver, const AM_MEDIA_TYPE& mt);
  ComPtr<IMemInputPin> memInput_;
};

}  // namespace standin
