// The virtual card's capabilities as the scenario describes them (including the
// malformed kinds), and the formats its capture pin's SetFormat takes.
#include <cstdlib>

#include "platform/video_sources/virtual_card/virtual_card.h"
#include "platform/card/stream_caps.h"
#include "platform/emulation/graph/media_type.h"
#include "platform/emulation/fault_points.h"
#include "platform/testing/scenario.h"

namespace standin {
namespace {

using orvel::HasIntervalRange;
using orvel::HasSizeRange;

// Without a range the card paces at whatever interval it is given, as it did
// before it had ranges; with one, a strict driver refuses what lies outside.
bool IntervalFits(REFERENCE_TIME interval, const CapabilityDescription& cap) {
  // The capability's own interval passes even if it lies outside the stated range.
  if (!HasIntervalRange(cap) || interval == cap.avgTimePerFrame) return true;
  return interval >= cap.minFrameInterval && interval <= cap.maxFrameInterval;
}

// The bounds are tested first, so the remainder is taken of a value that is not negative. With min
// 160, max 720 and step 16, 320 fits (160 % 16 is 0) and 330 does not (170 % 16 is 10). The step
// must not be 0 for a value within the bounds.
bool OnGrid(int64_t value, int32_t min, int32_t max, int32_t step) {
  return value >= min && value <= max && (value - min) % step == 0;
}

}  // namespace

// Builds a well-formed VIDEOINFOHEADER type first, then alters it as the capability's kind asks.
MediaType CapabilityMediaType(const CapabilityDescription& cap) {
  if (cap.kind == ORVEL_CAP_FAILS) return MediaType();
  MediaType type = VideoMediaType(cap.width, cap.height, cap.bits, cap.fourcc, cap.avgTimePerFrame);
  // A copy, so the cases below can still read these fields while SetFormat replaces the block they
  // came from.
  const VIDEOINFOHEADER vih = *type.VideoInfo();
  switch (cap.kind) {
    case ORVEL_CAP_NOT_VIDEO:
      type.Edit().majortype = MEDIATYPE_Audio;
      break;
    case ORVEL_CAP_VIDEOINFO2: {
      VIDEOINFOHEADER2 vih2;
      // Fields with no counterpart in the old header, such as the interlace flags, stay zero.
      std::memset(&vih2, 0, sizeof vih2);
      vih2.rcSource = vih.rcSource;
      vih2.rcTarget = vih.rcTarget;
      vih2.dwBitRate = vih.dwBitRate;
      vih2.AvgTimePerFrame = vih.AvgTimePerFrame;
      vih2.dwPictAspectRatioX = static_cast<DWORD>(cap.width);
      // The height's sign tells row order, so it is dropped here: 640 by -480 gives 640:480.
      vih2.dwPictAspectRatioY = static_cast<DWORD>(Magnitude(cap.height));
      vih2.bmiHeader = vih.bmiHeader;
      type.SetFormat(FORMAT_VideoInfo2, &vih2, sizeof vih2);
      break;
    }
    case ORVEL_CAP_SHORT_BLOCK:
      // 40 bytes end just before AvgTimePerFrame, so the interval and the whole bitmap header are
      // cut off.
      type.SetFormat(FORMAT_VideoInfo, &vih, 40);
      break;
    case ORVEL_CAP_NO_BLOCK:
      type.SetFormat(FORMAT_VideoInfo, nullptr, 0);
      // Set after SetFormat, which was given a size of 0, so the type claims a full header behind
      // a null pointer.
      type.Edit().cbFormat = sizeof(VIDEOINFOHEADER);
      break;
    default:
      break;
  }
  return type;
}

void FillStreamConfigCaps(const CapabilityDescription& cap, VIDEO_STREAM_CONFIG_CAPS* caps) {
  orvel::FillStreamCaps(cap, cap.kind == ORVEL_CAP_VIDEOINFO2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo,
                        FrameLength(cap.width, cap.height, cap.bits, cap.fourcc), caps);
}

bool FormatFitsCapability(const AM_MEDIA_TYPE& mt, const CapabilityDescription& cap) {
  if (cap.kind != ORVEL_CAP_VIDEOINFO) return false;
  // The size and pointer must be checked before the cast below reads the block.
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo ||
      mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) {
    return false;
  }
  const VIDEOINFOHEADER& vih = *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  const BITMAPINFOHEADER& bmi = vih.bmiHeader;
  if (bmi.biBitCount != cap.bits || bmi.biCompression != cap.fourcc) return false;
  if (!IntervalFits(vih.AvgTimePerFrame, cap)) return false;
  // A strict driver takes the caller's sizes as they are and checks them: a
  // whole number of DWORD-aligned rows, stated alike in both places.
  if (bmi.biWidth <= 0) return false;
  // Rounds a row up to whole DWORDs: 33 pixels of 24 bits are 792 bits, (792 + 31) / 32 is 25, and
  // the stride is 100 bytes.
  int64_t stride = (static_cast<int64_t>(bmi.biWidth) * bmi.biBitCount + 31) / 32 * 4;
  int64_t size = stride * Magnitude(bmi.biHeight);  // < 2^44 * 2^31
  if (size > 0xFFFFFFFFll || bmi.biSizeImage != size || mt.lSampleSize != size) return false;
  // The capability's own size must match in sign too, while the range check below takes the
  // height's magnitude and so accepts either row order.
  if (bmi.biWidth == cap.width && bmi.biHeight == cap.height) return true;
  if (!HasSizeRange(cap)) return false;
  return OnGrid(bmi.biWidth, cap.minWidth, cap.maxWidth, cap.granularityX) &&
         OnGrid(Magnitude(bmi.biHeight), cap.minHeight, cap.maxHeight, cap.granularityY);
}

HRESULT CapturePin::ApplyFormat(const AM_MEDIA_TYPE* pmt) {
  // Null goes back to the default format and leaves the observations as they were.
  if (!pmt) {
    format_ = DefaultFormat();
    return S_OK;
  }
  bool fits = false;
  for (const CapabilityDescription& cap : device_.caps) {
    if (FormatFitsCapability(*pmt, cap)) {
      fits = true;
      break;
    }
  }
  // Returns before format_ is assigned, so a refused type leaves the current format in place.
  if (!fits) return VFW_E_INVALIDMEDIATYPE;
  format_ = MediaType(*pmt);

  const BITMAPINFOHEADER& bmi = format_.VideoInfo()->bmiHeader;
  DeviceObservations& seen = *device_.observations;
  seen.setWidth.store(bmi.biWidth);
  seen.setHeight.store(bmi.biHeight);
  seen.setBits.store(bmi.biBitCount);
  seen.setFourcc.store(bmi.biCompression);
  seen.setSampleSize.store(pmt->lSampleSize);
  seen.setSizeImage.store(bmi.biSizeImage);
  // Stored last and with release order, so a thread that sees true through an acquire load also
  // sees the values stored above.
  seen.formatSet.store(true, std::memory_order_release);
  return S_OK;
}

}  // namespace standin
