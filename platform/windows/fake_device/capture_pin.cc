// The fake device's capture pin: connection, allocator and the streaming thread.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/pictures/colour_bars.h"
#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"
#include "platform/windows/fake_device/fake_device.h"
#include "platform/windows/fake_device/jpeg_frame.h"

namespace fake {
namespace {

// Enumerates a fixed list of media types; owns its copies.
class TypeEnum final : public ComObject<IEnumMediaTypes> {
 public:
  TypeEnum(std::vector<AM_MEDIA_TYPE> types, size_t position) : types_(std::move(types)), position_(position) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (!types) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < types_.size()) {
      types[n] = NewTypeCopy(types_[position_]);
      if (!types[n]) break;
      ++n;
      ++position_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    position_ += count;
    if (position_ > types_.size()) {
      position_ = types_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override {
    if (!out) return E_POINTER;
    std::vector<AM_MEDIA_TYPE> copies(types_.size());
    for (size_t i = 0; i < types_.size(); ++i) CopyType(types_[i], &copies[i]);
    *out = MakeCom<TypeEnum>(std::move(copies), position_).Detach();
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~TypeEnum() {
    for (AM_MEDIA_TYPE& t : types_) FreeType(t);
  }
  Counted counted_;
  std::vector<AM_MEDIA_TYPE> types_;
  size_t position_;
};

// Whether `type` fits what the caller asked for (a null or GUID_NULL field
// matches anything).
bool Matches(const AM_MEDIA_TYPE* wanted, const AM_MEDIA_TYPE& type) {
  if (!wanted) return true;
  if (wanted->majortype != GUID_NULL && wanted->majortype != type.majortype) return false;
  if (wanted->subtype != GUID_NULL && wanted->subtype != type.subtype) return false;
  if (wanted->formattype != GUID_NULL && wanted->formattype != type.formattype) return false;
  return true;
}

}  // namespace

IEnumMediaTypes* NewTypeEnum(std::vector<AM_MEDIA_TYPE> types) { return MakeCom<TypeEnum>(std::move(types), 0).Detach(); }

CapturePin::CapturePin(CaptureFilter* filter) : PinBase(filter, L"Capture", PINDIR_OUTPUT), filter_(filter) {}

CapturePin::~CapturePin() {
  Disconnect();
  if (haveChosen_) FreeType(chosen_);
}

std::vector<AM_MEDIA_TYPE> CapturePin::OfferedTypes() {
  std::vector<AM_MEDIA_TYPE> types;
  if (haveChosen_) {
    types.emplace_back();
    if (!CopyType(chosen_, &types.back())) types.pop_back();
    return types;
  }
  // The default format first: a connection without SetFormat takes it.
  const std::vector<Format>& formats = filter_->config().formats;
  const size_t first = static_cast<size_t>(filter_->config().defaultFormat);
  for (size_t i = 0; i < formats.size(); ++i) {
    const Format& f = formats[(first + i) % formats.size()];
    types.emplace_back();
    if (!MakeType(f, f.width, f.height, &types.back())) types.pop_back();
  }
  return types;
}

HRESULT CapturePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  CheckCallerApartment();
  if (!pReceivePin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->lock());
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  std::vector<AM_MEDIA_TYPE> types = OfferedTypes();
  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  for (AM_MEDIA_TYPE& type : types) {
    if (result != S_OK && Matches(pmt, type) && TryConnect(pReceivePin, type) == S_OK) result = S_OK;
    FreeType(type);
  }
  return result;
}

HRESULT CapturePin::TryConnect(IPin* receiver, const AM_MEDIA_TYPE& type) {
  HRESULT hr = receiver->ReceiveConnection(this, &type);
  if (FAILED(hr)) return hr;

  IMemInputPin* input = nullptr;
  IMemAllocator* allocator = nullptr;
  hr = receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (SUCCEEDED(hr) && FAILED(input->GetAllocator(&allocator)))
    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(&allocator));
  if (SUCCEEDED(hr)) {
    // Enough buffers that a sample kept downstream does not stop the source.
    // Empty frames still come in samples, of a byte at least.
    const long bytes = type.lSampleSize > 0 ? static_cast<long>(type.lSampleSize) : 1;
    ALLOCATOR_PROPERTIES wanted = {4, bytes, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    hr = allocator->SetProperties(&wanted, &actual);
    if (SUCCEEDED(hr) && actual.cbBuffer < wanted.cbBuffer) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator, FALSE);
  if (FAILED(hr)) {
    if (allocator) allocator->Release();
    if (input) input->Release();
    receiver->Disconnect();
    return hr;
  }
  connected_ = receiver;
  connected_->AddRef();
  input_ = input;
  allocator_ = allocator;
  CopyType(type, &type_);
  return S_OK;
}

HRESULT CapturePin::Disconnect() {
  CheckCallerApartment();
  if (!connected_) return S_FALSE;
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  PinBase::Disconnect();
  input_->Release();
  input_ = nullptr;
  allocator_->Release();
  allocator_ = nullptr;
  FreeType(type_);
  return S_OK;
}

HRESULT CapturePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  if (!connected_) {
    std::memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyType(type_, pmt) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CapturePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  std::vector<AM_MEDIA_TYPE> types = OfferedTypes();
  HRESULT result = S_FALSE;
  for (AM_MEDIA_TYPE& type : types) {
    if (type.subtype == pmt->subtype && type.formattype == pmt->formattype && Matches(pmt, type)) result = S_OK;
    FreeType(type);
  }
  return result;
}

HRESULT CapturePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->lock());
  *ppEnum = MakeCom<TypeEnum>(OfferedTypes(), 0).Detach();
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CapturePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                        DWORD* pcbReturned) {
  if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (pcbReturned) *pcbReturned = sizeof(GUID);
  if (!pPropData) return pcbReturned ? S_OK : E_POINTER;
  if (cbPropData < sizeof(GUID)) return E_UNEXPECTED;
  *static_cast<GUID*>(pPropData) = PIN_CATEGORY_CAPTURE;
  return S_OK;
}

HRESULT CapturePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (pTypeSupport) *pTypeSupport = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// ---- Streaming ---------------------------------------------------------------

HRESULT CapturePin::Activate() {
  if (!allocator_) return S_OK;  // unconnected: nothing to deliver to
  return allocator_->Commit();
}

void CapturePin::StartStreaming(const DeviceConfig& config, IReferenceClock* clock, REFERENCE_TIME tStart) {
  delivering_ = true;
  if (!allocator_ || streamer_.joinable()) return;
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_) return;
  if (clock) clock->AddRef();  // the thread's, released as it ends
  streamer_ = std::thread(&CapturePin::Stream, this, config, filter_->device(), filter_->crossbar(),
                          filter_->GraphEvents(), clock, tStart);
}

void CapturePin::StopStreaming() {
  delivering_ = false;
  if (!streamer_.joinable()) return;
  SetEvent(stop_);
  // Frees a GetBuffer waiting for a sample held downstream; the graph stops
  // downstream filters first, so a Receive in progress returns too.
  if (allocator_) allocator_->Decommit();
  streamer_.join();
  CloseHandle(stop_);
  stop_ = nullptr;
}

void CapturePin::Deactivate() {
  StopStreaming();
  if (allocator_) allocator_->Decommit();
}

void CapturePin::Stream(DeviceConfig config, int device, CrossbarFilter* crossbar, IMediaEventSink* events,
                        IReferenceClock* clock, REFERENCE_TIME tStart) {
  struct ClockHold {
    IReferenceClock* clock;
    ~ClockHold() {
      if (clock) clock->Release();
    }
  } hold{clock};
  using Clock = std::chrono::steady_clock;
  const int64_t framesPerRun = config.framesPerRun;
  const VIDEOINFOHEADER* header = reinterpret_cast<const VIDEOINFOHEADER*>(type_.pbFormat);
  double fps = config.framesPerSecond;
  if (fps < 0) fps = header->AvgTimePerFrame > 0 ? 1e7 / static_cast<double>(header->AvgTimePerFrame) : 30;
  const auto interval = fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / fps))
                                : Clock::duration::zero();
  // Stream times in 100 ns units, as a driver stamps its samples: frame n of a
  // start begins (n - 1) frame intervals after the first, which is stamped
  // with the stream time it came at (never ahead of it: a renderer would hold
  // an early sample back). The graph may set the run's start a little ahead
  // of now (Wine's by some 0.16 s): the first frame waits for it, as a
  // device starts at the time it is given, so no stamp comes before 0.
  const REFERENCE_TIME frameTime = fps > 0 ? static_cast<REFERENCE_TIME>(1e7 / fps + 0.5) : 0;
  REFERENCE_TIME firstTime = 0;
  const long length = static_cast<long>(type_.lSampleSize);
  if (clock) {
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(clock->GetTime(&now)) && now < tStart) {
      const REFERENCE_TIME ahead = std::min<REFERENCE_TIME>(tStart - now, 10000000);  // 1 s at most
      if (WaitForSingleObject(stop_, static_cast<DWORD>(ahead / 10000 + 1)) == WAIT_OBJECT_0) return;
    }
  }
  auto next = Clock::now();
  for (int64_t frame = 1;; ++frame) {
    if (framesPerRun >= 0 && frame > framesPerRun) {
      WaitForSingleObject(stop_, INFINITE);  // silent until stopped
      return;
    }
    DWORD waitMs = 0;
    if (interval > Clock::duration::zero()) {
      next += interval;
      auto now = Clock::now();
      // Rounded up: a frame comes no earlier than its time.
      if (next > now)
        waitMs = static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::microseconds>(next - now).count() / 1000 + 1);
      else next = now;  // late: no burst to catch up
    }
    if (WaitForSingleObject(stop_, waitMs) == WAIT_OBJECT_0) return;
    // Paused: nothing to show until running again.
    while (!delivering_) {
      if (WaitForSingleObject(stop_, 5) == WAIT_OBJECT_0) return;
      next = Clock::now();
    }

    if (config.trouble != ORVEL_TROUBLE_NONE && frame == config.troubleAt) {
      // What a driver reports when it cannot go on; then nothing more comes.
      if (events) {
        if (config.trouble == ORVEL_TROUBLE_DEVICE_LOST) events->Notify(EC_DEVICE_LOST, 0, 0);
        else events->Notify(EC_ERRORABORT, E_OUTOFMEMORY, 0);
      }
      WaitForSingleObject(stop_, INFINITE);
      return;
    }
    IMediaSample* sample = nullptr;
    if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) return;
    BYTE* bytes = nullptr;
    sample->GetPointer(&bytes);
    long size = sample->GetSize() < length ? sample->GetSize() : length;
    // The first eight bytes count the frame; the ninth is that count shifted
    // by the routed input and the Brightness control. The rest shows the
    // colour bars (a format they have no form for: the ninth byte all over).
    long routed = crossbar ? std::max(RoutedInput(crossbar), 0L) : 0;
    const BYTE level = static_cast<BYTE>((frame + 64 * routed + filter_->Brightness()) & 0xff);
    const BITMAPINFOHEADER& bmi = header->bmiHeader;
    if (bmi.biCompression == MAKEFOURCC('M', 'J', 'P', 'G')) {
      // A JPEG of the bars under a band of that level (no room for the count:
      // it is a picture).
      size = EncodeBarsJpeg(bmi.biWidth, std::abs(bmi.biHeight), level, bytes, size);
    } else {
      const size_t stride = (static_cast<size_t>(bmi.biWidth) * bmi.biBitCount + 31) / 32 * 4;
      if (!pictures::DrawColourBars(bytes, static_cast<size_t>(size), bmi.biCompression, bmi.biBitCount, bmi.biWidth,
                                    bmi.biHeight, stride))
        std::memset(bytes, level, static_cast<size_t>(size));
      if (size >= 8) std::memcpy(bytes, &frame, 8);
      if (size >= 9) bytes[8] = level;
    }
    sample->SetActualDataLength(size);
    sample->SetSyncPoint(TRUE);
    if (frame == 1 && clock && SUCCEEDED(clock->GetTime(&firstTime))) firstTime = std::max<REFERENCE_TIME>(firstTime - tStart, 0);
    REFERENCE_TIME start = firstTime + (frame - 1) * frameTime, end = start + frameTime;
    sample->SetTime(&start, &end);
    HRESULT hr = input_->Receive(sample);
    sample->Release();
    TheDevices().delivered[device].fetch_add(1);
    if (hr != S_OK) {
      // Downstream refused (it is stopping): wait for our own stop.
      WaitForSingleObject(stop_, INFINITE);
      return;
    }
  }
}

}  // namespace fake
