#include "platform/video_sources/v4l2/v4l2_filter.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>
#include <numeric>

#include "platform/video_sources/v4l2/v4l2_cameras.h"
#include "platform/video_sources/v4l2/v4l2_file.h"
#include "platform/video_sources/v4l2/v4l2_mode_answer.h"

namespace standin {
namespace {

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
  V4l2File file(path);
  return file.IsOpen() ? V4l2Ioctl(file.Fd(), request, argument) : -1;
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
    : CameraPin(filter, device), stream_(*device.v4l2, *this, filter) {
  if (!device_.caps.empty()) {
    chosen_ = device_.v4l2->modes[0];
    format_ = CapabilityType(0);
  }
}

// The connection states the rate the driver sets for the mode, which may not
// be the one it lists; a device that cannot answer now (another program
// streams it) is taken at its word.
void V4l2Pin::Choose(size_t cap, const AM_MEDIA_TYPE* pmt) {
  const V4l2Mode& listed = device_.v4l2->modes[cap];
  chosen_ = pmt ? ModeAsked(listed, *pmt, device_.caps[cap]) : listed;
  AskV4l2DeviceForMode(device_.v4l2->path, &chosen_);
  CapabilityDescription chosen = device_.caps[cap];
  chosen.width = static_cast<int32_t>(chosen_.width);
  chosen.height = chosen.height < 0 ? -static_cast<int32_t>(chosen_.height) : static_cast<int32_t>(chosen_.height);
  chosen.avgTimePerFrame = V4l2IntervalTime(chosen_.intervalNumerator, chosen_.intervalDenominator);
  format_ = CameraMediaType(chosen);
}

// ---- V4l2Filter --------------------------------------------------------------

V4l2Filter::V4l2Filter(const DeviceDescription& device)
    : CameraFilter(device, ControlsOfInterface<V4l2ControlBackend>(device.v4l2->path, device.v4l2->controls, false),
                   ControlsOfInterface<V4l2ControlBackend>(device.v4l2->path, device.v4l2->controls, true)),
      capture_(new V4l2Pin(*this, device_)) {
  if (device_.hasCrossbar && !device_.v4l2->inputs.empty()) {
    analogIn_.reset(new AnalogInputPin(*this));
    crossbar_ = MakeCom<V4l2Crossbar>(device_);
  }
}

V4l2Filter::~V4l2Filter() { capture_->StopStreaming(); }

BasePin* V4l2Filter::Pin(int index) const {
  if (index == 0) return capture_.get();
  if (index == 1) return analogIn_.get();
  return nullptr;
}

HRESULT V4l2Filter::GetCrossbar(IBaseFilter** crossbarFilter, IPin** analogInput) {
  HRESULT hr = CaptureDeviceFilter::GetCrossbar(crossbarFilter, analogInput);
  if (FAILED(hr) || !crossbar_) return hr;
  // Once the last instance has left its graph, its build is over: the next
  // build gets a new instance, with the route the device has then.
  if (crossbar_->LeftItsGraph()) crossbar_ = MakeCom<V4l2Crossbar>(device_);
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
  return CreateCom<V4l2Filter>(riid, ppv, device);
}

}  // namespace standin
