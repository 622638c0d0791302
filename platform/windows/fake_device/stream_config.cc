// The capture pin's stream configuration, and the media types of the formats.
#include <cstring>

#include "platform/card/stream_caps.h"
#include "platform/windows/fake_device/apartment_check.h"
#include "platform/windows/fake_device/device.h"

namespace fake {
namespace {

// RGB formats carry fourcc 0 and are told apart by depth; a combination not listed, such as RGB at
// 16 bits, gives GUID_NULL.
const GUID& SubtypeOf(const Format& f) {
  if (f.fourcc == MAKEFOURCC('Y', 'U', 'Y', '2')) return MEDIASUBTYPE_YUY2;
  if (f.fourcc == MAKEFOURCC('U', 'Y', 'V', 'Y')) return MEDIASUBTYPE_UYVY;
  if (f.fourcc == MAKEFOURCC('N', 'V', '1', '2')) return MEDIASUBTYPE_NV12;
  if (f.fourcc == MAKEFOURCC('I', '4', '2', '0')) return MEDIASUBTYPE_IYUV;  // the same layout
  if (f.fourcc == MAKEFOURCC('M', 'J', 'P', 'G')) return MEDIASUBTYPE_MJPG;
  if (f.fourcc == 0 && f.bits == 32) return MEDIASUBTYPE_RGB32;
  if (f.fourcc == 0 && f.bits == 24) return MEDIASUBTYPE_RGB24;
  return GUID_NULL;
}

using orvel::HasIntervalRange;

// 0 leaves the rate to the device.
bool IntervalFits(int64_t interval, const Format& f) {
  if (interval == 0 || interval == f.avgTimePerFrame) return true;
  return HasIntervalRange(f) && interval >= f.minFrameInterval && interval <= f.maxFrameInterval;
}

// The format's own value passes even when the range is empty. With low 160, high 1920 and step 8,
// 168 passes and 170 fails, as (170 - 160) % 8 is 2.
bool InRange(int32_t value, int32_t own, int32_t low, int32_t high, int32_t step) {
  if (value == own) return true;
  if (low <= 0 || high <= 0 || value < low || value > high) return false;
  return step <= 0 || (value - low) % step == 0;
}

}  // namespace

// On success the caller owns the format block and releases it with FreeType; on failure the type
// is left zeroed and holds nothing.
bool MakeType(const Format& f, int32_t width, int32_t height, AM_MEDIA_TYPE* type) {
  std::memset(type, 0, sizeof(*type));
  auto* header = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (!header) return false;
  std::memset(header, 0, sizeof(*header));
  // Rows are padded to whole 32-bit words: 162 pixels at 24 bits are 486 bytes and take 488. At 12
  // bits, 640x480 gives 960 * 480 = 460,800 bytes, a full NV12 frame.
  const DWORD stride = ((static_cast<DWORD>(width) * f.bits + 31) / 32) * 4;
  // A negative height marks a top-down image, so the size uses its magnitude while the header
  // keeps the sign.
  const DWORD image = stride * static_cast<DWORD>(height < 0 ? -height : height);
  header->AvgTimePerFrame = f.avgTimePerFrame;
  // Computed in floating point, as the product outgrows 32 bits; the test avoids dividing by a
  // zero interval.
  header->dwBitRate = f.avgTimePerFrame > 0 ? static_cast<DWORD>(image * 8.0 * 1e7 / f.avgTimePerFrame) : 0;
  header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header->bmiHeader.biWidth = width;
  header->bmiHeader.biHeight = height;
  header->bmiHeader.biPlanes = 1;
  header->bmiHeader.biBitCount = static_cast<WORD>(f.bits);
  header->bmiHeader.biCompression = f.fourcc;
  header->bmiHeader.biSizeImage = image;
  type->majortype = MEDIATYPE_Video;
  type->subtype = SubtypeOf(f);
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = image;
  type->formattype = FORMAT_VideoInfo;
  type->cbFormat = sizeof(VIDEOINFOHEADER);
  type->pbFormat = reinterpret_cast<BYTE*>(header);
  return true;
}

// Overwrites the target without freeing it, so a target that still owns a format block must go
// through FreeType first.
bool CopyType(const AM_MEDIA_TYPE& from, AM_MEDIA_TYPE* to) {
  *to = from;
  // The copy takes no reference on pUnk, so it must not carry the pointer, or FreeType would
  // release a reference it does not own.
  to->pUnk = nullptr;
  if (from.cbFormat && from.pbFormat) {
    to->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
    if (!to->pbFormat) {
      to->cbFormat = 0;
      return false;
    }
    std::memcpy(to->pbFormat, from.pbFormat, from.cbFormat);
  } else {
    to->pbFormat = nullptr;
    to->cbFormat = 0;
  }
  return true;
}

void FreeType(AM_MEDIA_TYPE& type) {
  if (type.pbFormat) CoTaskMemFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  if (type.pUnk) type.pUnk->Release();
  type.pUnk = nullptr;
}

AM_MEDIA_TYPE* NewTypeCopy(const AM_MEDIA_TYPE& from) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  // On failure CopyType leaves no format block behind, so only the structure itself needs freeing.
  if (type && !CopyType(from, type)) {
    CoTaskMemFree(type);
    type = nullptr;
  }
  return type;
}

HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* pmt) {
  CheckCallerApartment();
  std::lock_guard<std::recursive_mutex> hold(filter_->lock());
  if (filter_->state() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!pmt) {
    if (haveChosen_) FreeType(chosen_);
    haveChosen_ = false;
    return S_OK;
  }
  if (pmt->majortype != MEDIATYPE_Video || pmt->formattype != FORMAT_VideoInfo ||
      pmt->cbFormat < sizeof(VIDEOINFOHEADER) || !pmt->pbFormat)
    return VFW_E_INVALIDMEDIATYPE;
  const VIDEOINFOHEADER& askedInfo = *reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
  const BITMAPINFOHEADER& asked = askedInfo.bmiHeader;
  // The first match wins. With the list from ResetConfig, RGB24 at 1920x1080 is taken by the
  // ranged 640x480 entry, not by the later entry of that size: 1920 - 160 and 1080 - 120 both
  // divide by 8.
  for (const Format& f : filter_->config().formats) {
    if (SubtypeOf(f) != pmt->subtype || f.bits != asked.biBitCount || f.fourcc != asked.biCompression) continue;
    // Formats may differ by rate alone.
    if (!IntervalFits(askedInfo.AvgTimePerFrame, f)) continue;
    if (!InRange(asked.biWidth, f.width, f.minWidth, f.maxWidth, f.granularityX) ||
        !InRange(asked.biHeight, f.height, f.minHeight, f.maxHeight, f.granularityY))
      continue;
    // Our own type at the asked size: nothing of the caller's is kept.
    Format at = f;
    if (askedInfo.AvgTimePerFrame != 0) at.avgTimePerFrame = askedInfo.AvgTimePerFrame;
    AM_MEDIA_TYPE chosen;
    // The new type is built before the old one is freed, so running out of memory leaves the
    // earlier choice in place.
    if (!MakeType(at, asked.biWidth, asked.biHeight, &chosen)) return E_OUTOFMEMORY;
    if (haveChosen_) FreeType(chosen_);
    chosen_ = chosen;
    haveChosen_ = true;
    {
      Devices& devices = TheDevices();
      // Taken while the filter's lock is held; code that took the two in the reverse order could
      // deadlock.
      std::lock_guard<std::mutex> hold2(devices.lock);
      SetFormatSeen& seen = devices.lastSetFormat[filter_->device()];
      const BITMAPINFOHEADER& made = reinterpret_cast<const VIDEOINFOHEADER*>(chosen.pbFormat)->bmiHeader;
      seen = {true, made.biWidth, made.biHeight, made.biBitCount, made.biCompression,
              static_cast<uint32_t>(chosen.lSampleSize), made.biSizeImage};
    }
    return S_OK;
  }
  return VFW_E_INVALIDMEDIATYPE;
}

HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE** pmt) {
  CheckCallerApartment();
  if (!pmt) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(filter_->lock());
  std::vector<AM_MEDIA_TYPE> types = OfferedTypes();
  *pmt = connected_ ? NewTypeCopy(type_) : (types.empty() ? nullptr : NewTypeCopy(types[0]));
  // The returned copy has a format block of its own, so every offered type can be freed, including
  // the one copied.
  for (AM_MEDIA_TYPE& t : types) FreeType(t);
  return *pmt ? S_OK : E_FAIL;
}

HRESULT CapturePin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  CheckCallerApartment();
  if (!piCount || !piSize) return E_POINTER;
  *piCount = static_cast<int>(filter_->config().formats.size());
  *piSize = filter_->config().capsSize;
  return S_OK;
}

HRESULT CapturePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** pmt, BYTE* pSCC) {
  CheckCallerApartment();
  if (!pmt || !pSCC) return E_POINTER;
  *pmt = nullptr;
  const std::vector<Format>& formats = filter_->config().formats;
  // S_FALSE, with a null type, tells a caller counting upwards that the list has ended.
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= formats.size()) return S_FALSE;
  const Format& f = formats[iIndex];
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return E_OUTOFMEMORY;
  if (!MakeType(f, f.width, f.height, type)) {
    CoTaskMemFree(type);
    return E_OUTOFMEMORY;
  }
  VIDEO_STREAM_CONFIG_CAPS caps;
  orvel::FillStreamCaps(f, FORMAT_VideoInfo, type->lSampleSize, &caps);
  // Copies the whole structure whatever capsSize reports, so the caller's buffer must have room
  // for it.
  std::memcpy(pSCC, &caps, sizeof(caps));
  *pmt = type;
  return S_OK;
}

}  // namespace fake
