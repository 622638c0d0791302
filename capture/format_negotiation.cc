// Listing the capture pin's native formats and switching between them.
#include <cstring>

#include "capture/dshow_video_capture.h"
#include "capture/engine_failure.h"
#include "capture/media_type.h"

namespace {

// Owns one media type from GetStreamCaps, so every way out frees it.
class StreamCaps {
 public:
  StreamCaps() = default;
  StreamCaps(const StreamCaps&) = delete;
  StreamCaps& operator=(const StreamCaps&) = delete;
  ~StreamCaps() { Free(); }

  HRESULT Get(IAMStreamConfig* config, int index) {
    Free();
    // The device writes the capability structure as one, so it is aligned as one.
    std::memset(&caps_, 0, sizeof(caps_));
    HRESULT hr = config->GetStreamCaps(index, &type_, reinterpret_cast<BYTE*>(&caps_));
    // A failed call may have left a stale value in the pointer; cleared, it is not handed to
    // DeleteMediaType later.
    if (FAILED(hr)) type_ = nullptr;
    return hr;
  }
  // Format block first, then the structure.
  void Free() {
    DeleteMediaType(type_);
    // Cleared so that the destructor, or the next Get, does not free the same block again after an
    // explicit Free.
    type_ = nullptr;
  }
  AM_MEDIA_TYPE* Type() const { return type_; }
  // The format's interval with the capability's range.
  FrameIntervals Intervals() const {
    // Needs a type whose format block holds a whole VIDEOINFOHEADER, so callers test
    // HasVideoInfoHeader first and ask before Free.
    VIDEOINFOHEADER header;
    std::memcpy(&header, type_->pbFormat, sizeof(header));
    return UsableIntervals(header.AvgTimePerFrame, caps_.MinFrameInterval, caps_.MaxFrameInterval);
  }

 private:
  AM_MEDIA_TYPE* type_ = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps_;
};

VideoFormat FormatOf(const AM_MEDIA_TYPE& type) {
  VIDEOINFOHEADER header;
  std::memcpy(&header, type.pbFormat, sizeof(header));
  VideoFormat format;
  format.width = header.bmiHeader.biWidth;
  format.height = header.bmiHeader.biHeight;
  format.bitsPerPixel = static_cast<int32_t>(header.bmiHeader.biBitCount);
  format.fourCC = static_cast<int32_t>(header.bmiHeader.biCompression);
  return format;
}

// A squared distance: sums of two squares of 33-bit differences need 65 bits.
struct SquaredDistance {
  // Bit 64 of the sum; low holds the other 64 bits.
  bool carry;
  uint64_t low;
  bool operator<(const SquaredDistance& other) const {
    // When one sum carried and the other did not, the one without the carry is smaller, so this is
    // less exactly when the other carried.
    return carry != other.carry ? other.carry : low < other.low;
  }
};

uint64_t Square(int32_t a, int32_t b) {
  // Widened before subtracting: 2147483647 and -2147483648 lie 4294967295 apart, which no int32
  // holds and whose square still fits 64 unsigned bits.
  int64_t d = static_cast<int64_t>(a) - static_cast<int64_t>(b);
  uint64_t magnitude = static_cast<uint64_t>(d < 0 ? -d : d);
  return magnitude * magnitude;  // < 2^64: magnitude < 2^32
}

SquaredDistance Distance(int32_t width, int32_t height, const VideoFormat& format) {
  uint64_t dw = Square(width, format.width);
  uint64_t dh = Square(height, format.height);
  uint64_t sum = dw + dh;
  // Unsigned addition wraps, and a wrapped sum is smaller than either term, so the comparison
  // recovers the carry. For 640x480 against 1280x720 the terms are 409600 and 57600, giving 467200
  // and no carry.
  return {sum < dw, sum};
}

}  // namespace

ComPtr<IAMStreamConfig> DShowVideoCapture::StreamConfig(const char* failure) {
  ComPtr<IAMStreamConfig> config;
  // A success that yields no interface counts as a failure too, so callers can use the result
  // without testing it.
  if (FAILED(graphBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, captureFilter.Get(),
                                         IID_IAMStreamConfig, config.ReceiveVoid())) ||
      !config)
    Fail(failure);
  return config;
}

bool DShowVideoCapture::ListNativeFormats(IAMStreamConfig* config, std::vector<NativeFormat>* formats) {
  formats->clear();
  int count = 0;
  int size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return false;
  // GetStreamCaps fills a buffer of this size, so a device with another layout would overrun or
  // part-fill caps_. It is reported as a device with no formats, not as a failure.
  if (size != static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS))) return true;
  StreamCaps caps;
  for (int i = 0; i < count; ++i) {
    // Skipped entries make list positions differ from the device's indexes, so i is stored with
    // each format: if capability 1 of 0 to 3 fails, positions 0, 1 and 2 hold indexes 0, 2 and 3.
    if (FAILED(caps.Get(config, i))) continue;
    if (caps.Type() && HasVideoInfoHeader(*caps.Type()))
      formats->push_back({FormatOf(*caps.Type()), i, caps.Intervals()});
    caps.Free();
  }
  return true;
}

std::vector<DShowVideoCapture::NativeFormat> DShowVideoCapture::NativeFormats() {
  ComPtr<IAMStreamConfig> config =
      StreamConfig("DShowVideoCapture::EnumerateNativeVideoFormats - Could not get stream config interface for capture pin");
  std::vector<NativeFormat> formats;
  if (!ListNativeFormats(config.Get(), &formats))
    Fail("DShowVideoCapture::EnumerateNativeVideoFormats - Could not get the number of available formats");
  return formats;
}

std::vector<VideoFormat> DShowVideoCapture::EnumerateNativeVideoFormats() {
  ComCall call;
  std::vector<NativeFormat> formats = NativeFormats();
  std::vector<VideoFormat> result;
  for (const NativeFormat& native : formats) result.push_back(native.format);
  return result;
}

size_t DShowVideoCapture::ClosestPosition(const std::vector<NativeFormat>& formats, int32_t width, int32_t height,
                                          int32_t bitsPerPixel, int32_t fourCC) {
  bool found = false;
  size_t best = 0;
  SquaredDistance bestDistance{false, 0};
  for (size_t i = 0; i < formats.size(); ++i) {
    const VideoFormat& candidate = formats[i].format;
    // The fourCC and depth must match exactly; only the size may differ. Heights are compared with
    // their sign, so -480 lies 960 from 480.
    if (candidate.fourCC != fourCC || candidate.bitsPerPixel != bitsPerPixel) continue;
    SquaredDistance distance = Distance(width, height, candidate);
    // Strictly nearer only: among equals the earliest stays.
    if (!found || distance < bestDistance) {
      found = true;
      best = i;
      bestDistance = distance;
    }
  }
  if (!found)
    Fail("DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any native "
         "formats by this device");
  return best;
}

int32_t DShowVideoCapture::FindClosestNativeFormat(int32_t width, int32_t height, int32_t bitsPerPixel,
                                                   int32_t fourCC) {
  ComCall call;
  // A position in the filtered list, which SetNativeFormat turns back into the device's index; it
  // is not a capability index itself.
  return static_cast<int32_t>(ClosestPosition(NativeFormats(), width, height, bitsPerPixel, fourCC));
}

// Searches as ClosestPosition does, except that depth is no condition: the caller learns which
// depth goes with the nearest size in this fourCC.
int32_t DShowVideoCapture::OfferedBitsPerPixel(int32_t width, int32_t height, int32_t fourCC) {
  const std::vector<NativeFormat> formats = NativeFormats();
  const VideoFormat* best = nullptr;
  SquaredDistance bestDistance{false, 0};
  for (const NativeFormat& candidate : formats) {
    if (candidate.format.fourCC != fourCC) continue;
    SquaredDistance distance = Distance(width, height, candidate.format);
    if (!best || distance < bestDistance) {
      best = &candidate.format;
      bestDistance = distance;
    }
  }
  if (!best)
    Fail("DShowVideoCapture::FindClosestNativeFormat - bitsPerPixel and fourCC are not supported in any native "
         "formats by this device");
  return best->bitsPerPixel;
}

void DShowVideoCapture::SetNativeFormat(int32_t index) {
  ComCall call;
  // The graph is apart from here until ConnectAllFilters at the end; a failure thrown in between
  // leaves it apart.
  DisconnectAllFilters();
  ComPtr<IAMStreamConfig> config =
      StreamConfig("DShowVideoCapture::SetNativeFormat - Could not get IAMStreamConfig interface for capture pin");

  // The position counts the formats EnumerateNativeVideoFormats lists, as
  // the device states them now: the same index means the same format whether
  // or not the caller listed them first.
  const char* noCaps = "DShowVideoCapture::SetNativeFormat - Failed to get the stream capabilities for the specified index";
  std::vector<NativeFormat> formats;
  if (!ListNativeFormats(config.Get(), &formats) || index < 0 || static_cast<size_t>(index) >= formats.size())
    Fail(noCaps);
  StreamCaps caps;
  // The list keeps copied values, not media types, so the chosen one is fetched again, and checked
  // again because the device may have changed in between.
  if (FAILED(caps.Get(config.Get(), formats[static_cast<size_t>(index)].capabilityIndex)) || !caps.Type() ||
      !HasVideoInfoHeader(*caps.Type()))
    Fail(noCaps);

  HRESULT hr = config->SetFormat(caps.Type());
  caps.Free();
  if (FAILED(hr)) Fail("DShowVideoCapture::SetNativeFormat - Failed to set video format");

  ConnectAllFilters();
}

void DShowVideoCapture::SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC) {
  ComCall call;
  ConnectFormat(width, height, bitsPerPixel, fourCC, nullptr);
}

void DShowVideoCapture::SetFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC,
                                  double framesPerSecond) {
  ComCall call;
  ConnectFormat(width, height, bitsPerPixel, fourCC, &framesPerSecond);
}

// Chooses the nearest native format, edits that capability's media type to the requested size and,
// when a rate is given, its interval, then sets it on the device. The other fields stay as the
// device gave them.
void DShowVideoCapture::ConnectFormat(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t fourCC,
                                      const double* framesPerSecond) {
  DisconnectAllFilters();
  std::vector<NativeFormat> formats = NativeFormats();
  size_t position = framesPerSecond
                        ? ClosestPositionAtRate(formats, width, height, bitsPerPixel, fourCC, *framesPerSecond)
                        : ClosestPosition(formats, width, height, bitsPerPixel, fourCC);
  ComPtr<IAMStreamConfig> config =
      StreamConfig("DShowVideoCapture::SetFormat - Could not get IAMStreamConfig interface for capture pin");

  // The size is written into the block as a VIDEOINFOHEADER, so a capability
  // that no longer has a whole one (the device changed since it was listed)
  // is not the mode that was chosen.
  StreamCaps caps;
  if (FAILED(caps.Get(config.Get(), formats[position].capabilityIndex)) || !caps.Type() ||
      !HasVideoInfoHeader(*caps.Type()))
    Fail("DShowVideoCapture::SetFormat - Could not obtain stream capabilities for requested mode");

  // The requested size, not the nearest one's, stated as the device will
  // deliver it: rows of width x bits rounded up to whole DWORDs. Computed in
  // 64 bits, where no int32 argument can overflow; a size that a DWORD cannot
  // state is no format at all.
  AM_MEDIA_TYPE& type = *caps.Type();
  // Width 641 at 24 bits is 15384 bits; adding 31 and dividing by 32 gives 481 DWORDs, a stride of
  // 1924 bytes for 1923 bytes of pixels.
  int64_t stride = (static_cast<int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  // Widened before the sign is turned, since -2147483648 has no positive counterpart in int32.
  int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  // Dividing the limit avoids forming the product first, and the stride > 0 test keeps a zero
  // stride out of the division. A stride of 1924 admits up to 2232311 rows.
  if (stride < 0 || (stride > 0 && rows > static_cast<int64_t>(UINT32_MAX) / stride))
    Fail("DShowVideoCapture::SetFormat - Failed to set video format");
  uint32_t sampleSize = static_cast<uint32_t>(stride * rows);
  type.lSampleSize = sampleSize;
  VIDEOINFOHEADER header;
  std::memcpy(&header, type.pbFormat, sizeof(header));
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = height;
  header.bmiHeader.biSizeImage = sampleSize;
  // Intervals reads the format block, so it must run before the copy back changes the average
  // interval there.
  if (framesPerSecond) header.AvgTimePerFrame = IntervalNearest(caps.Intervals(), *framesPerSecond);
  std::memcpy(type.pbFormat, &header, sizeof(header));

  HRESULT hr = config->SetFormat(&type);
  // type refers to memory that caps owns, so nothing may use it after this.
  caps.Free();
  if (FAILED(hr)) Fail("DShowVideoCapture::SetFormat - Failed to set video format");

  ConnectAllFilters();
}

// The size first, as SetFormat chooses it, then the rate; among equals the
// earliest stays.
size_t DShowVideoCapture::ClosestPositionAtRate(const std::vector<NativeFormat>& formats, int32_t width,
                                                int32_t height, int32_t bitsPerPixel, int32_t fourCC,
                                                double framesPerSecond) {
  // Throws when no format has this fourCC and depth; past it, the loop meets at least the nearest
  // format itself, so best is set.
  const VideoFormat& nearest = formats[ClosestPosition(formats, width, height, bitsPerPixel, fourCC)].format;
  const SquaredDistance sizeDistance = Distance(width, height, nearest);
  bool found = false;
  size_t best = 0;
  double bestDistance = 0.0;
  for (size_t i = 0; i < formats.size(); ++i) {
    const VideoFormat& candidate = formats[i].format;
    if (candidate.fourCC != fourCC || candidate.bitsPerPixel != bitsPerPixel) continue;
    const SquaredDistance distance = Distance(width, height, candidate);
    // Neither being less means equal, so formats of different sizes can still compete on rate: for
    // 640x480, both 600x480 and 680x480 are at distance 1600.
    if (sizeDistance < distance || distance < sizeDistance) continue;
    const double rateDistance = RateDistance(formats[i].intervals, framesPerSecond);
    if (!found || rateDistance < bestDistance) {
      found = true;
      best = i;
      bestDistance = rateDistance;
    }
  }
  return best;
}

std::vector<DShowVideoCapture::VideoMode> DShowVideoCapture::EnumerateNativeModes() {
  ComCall call;
  // Same list and order as EnumerateNativeVideoFormats, so a position here is also an index for
  // SetNativeFormat.
  std::vector<NativeFormat> formats = NativeFormats();
  std::vector<VideoMode> result;
  for (const NativeFormat& native : formats)
    result.push_back({native.format, FramesPerSecond(native.intervals.average)});
  return result;
}

void DShowVideoCapture::SetFrameRate(double framesPerSecond) {
  ComCall call;
  const VideoFormat format = GetCurrentFormat();
  // Goes through the whole choice again, because another capability of the same size may come
  // nearer to the rate than the one in use.
  SetFormat(format.width, format.height, format.bitsPerPixel, format.fourCC, framesPerSecond);
}
