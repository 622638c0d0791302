/*
 * Answers IAMStreamConfig from the device's capability list and the pin's one current format, and
 * turns the filter's state changes into the pin's streaming calls. SetFormat has the concrete
 * pin's ApplyFormat set format_, which then serves GetFormat, GetMediaType and CheckMediaType
 * alike, so what a caller reads back is also what a connection is offered. A pause from stopped
 * starts the stream, a run sets it running, and a stop ends it.
 */
#include "platform/video_sources/capture_device.h"

#include <cstring>

#include "platform/emulation/com/com_runtime.h"
#include "platform/video_sources/virtual_card/picture.h"
#include "platform/emulation/fault_points.h"
#include "platform/testing/scenario.h"

namespace standin {

// The pin offers exactly its current format.
bool StreamConfigPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  if (format_.IsEmpty()) return false;
  const AM_MEDIA_TYPE& current = format_.Get();
  if (mt.majortype != current.majortype || mt.subtype != current.subtype || mt.formattype != current.formattype) {
    return false;
  }
  // Beyond the type GUIDs these four fields decide, so a type that differs in its frame rate alone
  // is still accepted.
  FrameFormat a = FrameFormatOf(mt), b = FrameFormatOf(current);
  return a.width == b.width && a.height == b.height && a.bits == b.bits && a.fourcc == b.fourcc;
}

bool StreamConfigPin::GetMediaType(int index, MediaType* mt) {
  if (index != 0 || format_.IsEmpty()) return false;
  *mt = format_;
  return true;
}

HRESULT StreamConfigPin::SetFormat(AM_MEDIA_TYPE* pmt) {
  NoteApartmentUse();
  HRESULT hr = CheckFault(FaultPoint::StreamConfig_SetFormat);
  if (FAILED(hr)) return hr;
  // Refused while connected even when nothing is streaming, so format_ keeps matching what the
  // other pin agreed to.
  if (IsConnected()) return VFW_E_NOT_STOPPED;
  return ApplyFormat(pmt);
}

HRESULT StreamConfigPin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  NoteApartmentUse();
  if (!ppmt) return E_POINTER;
  *ppmt = nullptr;
  if (format_.IsEmpty()) return VFW_E_NOT_CONNECTED;
  *ppmt = format_.CreateCopy();
  return *ppmt ? S_OK : E_OUTOFMEMORY;
}

HRESULT StreamConfigPin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  NoteApartmentUse();
  HRESULT hr = CheckFault(FaultPoint::GetNumberOfCapabilities);
  if (FAILED(hr)) return hr;
  if (!piCount || !piSize) return E_POINTER;
  *piCount = static_cast<int>(device_.caps.size());
  *piSize = CapsSize();
  return S_OK;
}

HRESULT StreamConfigPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  NoteApartmentUse();
  HRESULT hr = CheckFault(FaultPoint::GetStreamCaps);
  // Cleared ahead of the fault and argument checks, so an early return leaves the caller no stale
  // pointer to free.
  if (ppmt) *ppmt = nullptr;
  if (FAILED(hr)) return hr;
  if (!ppmt || !pSCC) return E_POINTER;
  if (iIndex < 0) return E_INVALIDARG;
  // Past the last capability: no type, and a success code, as drivers answer.
  if (static_cast<size_t>(iIndex) >= device_.caps.size()) return S_FALSE;
  const CapabilityDescription& cap = device_.caps[static_cast<size_t>(iIndex)];
  if (cap.kind == ORVEL_CAP_FAILS) return E_FAIL;
  // Copied before pSCC is written: when memory runs out, neither output has been filled.
  AM_MEDIA_TYPE* type = CapabilityType(static_cast<size_t>(iIndex)).CreateCopy();
  if (!type) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS caps;
  FillStreamConfigCaps(cap, &caps);
  // A caller sized its buffer from the structure size we report.
  int reported = CapsSize();
  // A reported size of 64 copies the first 64 bytes; zero, a negative size or one beyond the
  // structure copies all of it.
  size_t size = reported > 0 && static_cast<size_t>(reported) < sizeof caps ? static_cast<size_t>(reported)
                                                                            : sizeof caps;
  std::memcpy(pSCC, &caps, size);
  *ppmt = type;
  return S_OK;
}

HRESULT CaptureDeviceFilter::GetCapturePin(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = &Capture();
  (*pin)->AddRef();
  return S_OK;
}

HRESULT CaptureDeviceFilter::GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) {
  if (!crossbarFilter || !analogInput) return E_POINTER;
  *crossbarFilter = nullptr;
  *analogInput = nullptr;
  return S_FALSE;
}

HRESULT CaptureDeviceFilter::OnPause(FILTER_STATE from) {
  StreamConfigPin& capture = Capture();
  // From stopped, a failed start becomes the result of the pause; from any other state the pin is
  // told to pause and S_OK follows, as that hook returns nothing.
  if (from == State_Stopped) {
    // An unconnected device has nowhere to send samples: no thread at all.
    if (capture.IsConnected()) return capture.StartStreaming();
  } else {
    capture.PauseStreaming();
  }
  return S_OK;
}

HRESULT CaptureDeviceFilter::OnRun(FILTER_STATE) {
  if (Capture().IsConnected()) Capture().RunStreaming();
  return S_OK;
}

void CaptureDeviceFilter::OnStop() { Capture().StopStreaming(); }

}  // namespace standin
