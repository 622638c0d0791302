#include "capture/conversion/frame_conversion.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"
#include "libyuv/convert_from_argb.h"
#include "capture/conversion/yuv_rows.h"
#include "capture/engine_failure.h"
#include "libyuv/planar_functions.h"

namespace {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

enum class Source { kRgb24, kRgb32, kYuy2, kUyvy, kYvyu, kNv12, kNv21, kI420, kYv12, kGrey, kMjpg };

// How a frame of one format lies in memory.
struct Layout {
  Source source;
  int width;
  int rows;
  bool bottomUp;     // uncompressed RGB with a positive height
  size_t stride;     // bytes per row of the first plane
  size_t needed;     // bytes a whole frame occupies (MJPG: any)
};

size_t DibStride(int width, int bits) { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }

Source SourceOf(const VideoFormat& format) {
  const uint32_t fourcc = static_cast<uint32_t>(format.fourCC);
  if (fourcc == 0) {  // BI_RGB
    if (format.bitsPerPixel == 24) return Source::kRgb24;
    if (format.bitsPerPixel == 32) return Source::kRgb32;
    Fail("FrameConversion::ConvertFrame - Cannot convert uncompressed RGB frames of %d bits per pixel",
         format.bitsPerPixel);
  }
  switch (fourcc) {
    case Fourcc('Y', 'U', 'Y', '2'):
    case Fourcc('Y', 'U', 'Y', 'V'):
      return Source::kYuy2;
    case Fourcc('U', 'Y', 'V', 'Y'):
      return Source::kUyvy;
    case Fourcc('Y', 'V', 'Y', 'U'):
      return Source::kYvyu;
    case Fourcc('N', 'V', '1', '2'):
      return Source::kNv12;
    case Fourcc('N', 'V', '2', '1'):
      return Source::kNv21;
    case Fourcc('I', '4', '2', '0'):
    case Fourcc('I', 'Y', 'U', 'V'):
      return Source::kI420;
    case Fourcc('Y', 'V', '1', '2'):
      return Source::kYv12;
    case Fourcc('G', 'R', 'E', 'Y'):
    case Fourcc('Y', '8', '0', '0'):
      return Source::kGrey;
    case Fourcc('M', 'J', 'P', 'G'):
      return Source::kMjpg;
    default:
      Fail("FrameConversion::ConvertFrame - Cannot convert frames of FourCC %s", FourccText(format.fourCC).c_str());
  }
}

Layout LayoutOf(const VideoFormat& format) {
  Layout layout{};
  layout.source = SourceOf(format);
  if (format.width < 0) Fail("FrameConversion::ConvertFrame - Cannot convert frames of width %d", format.width);
  const int64_t rows = format.height < 0 ? -static_cast<int64_t>(format.height) : format.height;
  // libyuv counts in int, four bytes a pixel in its widest step.
  if (static_cast<int64_t>(format.width) * rows > INT32_MAX / 4 || rows > INT32_MAX / 4)
    Fail("FrameConversion::ConvertFrame - Cannot convert frames of %dx%lld: too large", format.width,
         static_cast<long long>(rows));
  layout.width = format.width;
  layout.rows = static_cast<int>(rows);
  const size_t w = static_cast<size_t>(layout.width), h = static_cast<size_t>(layout.rows);
  const size_t halfW = (w + 1) / 2, halfH = (h + 1) / 2;
  switch (layout.source) {
    case Source::kRgb24:
    case Source::kRgb32:
      layout.bottomUp = format.height > 0;
      layout.stride = DibStride(layout.width, layout.source == Source::kRgb24 ? 24 : 32);
      layout.needed = h == 0 ? 0 : (h - 1) * layout.stride + w * (layout.source == Source::kRgb24 ? 3 : 4);
      break;
    case Source::kYuy2:
    case Source::kUyvy:
    case Source::kYvyu:
      layout.stride = DibStride(layout.width, 16);
      layout.needed = h == 0 ? 0 : (h - 1) * layout.stride + halfW * 4;
      break;
    case Source::kNv12:
    case Source::kNv21:
      layout.stride = w;
      layout.needed = w * h + halfW * 2 * halfH;
      break;
    case Source::kI420:
    case Source::kYv12:
      layout.stride = w;
      layout.needed = w * h + 2 * halfW * halfH;
      break;
    case Source::kGrey:
      layout.stride = w;
      layout.needed = w * h;
      break;
    case Source::kMjpg:
      layout.needed = 0;
      break;
  }
  return layout;
}

// A luma plane of `l` (rows `srcStride` apart) to full-range gray.
void LumaPlaneToGray(const uint8_t* src, size_t srcStride, const Layout& l, uint8_t* out) {
  const yuv_rows::Path path = yuv_rows::ChosenPath();
  for (int y = 0; y < l.rows; ++y)
    yuv_rows::ExpandLuma(src + y * srcStride, out + static_cast<size_t>(y) * l.width, static_cast<size_t>(l.width),
                         path);
}

yuv_rows::Packing PackingOf(Source source) {
  return source == Source::kUyvy ? yuv_rows::Packing::kUyvy
         : source == Source::kYvyu ? yuv_rows::Packing::kYvyu
                                   : yuv_rows::Packing::kYuy2;
}

// Packed 4:2:2 to gray, BGR or RGB, a row at a time in one pass.
void Packed422(const uint8_t* src, const Layout& l, PixelOrder order, uint8_t* out) {
  const yuv_rows::Path path = yuv_rows::ChosenPath();
  const yuv_rows::Packing packing = PackingOf(l.source);
  const size_t width = static_cast<size_t>(l.width);
  const size_t outStride = width * BytesPerPixel(order);
  for (int y = 0; y < l.rows; ++y) {
    const uint8_t* row = src + y * l.stride;
    uint8_t* dst = out + static_cast<size_t>(y) * outStride;
    if (order == PixelOrder::kGray)
      yuv_rows::PackedToGray(packing, row, dst, width, path);
    else
      yuv_rows::PackedToRgb(packing, order == PixelOrder::kBgr, row, dst, width, path);
  }
}

struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(static_cast<tjhandle>(handle)); }
};

void DecodeMjpg(const uint8_t* frame, size_t frameSize, const Layout& l, PixelOrder order, uint8_t* out) {
  if (frameSize == 0) Fail("FrameConversion::ConvertFrame - MJPG frame is empty");
  if (frameSize > ULONG_MAX) Fail("FrameConversion::ConvertFrame - MJPG frame too large");
  std::unique_ptr<void, TurboJpegDestroy> handle(tjInitDecompress());
  if (!handle) Fail("FrameConversion::ConvertFrame - Cannot start the JPEG decoder");
  tjhandle tj = static_cast<tjhandle>(handle.get());
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj, frame, static_cast<unsigned long>(frameSize), &width, &height, &subsampling,
                          &colourspace) != 0)
    Fail("FrameConversion::ConvertFrame - MJPG frame does not decode: %s", tjGetErrorStr2(tj));
  if (width != l.width || height != l.rows)
    Fail("FrameConversion::ConvertFrame - MJPG frame is %dx%d, not the format's %dx%d", width, height, l.width,
         l.rows);
  const int pixelFormat = order == PixelOrder::kBgr ? TJPF_BGR : order == PixelOrder::kRgb ? TJPF_RGB : TJPF_GRAY;
  const int pitch = l.width * BytesPerPixel(order);
  // A warning (a truncated or slightly damaged frame, as webcams send) still
  // leaves a whole picture; only an error is a failure.
  if (tjDecompress2(tj, frame, static_cast<unsigned long>(frameSize), out, l.width, pitch, l.rows, pixelFormat, 0) !=
          0 &&
      tjGetErrorCode(tj) != TJERR_WARNING)
    Fail("FrameConversion::ConvertFrame - MJPG frame does not decode: %s", tjGetErrorStr2(tj));
}

void GreyToRgb(const uint8_t* src, const Layout& l, uint8_t* out) {
  for (int y = 0; y < l.rows; ++y) {
    const uint8_t* row = src + y * l.stride;
    uint8_t* dst = out + static_cast<size_t>(y) * l.width * 3;
    for (int x = 0; x < l.width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = row[x];
  }
}

}  // namespace

int BytesPerPixel(PixelOrder order) { return order == PixelOrder::kGray ? 1 : 3; }

size_t ConvertedFrameSize(const VideoFormat& format, PixelOrder order) {
  const Layout layout = LayoutOf(format);
  return static_cast<size_t>(layout.width) * layout.rows * BytesPerPixel(order);
}

void ConvertFrame(const VideoFormat& format, const unsigned char* frame, size_t frameSize, PixelOrder order,
                  unsigned char* out) {
  const Layout l = LayoutOf(format);
  if (l.width == 0 || l.rows == 0) return;
  if (frameSize < l.needed)
    Fail("FrameConversion::ConvertFrame - Frame of %llu bytes is shorter than the %llu of its format (%dx%d %s)",
         static_cast<unsigned long long>(frameSize), static_cast<unsigned long long>(l.needed), l.width, l.rows, FourccText(format.fourCC).c_str());
  const int w = l.width, h = l.rows;
  const int stride = static_cast<int>(l.stride);
  // libyuv reads a negative height as a bottom-up source.
  const int signedRows = l.bottomUp ? -h : h;
  const int outStride = w * BytesPerPixel(order);
  const uint8_t* chroma = frame + static_cast<size_t>(w) * h;
  const uint8_t* secondChroma = chroma + static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  switch (l.source) {
    case Source::kRgb24:
      if (order == PixelOrder::kBgr)
        libyuv::CopyPlane(frame, stride, out, outStride, w * 3, signedRows);
      else if (order == PixelOrder::kRgb)
        libyuv::RAWToRGB24(frame, stride, out, outStride, w, signedRows);  // the same swap of R and B
      else
        libyuv::RGB24ToJ400(frame, stride, out, outStride, w, signedRows);
      return;
    case Source::kRgb32:
      if (order == PixelOrder::kBgr)
        libyuv::ARGBToRGB24(frame, stride, out, outStride, w, signedRows);
      else if (order == PixelOrder::kRgb)
        libyuv::ARGBToRAW(frame, stride, out, outStride, w, signedRows);
      else
        libyuv::ARGBToJ400(frame, stride, out, outStride, w, signedRows);
      return;
    case Source::kYuy2:
    case Source::kUyvy:
    case Source::kYvyu:
      Packed422(frame, l, order, out);
      return;
    case Source::kNv12:
      if (order == PixelOrder::kBgr)
        libyuv::NV12ToRGB24(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else if (order == PixelOrder::kRgb)
        libyuv::NV12ToRAW(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else
        LumaPlaneToGray(frame, l.stride, l, out);
      return;
    case Source::kNv21:
      if (order == PixelOrder::kBgr)
        libyuv::NV21ToRGB24(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else if (order == PixelOrder::kRgb)
        libyuv::NV21ToRAW(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else
        LumaPlaneToGray(frame, l.stride, l, out);
      return;
    case Source::kI420:
    case Source::kYv12: {
      const uint8_t* u = l.source == Source::kI420 ? chroma : secondChroma;
      const uint8_t* v = l.source == Source::kI420 ? secondChroma : chroma;
      const int half = (w + 1) / 2;
      if (order == PixelOrder::kBgr)
        libyuv::I420ToRGB24(frame, w, u, half, v, half, out, outStride, w, h);
      else if (order == PixelOrder::kRgb)
        libyuv::I420ToRAW(frame, w, u, half, v, half, out, outStride, w, h);
      else
        LumaPlaneToGray(frame, l.stride, l, out);
      return;
    }
    case Source::kGrey:
      if (order == PixelOrder::kGray)
        libyuv::CopyPlane(frame, stride, out, outStride, w, h);
      else
        GreyToRgb(frame, l, out);
      return;
    case Source::kMjpg:
      DecodeMjpg(frame, frameSize, l, order, out);
      return;
  }
}

std::string FourccText(int32_t fourCC) {
  const uint32_t code = static_cast<uint32_t>(fourCC);
  std::string text = "'";
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return std::to_string(code);
    text += c;
  }
  return text + "' (" + std::to_string(code) + ")";
}
