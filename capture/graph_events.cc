// Reading the graph's event queue: how trouble in the source (no memory for a
// frame, a streaming error, a lost device) reaches a waiting script.
#include <new>
#include <string>

#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"

namespace {

// The events after which no frame will come, by name; null for the others.
const char* FatalEventName(long code, LONG_PTR param2) {
  switch (code) {
    case EC_ERRORABORT:
      return "EC_ERRORABORT";
    case EC_ERRORABORTEX:
      return "EC_ERRORABORTEX";
    case EC_USERABORT:
      return "EC_USERABORT";
    case EC_DEVICE_LOST:
      // param2 1: the device came back, which ends nothing.
      return param2 == 0 ? "EC_DEVICE_LOST" : nullptr;
    default:
      return nullptr;
  }
}

// Reads every queued event, hands each to `each`, then frees its parameters.
template <class Each>
void DrainEvents(IMediaEvent* events, Each&& each) {
  long code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
    each(code, param1, param2);
    events->FreeEventParams(code, param1, param2);
  }
}

}  // namespace

void DShowVideoCapture::RaiseGraphEvents() {
  if (!mediaEvent) return;
  // Every queued event is read and freed; the first fatal one decides.
  const char* fatal = nullptr;
  long fatalCode = 0;
  HRESULT fatalResult = S_OK;
  DrainEvents(mediaEvent.Get(), [&](long code, LONG_PTR param1, LONG_PTR param2) {
    const char* name = FatalEventName(code, param2);
    if (name && !fatal) {
      fatal = name;
      fatalCode = code;
      fatalResult = code == EC_DEVICE_LOST ? S_OK : static_cast<HRESULT>(param1);
    }
  });
  if (!fatal) return;

  // The graph has stopped its flow: stop it for good, as StopCapture does.
  mediaControl->Stop();
  capturing = false;
  ForgetFrames();
  if (fatalResult == E_OUTOFMEMORY) throw std::bad_alloc();
  if (fatalCode == EC_DEVICE_LOST) {
    lostWhileCapturing = true;
    throw Exception("DShowVideoCapture::WaitForNextFrame - The capture device was lost");
  }
  if (fatalResult == VFW_E_INVALIDMEDIATYPE) {
    throw Exception("DShowVideoCapture::WaitForNextFrame - The device's frames do not fit the chosen format");
  }
  Fail("DShowVideoCapture::WaitForNextFrame - The graph stopped with an error: %s (0x%08lX)", fatal,
       static_cast<unsigned long>(static_cast<uint32_t>(fatalResult)));
}

void DShowVideoCapture::DiscardGraphEvents() {
  if (mediaEvent) DrainEvents(mediaEvent.Get(), [](long, LONG_PTR, LONG_PTR) {});
}
