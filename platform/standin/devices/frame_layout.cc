/*
 * Works out where each plane of a raw frame starts and how far apart its rows are, both as the
 * driver lays them and as the media type does, then copies rows from one arrangement to the other.
 * The layout comes first, built plane by plane; the copy relies on it and checks no sizes itself.
 */
#include "platform/standin/devices/v4l2/v4l2_frame_layout.h"

#include <linux/videodev2.h>

#include <cstring>

namespace standin {
namespace {

// Rounds a row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, so 3 units or 12 bytes.
size_t DibStride(size_t width, size_t bits) { return (width * bits + 31) / 32 * 4; }

// One plane after `previous`, in both layouts.
V4l2Plane After(const std::vector<V4l2Plane>& previous, size_t rows, size_t rowBytes, size_t deviceStride,
                size_t typeStride) {
  V4l2Plane plane;
  plane.rows = rows;
  plane.rowBytes = rowBytes;
  plane.deviceStride = deviceStride;
  plane.typeStride = typeStride;
  if (!previous.empty()) {
    const V4l2Plane& last = previous.back();
    // Padding counts towards the offset: NV12 at 640x480 with stride 704 has its chroma at 337920
    // here and at 307200 in the type's layout.
    plane.deviceOffset = last.deviceOffset + last.rows * last.deviceStride;
    plane.typeOffset = last.typeOffset + last.rows * last.typeStride;
  }
  return plane;
}

}  // namespace

bool V4l2FrameLayout::Same() const {
  // With no planes nothing can differ, so a compressed format counts as the same.
  for (const V4l2Plane& p : planes) {
    if (p.deviceOffset != p.typeOffset || p.deviceStride != p.typeStride) return false;
  }
  return true;
}

bool V4l2FrameLayoutOf(uint32_t pixelformat, uint32_t width, uint32_t height, uint32_t bytesperline,
                       V4l2FrameLayout* layout) {
  *layout = V4l2FrameLayout();
  const size_t w = width, h = height, halfW = (w + 1) / 2, halfH = (h + 1) / 2;
  size_t rowBytes = 0, typeStride = 0;  // of the first plane
  bool semiPlanar = false, planar = false;
  switch (pixelformat) {
    case V4L2_PIX_FMT_BGR24: rowBytes = w * 3; typeStride = DibStride(w, 24); break;
    case V4L2_PIX_FMT_XBGR32:
    case V4L2_PIX_FMT_ABGR32:
    case V4L2_PIX_FMT_BGR32: rowBytes = typeStride = w * 4; break;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    // Two pixels share 4 bytes, so an odd width rounds up: 5 pixels take 12 bytes.
    case V4L2_PIX_FMT_YVYU: rowBytes = halfW * 4; typeStride = DibStride(w, 16); break;
    case V4L2_PIX_FMT_GREY: rowBytes = typeStride = w; break;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21: rowBytes = typeStride = w; semiPlanar = true; break;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420: rowBytes = typeStride = w; planar = true; break;
    default: return true;  // compressed, or frames of any layout: as they come
  }
  const size_t stride = bytesperline ? bytesperline : rowBytes;
  if (stride < rowBytes) return false;
  std::vector<V4l2Plane>& planes = layout->planes;
  planes.push_back(After(planes, h, rowBytes, stride, typeStride));
  if (semiPlanar) planes.push_back(After(planes, halfH, halfW * 2, stride, halfW * 2));
  if (planar) {
    // The chroma planes' rows are half the luma's, as V4L2 has it.
    if (stride / 2 < halfW) return false;
    planes.push_back(After(planes, halfH, halfW, stride / 2, halfW));
    planes.push_back(After(planes, halfH, halfW, stride / 2, halfW));
  }
  const V4l2Plane& last = planes.back();
  // The last row needs no padding after it: two 9-byte rows at stride 16 need 25 bytes, not 32.
  layout->deviceBytes = last.deviceOffset + (last.rows - 1) * last.deviceStride + last.rowBytes;
  layout->typeBytes = last.typeOffset + last.rows * last.typeStride;
  // With no rows, the rows - 1 above wraps around, so the sizes are reset.
  if (h == 0) layout->deviceBytes = layout->typeBytes = 0;
  return true;
}

void RepackV4l2Frame(const V4l2FrameLayout& layout, const uint8_t* device, uint8_t* type) {
  for (const V4l2Plane& p : layout.planes) {
    for (size_t row = 0; row < p.rows; ++row) {
      // For each format laid out above, typeStride is at least rowBytes, which keeps the padding
      // length below from wrapping.
      uint8_t* to = type + p.typeOffset + row * p.typeStride;
      std::memcpy(to, device + p.deviceOffset + row * p.deviceStride, p.rowBytes);
      // A DIB row's padding, set so that no stale bytes show.
      std::memset(to + p.rowBytes, 0, p.typeStride - p.rowBytes);
    }
  }
}

}  // namespace standin
