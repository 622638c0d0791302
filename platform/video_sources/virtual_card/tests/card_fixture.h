// A virtual capture card wired by hand: crossbar -> capture filter -> sample
// grabber (with a recording callback) -> null renderer.
#pragma once

#include "platform/video_sources/registry.h"
#include "platform/emulation/graph/tests/filters_fixture.h"
#include "platform/testing/scenario.h"

namespace filters_test {

class CardTest : public FiltersTest {
 protected:
  CardTest() : device(standin::VirtualCaptureCard("Test Card")) {
    // Fast enough to keep the tests short; pacing has a test of its own.
    device.frameRate = 0;
  }
  ~CardTest() override { Close(); }

  // Creates the filters for `device` as it stands now.
  void Open() {
    ASSERT_EQ(standin::CreateVirtualCaptureFilter(device, IID_IBaseFilter, capture.ReceiveVoid()), S_OK);
    OpenAround();
  }

  // The other filters and the interfaces, around the capture filter in
  // `capture`; `crossbarResult` gets what GetCrossbar answered.
  void OpenAround(HRESULT* crossbarResult = nullptr) {
    ASSERT_EQ(capture->QueryInterface(standin::IID_IStandinCaptureDevice, card.ReceiveVoid()), S_OK);
    ASSERT_EQ(card->GetCapturePin(capturePin.Receive()), S_OK);
    ASSERT_EQ(capturePin->QueryInterface(IID_IAMStreamConfig, config.ReceiveVoid()), S_OK);
    HRESULT hr = card->GetCrossbar(crossbarFilter.Receive(), analogIn.Receive());
    if (crossbarResult) *crossbarResult = hr;
    if (crossbarFilter) {
      ASSERT_EQ(crossbarFilter->QueryInterface(IID_IAMCrossbar, crossbar.ReceiveVoid()), S_OK);
    }
    grabberFilter = MakeGrabber();
    grabber = GrabberOf(grabberFilter.Get());
    AM_MEDIA_TYPE video{};
    video.majortype = MEDIATYPE_Video;
    video.formattype = FORMAT_VideoInfo;
    ASSERT_EQ(grabber->SetMediaType(&video), S_OK);
    ASSERT_EQ(grabber->SetCallback(callback.Get(), 1), S_OK);
    renderer = MakeNullRenderer();
  }

  HRESULT Connect() {
    if (crossbarFilter) {
      HRESULT hr = PinAt(crossbarFilter.Get(), 0)->Connect(analogIn.Get(), nullptr);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = capturePin->Connect(PinAt(grabberFilter.Get(), 0).Get(), nullptr);
    if (FAILED(hr)) return hr;
    return PinAt(grabberFilter.Get(), 1)->Connect(PinAt(renderer.Get(), 0).Get(), nullptr);
  }

  void OpenAndConnect() {
    Open();
    ASSERT_EQ(Connect(), S_OK);
  }

  // Downstream first, as the graph does.
  void Run() {
    ASSERT_EQ(renderer->Run(0), S_OK);
    ASSERT_EQ(grabberFilter->Run(0), S_OK);
    if (crossbarFilter) {
      ASSERT_EQ(crossbarFilter->Run(0), S_OK);
    }
    ASSERT_EQ(capture->Run(0), S_OK);
  }

  // The source first: its Stop joins the streaming thread.
  void Stop() {
    for (IBaseFilter* f : {capture.Get(), crossbarFilter.Get(), grabberFilter.Get(), renderer.Get()}) {
      if (f) f->Stop();
    }
  }

  void Disconnect() {
    Stop();
    DisconnectAll({capture.Get(), crossbarFilter.Get(), grabberFilter.Get(), renderer.Get()});
  }

  void Close() {
    Disconnect();
    if (grabber) grabber->SetCallback(nullptr, 1);
  }

  int64_t FramesDelivered() const { return device.observations->framesDelivered.load(); }

  standin::DeviceDescription device;
  ComPtr<RecordingCallback> callback = RecordingCallback::Create();
  ComPtr<IBaseFilter> capture;
  ComPtr<standin::IStandinCaptureDevice> card;
  ComPtr<IPin> capturePin;
  ComPtr<IAMStreamConfig> config;
  ComPtr<IBaseFilter> crossbarFilter;
  ComPtr<IPin> analogIn;
  ComPtr<IAMCrossbar> crossbar;
  ComPtr<IBaseFilter> grabberFilter;
  ComPtr<ISampleGrabber> grabber;
  ComPtr<IBaseFilter> renderer;
};

// The connected format's VIDEOINFOHEADER, through the grabber.
inline VIDEOINFOHEADER ConnectedVideoInfo(ISampleGrabber* grabber) {
  AM_MEDIA_TYPE mt;
  VIDEOINFOHEADER vih{};
  if (SUCCEEDED(grabber->GetConnectedMediaType(&mt))) {
    if (mt.pbFormat && mt.cbFormat >= sizeof vih) vih = *reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
    standin::FreeMediaType(mt);
  }
  return vih;
}

}  // namespace filters_test
