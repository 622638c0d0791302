/*
 * Copies media types together with the format block and the COM reference they carry, and builds
 * the video types. MediaType keeps its block in a vector and points pbFormat into it, so that
 * pointer is renewed on each assignment. CopyTo and CreateCopy go through CopyMediaType, which
 * allocates the block with CoTaskMemAlloc and takes a pUnk reference for the receiver.
 * FreeMediaType and DeleteMediaType undo such copies and must not be used on the structure inside
 * a MediaType. VideoMediaType works out the frame size first, then stores it in both the media
 * type and its header.
 */
#include "platform/emulation/graph/media_type.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace standin {

MediaType::MediaType() { std::memset(&mt_, 0, sizeof mt_); }

MediaType::MediaType(const AM_MEDIA_TYPE& mt) : MediaType() { Assign(mt); }

MediaType::MediaType(const MediaType& other) : MediaType() { Assign(other.mt_); }

MediaType& MediaType::operator=(const MediaType& other) {
  // Without this test, Clear would zero the source before Assign reads it.
  if (this != &other) {
    Clear();
    Assign(other.mt_);
  }
  return *this;
}

MediaType::~MediaType() { Clear(); }

void MediaType::Assign(const AM_MEDIA_TYPE& mt) {
  mt_ = mt;
  // This reference is the one that Clear releases.
  if (mt_.pUnk) mt_.pUnk->AddRef();
  if (mt.pbFormat && mt.cbFormat) {
    block_.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
    // The structure copy above still points at the source's block; from here on it points at our
    // own.
    mt_.pbFormat = block_.data();
  } else {
    mt_.pbFormat = nullptr;
  }
}

void MediaType::SetFormat(REFGUID formattype, const void* block, ULONG size) {
  mt_.formattype = formattype;
  const BYTE* bytes = static_cast<const BYTE*>(block);
  if (bytes) {
    block_.assign(bytes, bytes + size);
  } else {
    // A null block gives zeroed bytes: size 88 with no block yields 88 zeros.
    block_.assign(size, 0);
  }
  mt_.cbFormat = size;
  mt_.pbFormat = size ? block_.data() : nullptr;
}

bool MediaType::IsEmpty() const {
  return mt_.majortype == GUID_NULL && mt_.subtype == GUID_NULL && mt_.formattype == GUID_NULL;
}

void MediaType::Clear() {
  if (mt_.pUnk) mt_.pUnk->Release();
  block_.clear();
  std::memset(&mt_, 0, sizeof mt_);
}

const VIDEOINFOHEADER* MediaType::VideoInfo() const {
  // The null test matters on its own, because a type may keep a nonzero cbFormat without a block.
  if (mt_.formattype != FORMAT_VideoInfo || mt_.cbFormat < sizeof(VIDEOINFOHEADER) || !mt_.pbFormat) {
    return nullptr;
  }
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt_.pbFormat);
}

VIDEOINFOHEADER* MediaType::EditVideoInfo() { return const_cast<VIDEOINFOHEADER*>(VideoInfo()); }

HRESULT MediaType::CopyTo(AM_MEDIA_TYPE* out) const { return CopyMediaType(out, &mt_); }

AM_MEDIA_TYPE* MediaType::CreateCopy() const {
  auto* out = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!out) return nullptr;
  if (FAILED(CopyTo(out))) {
    // A failed CopyTo leaves no block or reference behind, so only the structure needs freeing.
    CoTaskMemFree(out);
    return nullptr;
  }
  return out;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  // Cleared at once so that dst never shares src's block. What dst held before is overwritten, not
  // freed.
  dst->pbFormat = nullptr;
  if (src->pbFormat && src->cbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      // No pUnk reference has been taken yet, so zeroing dst leaves nothing for FreeMediaType to
      // release by mistake.
      std::memset(dst, 0, sizeof *dst);
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  if (mt.pUnk) mt.pUnk->Release();
  std::memset(&mt, 0, sizeof mt);
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

bool MatchesPartialType(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full) {
  // The wildcard works one way: GUID_NULL in `full` does not satisfy a GUID that `partial` names.
  auto matches = [](REFGUID want, REFGUID have) { return want == GUID_NULL || want == have; };
  return matches(partial.majortype, full.majortype) && matches(partial.subtype, full.subtype) &&
         matches(partial.formattype, full.formattype);
}

GUID VideoSubtype(int bits, DWORD fourcc) {
  if (fourcc == BI_RGB && bits == 24) return MEDIASUBTYPE_RGB24;
  if (fourcc == BI_RGB && bits == 32) return MEDIASUBTYPE_RGB32;
  if (fourcc == kFourccYUY2 && bits == 16) return MEDIASUBTYPE_YUY2;
  return GUID_NULL;
}

long FrameStride(LONG width, int bits, DWORD fourcc) {
  (void)fourcc;
  if (width <= 0 || bits <= 0) return 0;
  // Adding 31 rounds up to whole DWORDs: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 DWORDs,
  // 12 bytes. The 64-bit product keeps wide rows from overflowing.
  return static_cast<long>((static_cast<int64_t>(width) * bits + 31) / 32 * 4);
}

long FrameLength(LONG width, LONG height, int bits, DWORD fourcc) {
  int64_t length = 0;
  if (__builtin_mul_overflow(Magnitude(height), static_cast<int64_t>(FrameStride(width, bits, fourcc)), &length))
    return INT64_MAX;
  return static_cast<long>(length);
}

MediaType VideoMediaType(LONG width, LONG height, int bits, DWORD fourcc, REFERENCE_TIME avgTimePerFrame) {
  MediaType type;
  AM_MEDIA_TYPE& mt = type.Edit();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = VideoSubtype(bits, fourcc);
  mt.bFixedSizeSamples = TRUE;
  mt.lSampleSize = static_cast<ULONG>(FrameLength(width, height, bits, fourcc));

  VIDEOINFOHEADER vih;
  std::memset(&vih, 0, sizeof vih);
  vih.rcSource = {0, 0, width, static_cast<LONG>(std::min<int64_t>(Magnitude(height), INT32_MAX))};
  vih.rcTarget = vih.rcSource;
  vih.AvgTimePerFrame = avgTimePerFrame;
  if (avgTimePerFrame > 0) {
    // Times are in 100 ns units: 640x480 RGB24 is 921600 bytes, and at 400000 per frame that gives
    // 184320000 bits a second.
    double bitRate = static_cast<double>(mt.lSampleSize) * 8 * 10000000.0 / avgTimePerFrame;
    vih.dwBitRate = bitRate < 4294967295.0 ? static_cast<DWORD>(bitRate) : 0xFFFFFFFFu;
  }
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = width;
  // The sign is kept here, while the rectangles and sizes use the magnitude.
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = static_cast<WORD>(bits);
  vih.bmiHeader.biCompression = fourcc;
  vih.bmiHeader.biSizeImage = mt.lSampleSize;
  type.SetFormat(FORMAT_VideoInfo, &vih, sizeof vih);
  return type;
}

}  // namespace standin
