/*
 * Turns one captured frame of a supported pixel layout into tightly packed, top-down gray, BGR or
 * RGB pixels in a buffer the caller owns. A caller sizes that buffer with ConvertedFrameSize and
 * then calls ConvertFrame with the same format and order. Both go through LayoutOf, which rejects
 * unsupported or oversized formats, so the size and the conversion rest on the same geometry.
 * ConvertFrame then picks a converter by layout: libyuv, the yuv_rows loops for packed 4:2:2 and
 * for luma planes, or TurboJPEG. No state is kept here between calls, and failures leave through
 * Fail.
 */
#include "capture/conversion/frame_conversion.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "libyuv/convert.h"
#include "libyuv/convert_argb.h"
#include "libyuv/convert_from_argb.h"
#include "capture/conversion/pixel_layout.h"
#include "capture/conversion/yuv_rows.h"
#include "capture/engine_failure.h"
#include "libyuv/planar_functions.h"

namespace {

// How a frame of one format lies in memory.
struct Layout {
  PixelLayout source;
  int width;
  // The magnitude of the format's height; its sign survives only in bottomUp.
  int rows;
  bool bottomUp;     // uncompressed RGB with a positive height
  size_t stride;     // bytes per row of the first plane
  size_t needed;     // bytes a whole frame occupies (MJPG: any)
};

// Fail does not return, so a layout comes back only for a format that FindPixelLayout knows.
// FourCC 0 gets a message of its own because there the bit depth, not the code, tells the formats
// apart.
PixelLayout SourceOf(const VideoFormat& format) {
  PixelLayout source{};
  if (FindPixelLayout(format, &source)) return source;
  if (format.fourCC == 0)  // BI_RGB
    Fail("FrameConversion::ConvertFrame - Cannot convert uncompressed RGB frames of %d bits per pixel",
         format.bitsPerPixel);
  Fail("FrameConversion::ConvertFrame - Cannot convert frames of FourCC %s", FourccText(format.fourCC).c_str());
}

// Checks the dimensions before anything is multiplied from them; the int arithmetic in
// ConvertFrame and DecodeMjpg relies on these limits.
Layout LayoutOf(const VideoFormat& format) {
  Layout layout{};
  layout.source = SourceOf(format);
  if (format.width < 0) Fail("FrameConversion::ConvertFrame - Cannot convert frames of width %d", format.width);
  // Widened before negating, since the negative of INT32_MIN does not fit 32 bits. The separate
  // test on rows below catches a zero width, whose product with any height is 0 and would let a
  // huge height through.
  const int64_t rows = format.height < 0 ? -static_cast<int64_t>(format.height) : format.height;
  // libyuv counts in int, four bytes a pixel in its widest step.
  if (static_cast<int64_t>(format.width) * rows > INT32_MAX / 4 || rows > INT32_MAX / 4)
    Fail("FrameConversion::ConvertFrame - Cannot convert frames of %dx%lld: too large", format.width,
         static_cast<long long>(rows));
  layout.width = format.width;
  layout.rows = static_cast<int>(rows);
  const size_t w = static_cast<size_t>(layout.width), h = static_cast<size_t>(layout.rows);
  // Only RGB gives the sign of the height a meaning; for the other layouts the first row in memory
  // is the top one whatever the sign.
  layout.bottomUp =
      (layout.source == PixelLayout::kRgb24 || layout.source == PixelLayout::kRgb32) && format.height > 0;
  const FrameExtent extent = FrameExtentOf(layout.source, w, h);
  layout.stride = extent.stride;
  layout.needed = extent.needed;
  return layout;
}

// A luma plane of `l` (rows `srcStride` apart) to full-range gray.
void LumaPlaneToGray(const uint8_t* src, size_t srcStride, const Layout& l, uint8_t* out) {
  // Chosen once for the frame, so all its rows go through the same implementation.
  const yuv_rows::Path path = yuv_rows::ChosenPath();
  for (int y = 0; y < l.rows; ++y)
    yuv_rows::ExpandLuma(src + y * srcStride, out + static_cast<size_t>(y) * l.width, static_cast<size_t>(l.width),
                         path);
}

// Whatever is neither UYVY nor YVYU counts as YUY2, so call it only for the three packed layouts.
yuv_rows::Packing PackingOf(PixelLayout source) {
  return source == PixelLayout::kUyvy ? yuv_rows::Packing::kUyvy
         : source == PixelLayout::kYvyu ? yuv_rows::Packing::kYvyu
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

// Lets unique_ptr free the decoder on every way out of DecodeMjpg, a throwing Fail included.
struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(static_cast<tjhandle>(handle)); }
};

// Reads the header first and decodes only if the picture has the format's dimensions, because
// `out` was sized from the format and not from the JPEG.
void DecodeMjpg(const uint8_t* frame, size_t frameSize, const Layout& l, PixelOrder order, uint8_t* out) {
  if (frameSize == 0) Fail("FrameConversion::ConvertFrame - MJPG frame is empty");
  // TurboJPEG takes the size as unsigned long, which is 32 bits on Windows even where size_t is
  // 64; without this test the casts below could cut it short.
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

// All three bytes of a pixel are equal, so the result serves BGR and RGB alike and no order is
// passed.
void GreyToRgb(const uint8_t* src, const Layout& l, uint8_t* out) {
  for (int y = 0; y < l.rows; ++y) {
    const uint8_t* row = src + y * l.stride;
    uint8_t* dst = out + static_cast<size_t>(y) * l.width * 3;
    for (int x = 0; x < l.width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = row[x];
  }
}

}  // namespace

int BytesPerPixel(PixelOrder order) { return order == PixelOrder::kGray ? 1 : 3; }

// Bytes that ConvertFrame writes, without row padding: 640x480 takes 307200 in gray and 921600 in
// BGR or RGB. It is 0 when either dimension is 0, and an unsupported format fails here just as it
// does in ConvertFrame.
size_t ConvertedFrameSize(const VideoFormat& format, PixelOrder order) {
  const Layout layout = LayoutOf(format);
  return static_cast<size_t>(layout.width) * layout.rows * BytesPerPixel(order);
}

void ConvertFrame(const VideoFormat& format, const unsigned char* frame, size_t frameSize, PixelOrder order,
                  unsigned char* out) {
  const Layout l = LayoutOf(format);
  // Comes before the length check, so an empty picture succeeds without touching `frame` or `out`,
  // even for MJPG.
  if (l.width == 0 || l.rows == 0) return;
  // A longer frame is accepted; for uncompressed layouts the bytes past the picture are ignored.
  if (frameSize < l.needed)
    Fail("FrameConversion::ConvertFrame - Frame of %llu bytes is shorter than the %llu of its format (%dx%d %s)",
         static_cast<unsigned long long>(frameSize), static_cast<unsigned long long>(l.needed), l.width, l.rows, FourccText(format.fourCC).c_str());
  const int w = l.width, h = l.rows;
  const int stride = static_cast<int>(l.stride);
  // libyuv reads a negative height as a bottom-up source.
  const int signedRows = l.bottomUp ? -h : h;
  // Fits an int: with at least one row, LayoutOf has held the width to INT32_MAX / 4, and a pixel
  // takes at most 3 bytes here.
  const int outStride = w * BytesPerPixel(order);
  const uint8_t* chroma = frame + static_cast<size_t>(w) * h;
  // Chroma is halved both ways, rounding up for odd sizes. At 5x3 the luma takes 15 bytes and each
  // chroma plane 3x2 = 6, so the planes start at 15 and 21.
  const uint8_t* secondChroma = chroma + static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
  switch (l.source) {
    // Stored as B, G, R, which is libyuv's RGB24; its RAW is R, G, B. BGR output is therefore a
    // plain copy that drops row padding and flips a bottom-up picture.
    case PixelLayout::kRgb24:
      if (order == PixelOrder::kBgr)
        libyuv::CopyPlane(frame, stride, out, outStride, w * 3, signedRows);
      else if (order == PixelOrder::kRgb)
        libyuv::RAWToRGB24(frame, stride, out, outStride, w, signedRows);  // the same swap of R and B
      else
        libyuv::RGB24ToJ400(frame, stride, out, outStride, w, signedRows);
      return;
    case PixelLayout::kRgb32:
      if (order == PixelOrder::kBgr)
        libyuv::ARGBToRGB24(frame, stride, out, outStride, w, signedRows);
      else if (order == PixelOrder::kRgb)
        libyuv::ARGBToRAW(frame, stride, out, outStride, w, signedRows);
      else
        libyuv::ARGBToJ400(frame, stride, out, outStride, w, signedRows);
      return;
    case PixelLayout::kYuy2:
    case PixelLayout::kUyvy:
    case PixelLayout::kYvyu:
      Packed422(frame, l, order, out);
      return;
    // An interleaved chroma row holds a pair for every two pixels, rounded up: 6 bytes at width 5.
    // Gray needs the luma plane alone.
    case PixelLayout::kNv12:
      if (order == PixelOrder::kBgr)
        libyuv::NV12ToRGB24(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else if (order == PixelOrder::kRgb)
        libyuv::NV12ToRAW(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else
        LumaPlaneToGray(frame, l.stride, l, out);
      return;
    case PixelLayout::kNv21:
      if (order == PixelOrder::kBgr)
        libyuv::NV21ToRGB24(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else if (order == PixelOrder::kRgb)
        libyuv::NV21ToRAW(frame, w, chroma, (w + 1) / 2 * 2, out, outStride, w, h);
      else
        LumaPlaneToGray(frame, l.stride, l, out);
      return;
    case PixelLayout::kI420:
    case PixelLayout::kYv12: {
      // The two layouts differ only in which chroma plane comes first: U in I420, V in YV12.
      const uint8_t* u = l.source == PixelLayout::kI420 ? chroma : secondChroma;
      const uint8_t* v = l.source == PixelLayout::kI420 ? secondChroma : chroma;
      const int half = (w + 1) / 2;
      if (order == PixelOrder::kBgr)
        libyuv::I420ToRGB24(frame, w, u, half, v, half, out, outStride, w, h);
      else if (order == PixelOrder::kRgb)
        libyuv::I420ToRAW(frame, w, u, half, v, half, out, outStride, w, h);
      else
        LumaPlaneToGray(frame, l.stride, l, out);
      return;
    }
    // Gray is copied as it stands, without the range expansion that the luma of the YUV layouts
    // gets.
    case PixelLayout::kGrey:
      if (order == PixelOrder::kGray)
        libyuv::CopyPlane(frame, stride, out, outStride, w, h);
      else
        GreyToRgb(frame, l, out);
      return;
    case PixelLayout::kMjpg:
      DecodeMjpg(frame, frameSize, l, order, out);
      return;
  }
}

// The first character is the lowest byte: 0x32595559 gives 'YUY2' (844715353). One unprintable
// byte makes the whole result the bare number, so messages stay readable.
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
