// AM_MEDIA_TYPE helpers: the stand-in's own copies, the copies it hands out
// (CoTaskMemAlloc, format block first), and the video types of the virtual card.
#pragma once

#include <vector>

#include "platform/emulation/graph/strmif.h"

namespace standin {

// A media type owned by a stand-in object. Its format block lives in ordinary
// memory, so keeping one does not show up as an outstanding task allocation;
// only the copies handed to callers use CoTaskMemAlloc. A type whose cbFormat is
// set but whose pbFormat is null keeps exactly that shape.
class MediaType {
 public:
  MediaType();
  explicit MediaType(const AM_MEDIA_TYPE& mt);
  MediaType(const MediaType& other);
  MediaType& operator=(const MediaType& other);
  ~MediaType();

  const AM_MEDIA_TYPE& Get() const { return mt_; }
  // For filling in fields; call SetFormat to change the block.
  AM_MEDIA_TYPE& Edit() { return mt_; }
  void SetFormat(REFGUID formattype, const void* block, ULONG size);
  bool IsEmpty() const;
  void Clear();

  // The VIDEOINFOHEADER, or null unless formattype is FORMAT_VideoInfo with a
  // full block.
  const VIDEOINFOHEADER* VideoInfo() const;
  VIDEOINFOHEADER* EditVideoInfo();

  // Fills a caller's structure; its format block is CoTaskMemAlloc'ed.
  HRESULT CopyTo(AM_MEDIA_TYPE* out) const;
  // A CoTaskMemAlloc'ed structure and block, or null when out of memory.
  AM_MEDIA_TYPE* CreateCopy() const;

 private:
  void Assign(const AM_MEDIA_TYPE& mt);
  AM_MEDIA_TYPE mt_;
  std::vector<BYTE> block_;
};

// Deep copy into a caller's structure (format block by CoTaskMemAlloc, pUnk
// AddRef'ed).
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// Frees the format block and releases pUnk, leaving the structure zeroed.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then CoTaskMemFree on the structure itself.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);

// Whether every GUID that `partial` gives (not GUID_NULL) equals `full`'s.
bool MatchesPartialType(const AM_MEDIA_TYPE& partial, const AM_MEDIA_TYPE& full);

// A FourCC as biCompression holds it: the first character in the low byte.
constexpr DWORD FourCC(const char (&code)[5]) {
  return static_cast<DWORD>(static_cast<unsigned char>(code[0])) |
         static_cast<DWORD>(static_cast<unsigned char>(code[1])) << 8 |
         static_cast<DWORD>(static_cast<unsigned char>(code[2])) << 16 |
         static_cast<DWORD>(static_cast<unsigned char>(code[3])) << 24;
}
constexpr DWORD kFourccYUY2 = FourCC("YUY2");
constexpr DWORD kFourccUYVY = FourCC("UYVY");
constexpr DWORD kFourccNV12 = FourCC("NV12");
constexpr DWORD kFourccI420 = FourCC("I420");
constexpr DWORD kFourccMJPG = FourCC("MJPG");
static_assert(kFourccYUY2 == 0x32595559, "FourCC's byte order");

// RGB24, RGB32 or YUY2 for those layouts, else GUID_NULL.
GUID VideoSubtype(int bits, DWORD fourcc);
// Bytes per row, as in any DIB: width x bits rounded up to whole DWORDs (for
// YUY2's even widths, 2 bytes a pixel).
long FrameStride(LONG width, int bits, DWORD fourcc);
// |height| rows of FrameStride; a length past the int64 range saturates.
long FrameLength(LONG width, LONG height, int bits, DWORD fourcc);
// |value|, which for INT32_MIN does not fit a LONG.
inline int64_t Magnitude(LONG value) { return value < 0 ? -static_cast<int64_t>(value) : value; }

// MEDIATYPE_Video / subtype by layout / FORMAT_VideoInfo with a full
// VIDEOINFOHEADER (biSizeImage and lSampleSize = FrameLength).
MediaType VideoMediaType(LONG width, LONG height, int bits, DWORD fourcc, REFERENCE_TIME avgTimePerFrame);

}  // namespace standin
