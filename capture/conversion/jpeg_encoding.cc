#include "capture/conversion/jpeg_encoding.h"

#include <turbojpeg.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capture/conversion/frame_conversion.h"
#include "capture/conversion/pixel_layout.h"
#include "capture/engine_failure.h"
#include "libyuv/convert.h"
#include "libyuv/planar_functions.h"

namespace {

PixelLayout LayoutOf(const VideoFormat& format) {
  PixelLayout layout{};
  if (!FindPixelLayout(format, &layout)) {
    if (format.fourCC == 0)  // BI_RGB
      Fail("FrameConversion::EncodeJpeg - Cannot encode uncompressed RGB frames of %d bits per pixel",
           format.bitsPerPixel);
    Fail("FrameConversion::EncodeJpeg - Cannot encode frames of FourCC %s", FourccText(format.fourCC).c_str());
  }
  if (layout == PixelLayout::kMjpg) Fail("FrameConversion::EncodeJpeg - MJPG frames are JPEGs already");
  return layout;
}

// JPEG's YCbCr is full range; devices send BT.601 limited range (luma
// 16..235, chroma 16..240 about 128), as the picture conversions read it:
// luma (y - 16) x 255/219, chroma (c - 128) x 255/224 + 128, here as
// 16-bit high halves of (v x 256 + 128) x 298 or 291, rounded, saturated. A
// third of the encoding's time went into these as plain loops, which the
// compiler does not vectorize well: SSE2 where there is SSE2, the same
// arithmetic byte by byte elsewhere and for the last bytes.
void WidenLumaScalar(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t d = src[i] > 16 ? src[i] - 16u : 0u;
    const uint32_t full = ((d << 8 | 0x80) * 298) >> 16;
    dst[i] = static_cast<uint8_t>(full > 255 ? 255 : full);
  }
}

void WidenChromaScalar(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t scaled = ((static_cast<uint32_t>(src[i]) << 8 | 0x80) * 291) >> 16;
    const uint32_t full = scaled > 17 ? scaled - 17 : 0;  // - 128 x 291/256 + 128, rounded
    dst[i] = static_cast<uint8_t>(full > 255 ? 255 : full);
  }
}

#if defined(__SSE2__)
void WidenLuma(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i k16 = _mm_set1_epi8(16), half = _mm_set1_epi8(static_cast<char>(0x80)), k298 = _mm_set1_epi16(298);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i d = _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), k16);
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(half, d), k298);  // d x 256 + 128
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(half, d), k298);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  WidenLumaScalar(src + i, dst + i, count - i);
}

void WidenChroma(const uint8_t* src, uint8_t* dst, size_t count) {
  const __m128i half = _mm_set1_epi8(static_cast<char>(0x80)), k291 = _mm_set1_epi16(291), k17 = _mm_set1_epi16(17);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = _mm_subs_epu16(_mm_mulhi_epu16(_mm_unpacklo_epi8(half, c), k291), k17);
    const __m128i hi = _mm_subs_epu16(_mm_mulhi_epu16(_mm_unpackhi_epi8(half, c), k291), k17);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  WidenChromaScalar(src + i, dst + i, count - i);
}
#else
void WidenLuma(const uint8_t* src, uint8_t* dst, size_t count) { WidenLumaScalar(src, dst, count); }
void WidenChroma(const uint8_t* src, uint8_t* dst, size_t count) { WidenChromaScalar(src, dst, count); }
#endif

struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(static_cast<tjhandle>(handle)); }
};

struct TurboJpegFree {
  void operator()(unsigned char* bytes) const { tjFree(bytes); }
};

// Whole frames take megabytes of planes and output, which fresh each time
// cost page faults (under Wine more than the planes' work itself): the last
// scratch let go waits for the next encoding. One is kept, no lock taken.
std::atomic<JpegScratch*> spareScratch{nullptr};

}  // namespace

struct JpegScratch {
  std::unique_ptr<void, TurboJpegDestroy> encoder;
  std::unique_ptr<uint8_t[]> planes;  // Y, U, V of a 4:2:0 frame, rows packed
  size_t planesSize = 0;
  std::unique_ptr<unsigned char, TurboJpegFree> out;  // tjBufSize's worst case
  unsigned long outSize = 0;

  uint8_t* Planes(size_t size) {
    if (planesSize < size) {
      planes.reset(new uint8_t[size]);  // every byte written before it is read
      planesSize = size;
    }
    return planes.get();
  }
};

void JpegScratchRelease::operator()(JpegScratch* scratch) const {
  JpegScratch* none = nullptr;
  if (!spareScratch.compare_exchange_strong(none, scratch)) delete scratch;
}

bool IsJpegFormat(const VideoFormat& format) {
  PixelLayout layout{};
  return FindPixelLayout(format, &layout) && layout == PixelLayout::kMjpg;
}

JpegBytes EncodeJpeg(const VideoFormat& format, const unsigned char* frame, size_t frameSize, int quality) {
  const PixelLayout kind = LayoutOf(format);
  // The size limits the picture conversions set (libyuv counts in int).
  ConvertedFrameSize(format, PixelOrder::kGray);
  const int w = format.width;
  const int h = format.height < 0 ? -format.height : format.height;
  if (w == 0 || h == 0) Fail("FrameConversion::EncodeJpeg - Cannot encode frames of %dx%d", w, h);
  const size_t width = static_cast<size_t>(w), rows = static_cast<size_t>(h);
  const size_t halfW = (width + 1) / 2, halfH = (rows + 1) / 2;
  const FrameExtent extent = FrameExtentOf(kind, width, rows);
  const size_t stride = extent.stride, needed = extent.needed;
  if (frameSize < needed)
    Fail("FrameConversion::EncodeJpeg - Frame of %llu bytes is shorter than the %llu of its format (%dx%d %s)",
         static_cast<unsigned long long>(frameSize), static_cast<unsigned long long>(needed), w, h,
         FourccText(format.fourCC).c_str());

  JpegBytes jpeg;
  jpeg.scratch.reset(spareScratch.exchange(nullptr));
  if (!jpeg.scratch) jpeg.scratch.reset(new JpegScratch());
  JpegScratch& scratch = *jpeg.scratch;
  if (!scratch.encoder) scratch.encoder.reset(tjInitCompress());
  if (!scratch.encoder) Fail("FrameConversion::EncodeJpeg - Cannot start the JPEG encoder");
  tjhandle tj = static_cast<tjhandle>(scratch.encoder.get());
  const unsigned long bound = tjBufSize(w, h, kind == PixelLayout::kGrey ? TJSAMP_GRAY : TJSAMP_420);
  if (bound == static_cast<unsigned long>(-1))
    Fail("FrameConversion::EncodeJpeg - The JPEG encoder failed: %s", tjGetErrorStr2(tj));
  if (scratch.outSize < bound) {
    scratch.out.reset(tjAlloc(static_cast<int>(bound)));
    scratch.outSize = scratch.out ? bound : 0;
    if (!scratch.out) throw std::bad_alloc();
  }
  unsigned char* out = scratch.out.get();
  unsigned long outSize = scratch.outSize;
  int failed = 0;
  if (kind == PixelLayout::kRgb24 || kind == PixelLayout::kRgb32 || kind == PixelLayout::kGrey) {
    const int pixelFormat = kind == PixelLayout::kRgb24 ? TJPF_BGR : kind == PixelLayout::kRgb32 ? TJPF_BGRX : TJPF_GRAY;
    const int flags = TJFLAG_NOREALLOC | ((kind != PixelLayout::kGrey && format.height > 0) ? TJFLAG_BOTTOMUP : 0);
    failed = tjCompress2(tj, frame, w, static_cast<int>(stride), h, pixelFormat, &out, &outSize,
                         kind == PixelLayout::kGrey ? TJSAMP_GRAY : TJSAMP_420, quality, flags);
  } else {
    const size_t lumaBytes = width * rows, chromaBytes = halfW * halfH;
    uint8_t* const Y = scratch.Planes(lumaBytes + 2 * chromaBytes);
    uint8_t* const U = Y + lumaBytes;
    uint8_t* const V = U + chromaBytes;
    const int half = static_cast<int>(halfW), halfRows = static_cast<int>(halfH);
    const uint8_t* chroma = frame + width * rows;
    // Packed 4:2:2 goes to planes first, then widens in place; planar
    // frames widen straight from their own planes.
    switch (kind) {
      case PixelLayout::kYuy2:
      case PixelLayout::kYvyu:  // YUY2 with U and V trading places
      case PixelLayout::kUyvy: {
        uint8_t* u = kind == PixelLayout::kYvyu ? V : U;
        uint8_t* v = kind == PixelLayout::kYvyu ? U : V;
        if (kind == PixelLayout::kUyvy)
          libyuv::UYVYToI420(frame, static_cast<int>(stride), Y, w, u, half, v, half, w, h);
        else
          libyuv::YUY2ToI420(frame, static_cast<int>(stride), Y, w, u, half, v, half, w, h);
        WidenLuma(Y, Y, lumaBytes);
        WidenChroma(U, U, 2 * chromaBytes);
        break;
      }
      case PixelLayout::kNv12:
      case PixelLayout::kNv21:
        WidenLuma(frame, Y, lumaBytes);
        libyuv::SplitUVPlane(chroma, half * 2, kind == PixelLayout::kNv12 ? U : V, half, kind == PixelLayout::kNv12 ? V : U, half,
                             half, halfRows);
        WidenChroma(U, U, 2 * chromaBytes);
        break;
      default: {  // I420, YV12
        const uint8_t* second = chroma + chromaBytes;
        WidenLuma(frame, Y, lumaBytes);
        WidenChroma(kind == PixelLayout::kI420 ? chroma : second, U, chromaBytes);
        WidenChroma(kind == PixelLayout::kI420 ? second : chroma, V, chromaBytes);
        break;
      }
    }
    const unsigned char* sources[3] = {Y, U, V};
    const int strides[3] = {w, half, half};
    failed = tjCompressFromYUVPlanes(tj, sources, w, strides, h, TJSAMP_420, &out, &outSize, quality,
                                     TJFLAG_NOREALLOC);
  }
  if (failed != 0) Fail("FrameConversion::EncodeJpeg - The JPEG encoder failed: %s", tjGetErrorStr2(tj));
  jpeg.data = out;
  jpeg.size = outSize;
  return jpeg;
}
