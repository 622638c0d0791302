/*
 * Works out where each plane of a frame lies, both in the device's buffer and in the layout its
 * media type calls for, and copies a frame from the one to the other. Build does the arithmetic
 * for both public layout functions, adding planes in memory order, since each offset follows from
 * the plane before. Same tells whether the two layouts agree, and RepackFrame moves the rows when
 * they don't. A format without a known plane structure gets no planes at all.
 */
#include "platform/video_sources/frame_layout.h"

#include <cstring>

#include "platform/emulation/graph/media_type.h"

namespace standin {
namespace {

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 15 bytes and take a stride of 16.
size_t DibStride(size_t width, size_t bits) { return (width * bits + 31) / 32 * 4; }

// One plane after the last one, in both layouts.
void Add(FrameLayout* layout, size_t rows, size_t rowBytes, size_t deviceStride, size_t typeStride) {
  FramePlane& plane = layout->planes[layout->planeCount];
  plane.rows = rows;
  plane.rowBytes = rowBytes;
  plane.deviceStride = deviceStride;
  plane.typeStride = typeStride;
  if (layout->planeCount > 0) {
    const FramePlane& last = layout->planes[layout->planeCount - 1];
    // For NV12 at 640x480 with a device stride of 768, the chroma plane starts at 368640 in the
    // device's buffer and at 307200 in the media type's.
    plane.deviceOffset = last.deviceOffset + last.rows * last.deviceStride;
    plane.typeOffset = last.typeOffset + last.rows * last.typeStride;
  }
  ++layout->planeCount;
}

// With `typed`, the device's rows are the media type's and `deviceStride` is
// not read.
bool Build(uint32_t fourcc, int bits, uint32_t width, uint32_t height, bool typed, uint32_t deviceStride,
           FrameLayout* layout) {
  *layout = FrameLayout();
  // Halves round up, so an odd last column or row keeps its chroma: a width of 5 has 3 chroma
  // samples, and a YUY2 row of 12 bytes.
  const size_t w = width, h = height, halfW = (w + 1) / 2, halfH = (h + 1) / 2;
  size_t rowBytes = 0, typeStride = 0;  // of the first plane
  bool semiPlanar = false, planar = false;
  if (fourcc == BI_RGB && bits == 24) {
    rowBytes = w * 3;
    typeStride = DibStride(w, 24);
  } else if (fourcc == BI_RGB && bits == 32) {
    rowBytes = typeStride = w * 4;
  } else if (fourcc == FourCC("YUY2") || fourcc == FourCC("UYVY") || fourcc == FourCC("YVYU")) {
    rowBytes = halfW * 4;
    typeStride = DibStride(w, 16);
  } else if (fourcc == FourCC("Y800")) {
    rowBytes = typeStride = w;
  } else if (fourcc == FourCC("NV12") || fourcc == FourCC("NV21")) {
    rowBytes = typeStride = w;
    semiPlanar = true;
  } else if (fourcc == FourCC("I420") || fourcc == FourCC("YV12")) {
    rowBytes = typeStride = w;
    planar = true;
  } else {
    return true;  // compressed, or frames of any layout: as they come
  }
  // A device stride of zero means rows without padding.
  const size_t stride = typed ? typeStride : deviceStride ? deviceStride : rowBytes;
  if (stride < rowBytes) return false;
  Add(layout, h, rowBytes, stride, typeStride);
  if (semiPlanar) Add(layout, halfH, halfW * 2, typed ? halfW * 2 : stride, halfW * 2);
  if (planar) {
    // The chroma planes' rows are half the luma's, as V4L2 has it.
    const size_t chromaStride = typed ? halfW : stride / 2;
    // Halving rounds down, so a luma stride that passed can still leave chroma rows short: at
    // width 5, a stride of 5 gives 2 bytes where 3 are needed.
    if (chromaStride < halfW) return false;
    Add(layout, halfH, halfW, chromaStride, halfW);
    Add(layout, halfH, halfW, chromaStride, halfW);
  }
  const FramePlane& last = layout->planes[layout->planeCount - 1];
  // The last row's padding counts in deviceSpan but not here. YUY2 at 640x480 with a stride of
  // 1344 has 645056 bytes and a span of 645120.
  layout->deviceBytes = last.deviceOffset + (last.rows - 1) * last.deviceStride + last.rowBytes;
  layout->deviceSpan = last.deviceOffset + last.rows * last.deviceStride;
  layout->typeBytes = last.typeOffset + last.rows * last.typeStride;
  // With no rows, the unsigned rows - 1 above wraps around, so the sizes are set to zero outright.
  if (h == 0) layout->deviceBytes = layout->deviceSpan = layout->typeBytes = 0;
  return true;
}

}  // namespace

bool FrameLayout::Same() const {
  // Without planes the loop finds no difference, so compressed frames count as the same in both
  // layouts.
  for (size_t i = 0; i < planeCount; ++i) {
    const FramePlane& p = planes[i];
    if (p.deviceOffset != p.typeOffset || p.deviceStride != p.typeStride) return false;
  }
  return true;
}

bool FrameLayoutOf(uint32_t fourcc, int bits, uint32_t width, uint32_t height, uint32_t deviceStride,
                   FrameLayout* layout) {
  return Build(fourcc, bits, width, height, false, deviceStride, layout);
}

FrameLayout MediaTypeFrameLayout(uint32_t fourcc, int bits, uint32_t width, uint32_t height) {
  FrameLayout layout;
  // The result can be ignored: typed strides are never shorter than their rows, so neither refusal
  // in Build applies.
  Build(fourcc, bits, width, height, true, 0, &layout);
  return layout;
}

void RepackFrame(const FrameLayout& layout, const uint8_t* device, uint8_t* type) {
  for (size_t i = 0; i < layout.planeCount; ++i) {
    const FramePlane& p = layout.planes[i];
    for (size_t row = 0; row < p.rows; ++row) {
      uint8_t* to = type + p.typeOffset + row * p.typeStride;
      // Only rowBytes are read from each row, so a device buffer that ends without the last row's
      // padding is enough. The two buffers must not overlap, and `type` needs room for typeBytes.
      std::memcpy(to, device + p.deviceOffset + row * p.deviceStride, p.rowBytes);
      // A DIB row's padding, set so that no stale bytes show.
      std::memset(to + p.rowBytes, 0, p.typeStride - p.rowBytes);
    }
  }
}

}  // namespace standin
