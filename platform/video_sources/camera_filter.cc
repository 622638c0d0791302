/*
 * Matches a requested media type to one of the camera's capabilities, and puts the camera's
 * controls in front of the capture filter's own interfaces. ApplyFormat first drops the
 * capabilities whose size, bit depth or FourCC do not fit, then ranks the rest by how near their
 * frame intervals come to the wanted one, and hands the winner to Choose. The order of the
 * capabilities matters: the first is the default, and the earlier one wins a tie.
 */
#include "platform/video_sources/camera_filter.h"

#include <algorithm>
#include <cstdlib>

namespace standin {
namespace {

// DirectShow's subtype for a FourCC: the FourCC, then a fixed tail.
GUID FourccSubtype(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// 0 stands for no usable interval; IntervalDistance then rates every capability 0, so the first
// that fits the mode is taken.
REFERENCE_TIME TimePerFrameOf(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) return 0;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
}

bool OnSteps(int64_t value, int32_t min, int32_t max, int32_t step) {
  // The step test comes first, so a granularity of 0 means no range and never divides. With min
  // 160, max 1920 and step 16, 176 passes (16 % 16 is 0) and 170 does not (10 % 16 is 10).
  return step > 0 && value >= min && value <= max && (value - min) % step == 0;
}

// Whether `mt` asks for the mode of `cap`: its size, or one of its range.
// Either row order names a mode: the bytes come as the device gives them, and
// the connection says which order.
bool AsksForMode(const AM_MEDIA_TYPE& mt, const CapabilityDescription& cap) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo ||
      mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) {
    return false;
  }
  const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  if (bmi.biBitCount != cap.bits || bmi.biCompression != cap.fourcc) return false;
  // A negative height only marks top-down rows, so -480 and 480 ask for the same mode.
  const int64_t height = std::llabs(bmi.biHeight);
  if (bmi.biWidth == cap.width && height == std::llabs(cap.height)) return true;
  return OnSteps(bmi.biWidth, cap.minWidth, cap.maxWidth, cap.granularityX) &&
         OnSteps(height, cap.minHeight, cap.maxHeight, cap.granularityY);
}

// How far `wanted` lies from the intervals of `cap`.
REFERENCE_TIME IntervalDistance(REFERENCE_TIME wanted, const CapabilityDescription& cap) {
  if (wanted <= 0) return 0;
  if (cap.maxFrameInterval > 0 && wanted >= cap.minFrameInterval && wanted <= cap.maxFrameInterval) return 0;
  REFERENCE_TIME distance = std::llabs(cap.avgTimePerFrame - wanted);
  // For an interval range of 333333 to 666666 with 333333 as its own, a wanted 1000000 is 666667
  // from the capability's own interval but 333334 from the longest, so 333334 counts.
  if (cap.maxFrameInterval > 0) distance = std::min<REFERENCE_TIME>(distance, std::llabs(cap.maxFrameInterval - wanted));
  return distance;
}

}  // namespace

MediaType CameraMediaType(const CapabilityDescription& cap) {
  MediaType type = CapabilityMediaType(cap);
  // Only a subtype left unset is filled in; one that CapabilityMediaType already chose stays.
  if (!type.IsEmpty() && type.Get().subtype == GUID_NULL) type.Edit().subtype = FourccSubtype(cap.fourcc);
  return type;
}

// ---- CameraPin ---------------------------------------------------------------

void CameraPin::OnDisconnect() {
  BaseOutputPin::OnDisconnect();
  Stream().ReleaseMemory();
}

MediaType CameraPin::CapabilityType(size_t index) const { return CameraMediaType(device_.caps[index]); }

HRESULT CameraPin::ApplyFormat(const AM_MEDIA_TYPE* pmt) {
  if (device_.caps.empty()) return VFW_E_INVALIDMEDIATYPE;
  if (!pmt) {
    Choose(0, nullptr);
    return S_OK;
  }
  const REFERENCE_TIME wanted = TimePerFrameOf(*pmt);
  // The size of the list, never a valid index, means that nothing has matched yet.
  size_t best = device_.caps.size();
  REFERENCE_TIME bestDistance = 0;
  for (size_t i = 0; i < device_.caps.size(); ++i) {
    if (!AsksForMode(*pmt, device_.caps[i])) continue;
    REFERENCE_TIME distance = IntervalDistance(wanted, device_.caps[i]);
    if (best == device_.caps.size() || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (best == device_.caps.size()) return VFW_E_INVALIDMEDIATYPE;
  Choose(best, pmt);
  return S_OK;
}

// ---- CameraFilter ------------------------------------------------------------

CameraFilter::CameraFilter(const DeviceDescription& device, std::unique_ptr<ControlBackend> procAmp,
                           std::unique_ptr<ControlBackend> camera)
    : device_(device),
      procAmp_(std::move(procAmp)),
      camera_(std::move(camera)),
      controls_(*static_cast<IBaseFilter*>(this), procAmp_.get(), camera_.get()) {}

HRESULT CameraFilter::QueryInterface(REFIID riid, void** ppv) {
  // Anything the controls do not answer with S_OK, and a null ppv, goes on to the base filter.
  if (ppv && controls_.Query(riid, ppv) == S_OK) return S_OK;
  return CaptureDeviceFilter::QueryInterface(riid, ppv);
}

}  // namespace standin
