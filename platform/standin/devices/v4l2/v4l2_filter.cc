#include "platform/standin/devices/v4l2/v4l2_filter.h"

#include <fcntl.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "platform/standin/devices/v4l2/v4l2_calls.h"
#include "platform/standin/devices/v4l2/v4l2_cameras.h"
#include "platform/standin/devices/v4l2/v4l2_mode_answer.h"

namespace standin {
namespace {

// DirectShow's subtype for a FourCC: the FourCC, then a fixed tail.
GUID FourccSubtype(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The media type of `cap`, subtypes by FourCC.
MediaType TypeOf(const CapabilityDescription& cap) {
  MediaType type = CapabilityMediaType(cap);
  if (!type.IsEmpty() && type.Get().subtype == GUID_NULL) type.Edit().subtype = FourccSubtype(cap.fourcc);
  return type;
}

REFERENCE_TIME TimePerFrameOf(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) return 0;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
}

bool OnSteps(int64_t value, int32_t min, int32_t max, int32_t step) {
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
  if (cap.maxFrameInterval > 0) distance = std::min<REFERENCE_TIME>(distance, std::llabs(cap.maxFrameInterval - wanted));
  return distance;
}

// `mode` at the size `mt` asks and, within its range, the interval.
V4l2Mode ModeAsked(V4l2Mode mode, const AM_MEDIA_TYPE& mt, const CapabilityDescription& cap) {
  const VIDEOINFOHEADER& vih = *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  mode.width = static_cast<uint32_t>(vih.bmiHeader.biWidth);
  mode.height = static_cast<uint32_t>(std::llabs(vih.bmiHeader.biHeight));
  const REFERENCE_TIME wanted = vih.AvgTimePerFrame;
  if (cap.maxFrameInterval <= 0 || wanted <= cap.minFrameInterval) return mode;
  if (wanted >= cap.maxFrameInterval) {
    mode.intervalNumerator = mode.maxIntervalNumerator;
    mode.intervalDenominator = mode.maxIntervalDenominator;
    return mode;
  }
  const uint64_t common = std::gcd(static_cast<uint64_t>(wanted), uint64_t{10000000});
  mode.intervalNumerator = static_cast<uint32_t>(static_cast<uint64_t>(wanted) / common);
  mode.intervalDenominator = static_cast<uint32_t>(10000000 / common);
  return mode;
}

// An ioctl on a file of the device's own, opened for it; -1 with errno set.
int DeviceIoctl(const std::string& path, unsigned long request, void* argument) {
  const orvel_v4l2_calls& calls = V4l2Calls();
  int fd = calls.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int result;
  do {
    result = calls.ioctl(fd, request, argument);
  } while (result < 0 && errno == EINTR);
  int error = errno;
  calls.close(fd);
  errno = error;
  return result;
}

// The route the device has now: its selected input, where the crossbar lists it.
CrossbarRoutes CurrentRoutes(const DeviceDescription& device) {
  CrossbarRoutes routes(new std::atomic<long>[1]);
  routes[0].store(-1);
  int selected = -1;
  if (DeviceIoctl(device.v4l2->path, VIDIOC_G_INPUT, &selected) == 0) {
    for (size_t i = 0; i < device.v4l2->inputs.size(); ++i) {
      if (static_cast<int>(device.v4l2->inputs[i].index) == selected) routes[0].store(static_cast<long>(i));
    }
  }
  return routes;
}

}  // namespace

// ---- V4l2Crossbar ------------------------------------------------------------

V4l2Crossbar::V4l2Crossbar(const DeviceDescription& device)
    : CrossbarFilter(device, CurrentRoutes(device)), device_(*device.v4l2) {}

HRESULT V4l2Crossbar::Route(long OutputPinIndex, long InputPinIndex) {
  HRESULT can = CanRoute(OutputPinIndex, InputPinIndex);
  if (can != S_OK) return FAILED(can) ? can : VFW_E_CANNOT_CONNECT;
  int index = static_cast<int>(device_.inputs[static_cast<size_t>(InputPinIndex)].index);
  if (DeviceIoctl(device_.path, VIDIOC_S_INPUT, &index) != 0) {
    // A device that streams keeps its input.
    return errno == EBUSY ? VFW_E_NOT_STOPPED : E_FAIL;
  }
  return CrossbarFilter::Route(OutputPinIndex, InputPinIndex);
}

// ---- V4l2Pin -----------------------------------------------------------------

V4l2Pin::V4l2Pin(V4l2Filter& filter, const DeviceDescription& device)
    : StreamConfigPin(filter, device), stream_(*device.v4l2, *this, filter) {
  if (!device_.caps.empty()) {
    chosen_ = device_.v4l2->modes[0];
    format_ = CapabilityType(0);
  }
}

MediaType V4l2Pin::CapabilityType(size_t index) const { return TypeOf(device_.caps[index]); }

void V4l2Pin::OnDisconnect() {
  BaseOutputPin::OnDisconnect();
  stream_.ReleaseMemory();
}

// A device delivers its modes and nothing between them: the request picks the
// listed mode of its size and layout whose frame rate is nearest (the first one
// when it names none). The connection states the rate the driver sets for it,
// which may not be the one it lists.
HRESULT V4l2Pin::ApplyFormat(const AM_MEDIA_TYPE* pmt) {
  if (device_.caps.empty()) return VFW_E_INVALIDMEDIATYPE;
  if (!pmt) {
    Choose(0, device_.v4l2->modes[0]);
    return S_OK;
  }
  const REFERENCE_TIME wanted = TimePerFrameOf(*pmt);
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
  Choose(best, ModeAsked(device_.v4l2->modes[best], *pmt, device_.caps[best]));
  return S_OK;
}

void V4l2Pin::Choose(size_t cap, const V4l2Mode& mode) {
  chosen_ = mode;
  // A device that cannot answer now (another program streams it) is taken at
  // its word.
  AskV4l2DeviceForMode(device_.v4l2->path, &chosen_);
  CapabilityDescription chosen = device_.caps[cap];
  chosen.width = static_cast<int32_t>(chosen_.width);
  chosen.height = chosen.height < 0 ? -static_cast<int32_t>(chosen_.height) : static_cast<int32_t>(chosen_.height);
  chosen.avgTimePerFrame = V4l2IntervalTime(chosen_.intervalNumerator, chosen_.intervalDenominator);
  format_ = TypeOf(chosen);
}

// ---- V4l2Filter --------------------------------------------------------------

namespace {

// The backend of one interface's controls; null when the device has none.
std::unique_ptr<V4l2ControlBackend> ControlsOf(const V4l2Device& device, bool camera) {
  std::vector<V4l2Control> controls;
  for (const V4l2Control& control : device.controls)
    if (control.camera == camera) controls.push_back(control);
  if (controls.empty()) return nullptr;
  return std::unique_ptr<V4l2ControlBackend>(new V4l2ControlBackend(device.path, std::move(controls)));
}

}  // namespace

V4l2Filter::V4l2Filter(const DeviceDescription& device)
    : device_(device),
      procAmp_(ControlsOf(*device_.v4l2, false)),
      camera_(ControlsOf(*device_.v4l2, true)),
      controls_(*static_cast<IBaseFilter*>(this), procAmp_.get(), camera_.get()),
      capture_(new V4l2Pin(*this, device_)) {
  if (device_.hasCrossbar && !device_.v4l2->inputs.empty()) {
    analogIn_.reset(new AnalogInputPin(*this));
    crossbar_ = ComPtr<V4l2Crossbar>::Attach(new V4l2Crossbar(device_));
  }
}

V4l2Filter::~V4l2Filter() { capture_->StopStreaming(); }

BasePin* V4l2Filter::Pin(int index) const {
  if (index == 0) return capture_.get();
  if (index == 1) return analogIn_.get();
  return nullptr;
}

HRESULT V4l2Filter::QueryExtraInterface(REFIID riid, void** ppv) {
  if (controls_.Query(riid, ppv) == S_OK) return S_OK;
  return CaptureDeviceFilter::QueryExtraInterface(riid, ppv);
}

HRESULT V4l2Filter::GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) {
  HRESULT hr = CaptureDeviceFilter::GetCrossbar(crossbarFilter, analogInput);
  if (FAILED(hr) || !crossbar_) return hr;
  // Once the last instance has left its graph, its build is over: the next
  // build gets a new instance, with the route the device has then.
  if (crossbar_->LeftItsGraph()) crossbar_ = ComPtr<V4l2Crossbar>::Attach(new V4l2Crossbar(device_));
  *crossbarFilter = crossbar_.Get();
  crossbar_->AddRef();
  *analogInput = analogIn_.get();
  analogIn_->AddRef();
  return S_OK;
}

HRESULT CreateV4l2CaptureFilter(const DeviceDescription& device, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!device.v4l2) return E_INVALIDARG;
  ComPtr<V4l2Filter> filter = ComPtr<V4l2Filter>::Attach(new V4l2Filter(device));
  return filter->QueryInterface(riid, ppv);
}

}  // namespace standin
