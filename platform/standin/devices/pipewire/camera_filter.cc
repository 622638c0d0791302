/*
 * Offers a camera's listed modes as an output pin and wraps that pin, together with the node's
 * controls, in a COM capture filter. The pin keeps `mode_` and `format_` in step: `mode_` indexes
 * both the caps and the device's parallel mode list, so streaming starts on the mode whose media
 * type was applied last. Creation probes the node's controls once and splits them between two
 * backends before the caller's interface is looked up.
 */
#include "platform/standin/devices/pipewire/camera_filter.h"

#include <cstdlib>

namespace standin {
namespace {

// DirectShow's subtype for a FourCC: the FourCC, then a fixed tail.
GUID FourccSubtype(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Zero means that the type names no frame rate. The size and pointer checks come before the cast,
// so a short or missing format block is never read.
REFERENCE_TIME TimePerFrameOf(const AM_MEDIA_TYPE& mt) {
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
  // The sign of the height is ignored on both sides: a cap of height -480 matches a request for
  // 480 or -480.
  return bmi.biBitCount == cap.bits && bmi.biCompression == cap.fourcc && bmi.biWidth == cap.width &&
         std::llabs(bmi.biHeight) == std::llabs(cap.height);
}

}  // namespace

CameraPin::CameraPin(CameraFilter& filter, const DeviceDescription& device)
    : StreamConfigPin(filter, device), stream_(*device.camera, *this, filter) {
  if (!device_.caps.empty()) format_ = CapabilityType(0);
}

MediaType CameraPin::CapabilityType(size_t index) const {
  MediaType type = CapabilityMediaType(device_.caps[index]);
  // Only a subtype left null is filled in; one that CapabilityMediaType chose stays as it is.
  if (!type.IsEmpty() && type.Get().subtype == GUID_NULL) {
    type.Edit().subtype = FourccSubtype(device_.caps[index].fourcc);
  }
  return type;
}

void CameraPin::OnDisconnect() {
  BaseOutputPin::OnDisconnect();
  stream_.ReleaseMemory();
}

// A camera delivers its modes and nothing between them: the request picks the
// listed mode of its size and layout whose frame rate is nearest (the first one
// when it names none).
HRESULT CameraPin::ApplyFormat(const AM_MEDIA_TYPE* pmt) {
  if (device_.caps.empty()) return VFW_E_INVALIDMEDIATYPE;
  if (!pmt) {
    mode_ = 0;
    format_ = CapabilityType(0);
    return S_OK;
  }
  const REFERENCE_TIME wanted = TimePerFrameOf(*pmt);
  // The list's size stands for "none found yet". The strict comparison below lets the earlier mode
  // win a tie. With caps of 333333 and 166667 and a wanted time of 200000, the distances are
  // 133333 and 33333, so the second is taken.
  size_t best = device_.caps.size();
  REFERENCE_TIME bestDistance = 0;
  for (size_t i = 0; i < device_.caps.size(); ++i) {
    if (!AsksForMode(*pmt, device_.caps[i])) continue;
    REFERENCE_TIME distance = wanted > 0 ? std::llabs(device_.caps[i].avgTimePerFrame - wanted) : 0;
    if (best == device_.caps.size() || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (best == device_.caps.size()) return VFW_E_INVALIDMEDIATYPE;
  mode_ = best;
  // The listed type replaces the request, so the pin states the camera's real frame time and row
  // order, not the asked ones.
  format_ = CapabilityType(best);
  return S_OK;
}

namespace {

std::unique_ptr<PipeWireControlBackend> BackendOf(const std::string& serial,
                                                  const std::vector<PipeWireControl>& all, bool camera) {
  std::vector<PipeWireControl> mine;
  for (const PipeWireControl& control : all) {
    if (control.camera == camera) mine.push_back(control);
  }
  // Null, not an empty backend, tells DeviceControls that the node has no control of this kind.
  if (mine.empty()) return nullptr;
  return std::make_unique<PipeWireControlBackend>(serial, std::move(mine));
}

}  // namespace

CameraFilter::CameraFilter(const DeviceDescription& device)
    : CameraFilter(device, ProbePipeWireControls(device.camera->serial)) {}

CameraFilter::CameraFilter(const DeviceDescription& device, const std::vector<PipeWireControl>& controls)
    : device_(device),
      capture_(new CameraPin(*this, device_)),
      procAmp_(BackendOf(device.camera->serial, controls, false)),
      camera_(BackendOf(device.camera->serial, controls, true)),
      controls_(*static_cast<IBaseFilter*>(this), procAmp_.get(), camera_.get()) {}

HRESULT CameraFilter::QueryExtraInterface(REFIID riid, void** ppv) {
  // Anything but S_OK from the controls falls through to the base class.
  if (controls_.Query(riid, ppv) == S_OK) return S_OK;
  return CaptureDeviceFilter::QueryExtraInterface(riid, ppv);
}

// Streaming ends before the members go, so no frame callback meets a half-destroyed filter.
CameraFilter::~CameraFilter() { capture_->StopStreaming(); }

HRESULT CreateCameraCaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!device.camera) return E_INVALIDARG;
  // The local pointer owns the new filter. If the query fails, its release at the end of the scope
  // destroys the filter.
  ComPtr<CameraFilter> filter = ComPtr<CameraFilter>::Attach(new CameraFilter(device));
  return filter->QueryInterface(riid, ppv);
}

}  // namespace standin
