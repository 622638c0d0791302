/*
 * Presents one camera to a DirectShow graph and turns the graph's state changes into calls on the
 * camera's stream. The pin offers a single media type, taken from the device's capability list,
 * and SetFormat switches it to another entry until the pin is connected. The chosen index and the
 * type built from it change together, because the index also selects the mode that streaming
 * starts with. The filter starts the stream on leaving the stopped state, lets frames through on
 * run and holds them back on pause.
 */
#include "platform/standin/cameras/camera_filter.h"

#include <cstdlib>

#include "platform/standin/faults.h"
#include "platform/standin/virtual_card.h"

namespace standin {
namespace {

// DirectShow's subtype for a FourCC: the FourCC, then a fixed tail.
GUID FourccSubtype(uint32_t fourcc) {
  // YUY2, 0x32595559 as a number, becomes 32595559-0000-0010-8000-00AA00389B71.
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

REFERENCE_TIME TimePerFrameOf(const AM_MEDIA_TYPE& mt) {
  // Zero stands for "no rate named"; SetFormat calls this before it has checked the type, so the
  // block's format and size are tested here too.
  if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) return 0;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
}

// Whether `mt` asks for the mode of `cap`. Either row order names a mode: the
// bytes come as the camera gives them, and the connection says which order.
bool AsksForMode(const AM_MEDIA_TYPE& mt, const CapabilityDescription& cap) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo ||
      mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) {
    return false;
  }
  const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  // A request with height 480 matches a capability of -480. The bit count is what separates RGB24
  // from RGB32, whose compression value is the same.
  return bmi.biBitCount == cap.bits && bmi.biCompression == cap.fourcc && bmi.biWidth == cap.width &&
         std::llabs(bmi.biHeight) == std::llabs(cap.height);
}

}  // namespace

CameraPin::CameraPin(CameraFilter& filter, const DeviceDescription& device)
    : BaseOutputPin(filter, L"Capture"), device_(device), stream_(*device.camera, *this, filter) {
  if (!device_.caps.empty()) format_ = ModeMediaType(0);
}

MediaType CameraPin::ModeMediaType(size_t index) const {
  MediaType type = CapabilityMediaType(device_.caps[index]);
  // CheckMediaType compares subtypes, so a type left without one is completed here from the
  // capability's FourCC.
  if (!type.IsEmpty() && type.Get().subtype == GUID_NULL) {
    type.Edit().subtype = FourccSubtype(device_.caps[index].fourcc);
  }
  return type;
}

HRESULT CameraPin::QueryExtraInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMStreamConfig) return Hand(static_cast<IAMStreamConfig*>(this), ppv);
  return E_NOINTERFACE;
}

// Exactly the chosen mode.
bool CameraPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  if (format_.IsEmpty()) return false;
  const AM_MEDIA_TYPE& current = format_.Get();
  if (mt.majortype != current.majortype || mt.subtype != current.subtype || mt.formattype != current.formattype) {
    return false;
  }
  // The frame rate is not compared, so a type that differs from the current one only in its rate
  // is accepted.
  FrameFormat a = FrameFormatOf(mt), b = FrameFormatOf(current);
  return a.width == b.width && a.height == b.height && a.bits == b.bits && a.fourcc == b.fourcc;
}

bool CameraPin::GetMediaType(int index, MediaType* mt) {
  if (index != 0 || format_.IsEmpty()) return false;
  *mt = format_;
  return true;
}

void CameraPin::OnDisconnect() {
  BaseOutputPin::OnDisconnect();
  // The pool belongs to the streaming thread while that exists, so the stream must have been
  // stopped before the disconnect.
  stream_.ReleaseMemory();
}

// A camera delivers its modes and nothing between them: the request picks the
// listed mode of its size and layout whose frame rate is nearest (the first one
// when it names none).
HRESULT CameraPin::SetFormat(AM_MEDIA_TYPE* pmt) {
  HRESULT hr = CheckFault(FaultPoint::StreamConfig_SetFormat);
  if (FAILED(hr)) return hr;
  if (IsConnected()) return VFW_E_NOT_STOPPED;
  if (device_.caps.empty()) return VFW_E_INVALIDMEDIATYPE;
  if (!pmt) {
    mode_ = 0;
    format_ = ModeMediaType(0);
    return S_OK;
  }
  const REFERENCE_TIME wanted = TimePerFrameOf(*pmt);
  // An index equal to the list's size means that no mode has matched yet.
  size_t best = device_.caps.size();
  REFERENCE_TIME bestDistance = 0;
  for (size_t i = 0; i < device_.caps.size(); ++i) {
    if (!AsksForMode(*pmt, device_.caps[i])) continue;
    // With 333333 and 666667 listed, a request for 400000 gives distances of 66667 and 266667 and
    // takes the first. Without a rate each distance is 0, and the strict comparison below keeps
    // the first match.
    REFERENCE_TIME distance = wanted > 0 ? std::llabs(device_.caps[i].avgTimePerFrame - wanted) : 0;
    if (best == device_.caps.size() || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (best == device_.caps.size()) return VFW_E_INVALIDMEDIATYPE;
  mode_ = best;
  // The type is rebuilt from the listed mode, not copied from the request, so row order and rate
  // are the camera's own.
  format_ = ModeMediaType(best);
  return S_OK;
}

HRESULT CameraPin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (!ppmt) return E_POINTER;
  *ppmt = nullptr;
  if (format_.IsEmpty()) return VFW_E_NOT_CONNECTED;
  *ppmt = format_.CreateCopy();
  return *ppmt ? S_OK : E_OUTOFMEMORY;
}

HRESULT CameraPin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  HRESULT hr = CheckFault(FaultPoint::GetNumberOfCapabilities);
  if (FAILED(hr)) return hr;
  if (!piCount || !piSize) return E_POINTER;
  *piCount = static_cast<int>(device_.caps.size());
  *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CameraPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  HRESULT hr = CheckFault(FaultPoint::GetStreamCaps);
  // Cleared ahead of the fault check, so a failing call leaves no stale pointer with the caller.
  if (ppmt) *ppmt = nullptr;
  if (FAILED(hr)) return hr;
  if (!ppmt || !pSCC) return E_POINTER;
  if (iIndex < 0) return E_INVALIDARG;
  // Past the last mode: no type, and a success code, as drivers answer.
  if (static_cast<size_t>(iIndex) >= device_.caps.size()) return S_FALSE;
  // Copied before pSCC is written: when memory runs out, the caller's buffer is still untouched.
  AM_MEDIA_TYPE* type = ModeMediaType(static_cast<size_t>(iIndex)).CreateCopy();
  if (!type) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS caps;
  FillStreamConfigCaps(device_.caps[static_cast<size_t>(iIndex)], &caps);
  std::memcpy(pSCC, &caps, sizeof caps);
  *ppmt = type;
  return S_OK;
}

CameraFilter::CameraFilter(const DeviceDescription& device)
    : BaseFilter(GUID_NULL), device_(device), capture_(new CameraPin(*this, device_)) {}

// The streaming thread uses the pin and the filter by reference, so it has to end before either is
// torn down.
CameraFilter::~CameraFilter() { capture_->StopStreaming(); }

HRESULT CameraFilter::QueryExtraInterface(REFIID riid, void** ppv) {
  if (riid == IID_IStandinCaptureDevice) return Hand(static_cast<IStandinCaptureDevice*>(this), ppv);
  return E_NOINTERFACE;
}

HRESULT CameraFilter::GetCapturePin(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = capture_.get();
  (*pin)->AddRef();
  return S_OK;
}

HRESULT CameraFilter::GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) {
  if (!crossbarFilter || !analogInput) return E_POINTER;
  *crossbarFilter = nullptr;
  *analogInput = nullptr;
  // A success code with both pointers null: callers must test the pointers, not just the result.
  return S_FALSE;
}

HRESULT CameraFilter::OnPause(FILTER_STATE from) {
  // Only the step up from stopped starts the camera. Coming down from running, the pipeline keeps
  // going and its frames are dropped. An unconnected pin starts nothing, yet the state change
  // succeeds.
  if (from == State_Stopped) {
    if (capture_->IsConnected()) capture_->StartStreaming();
  } else {
    capture_->PauseStreaming();
  }
  return S_OK;
}

HRESULT CameraFilter::OnRun(FILTER_STATE) {
  if (capture_->IsConnected()) capture_->RunStreaming();
  return S_OK;
}

void CameraFilter::OnStop() { capture_->StopStreaming(); }

HRESULT CreateCameraCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The pin's constructor dereferences the camera, so a device without one has to be turned away
  // first.
  if (!device.camera) return E_INVALIDARG;
  // Attach takes over the reference the new filter is born with. If the interface is refused,
  // dropping it destroys the filter; otherwise the caller's reference keeps it alive.
  ComPtr<CameraFilter> filter = ComPtr<CameraFilter>::Attach(new CameraFilter(device));
  return filter->QueryInterface(riid, ppv);
}

}  // namespace standin
