#include "capture/conversion/pixel_layout.h"

#include <cstdint>

namespace {

constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// Uncompressed RGB rows are padded to four bytes, as a DIB's are.
size_t DibStride(size_t width, size_t bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace

bool FindPixelLayout(const VideoFormat& format, PixelLayout* layout) {
  switch (static_cast<uint32_t>(format.fourCC)) {
    case 0:  // BI_RGB
      if (format.bitsPerPixel == 24) *layout = PixelLayout::kRgb24;
      else if (format.bitsPerPixel == 32) *layout = PixelLayout::kRgb32;
      else return false;
      return true;
    case Fourcc('Y', 'U', 'Y', '2'):
    case Fourcc('Y', 'U', 'Y', 'V'):
      *layout = PixelLayout::kYuy2;
      return true;
    case Fourcc('U', 'Y', 'V', 'Y'):
      *layout = PixelLayout::kUyvy;
      return true;
    case Fourcc('Y', 'V', 'Y', 'U'):
      *layout = PixelLayout::kYvyu;
      return true;
    case Fourcc('N', 'V', '1', '2'):
      *layout = PixelLayout::kNv12;
      return true;
    case Fourcc('N', 'V', '2', '1'):
      *layout = PixelLayout::kNv21;
      return true;
    case Fourcc('I', '4', '2', '0'):
    case Fourcc('I', 'Y', 'U', 'V'):
      *layout = PixelLayout::kI420;
      return true;
    case Fourcc('Y', 'V', '1', '2'):
      *layout = PixelLayout::kYv12;
      return true;
    case Fourcc('G', 'R', 'E', 'Y'):
    case Fourcc('Y', '8', '0', '0'):
      *layout = PixelLayout::kGrey;
      return true;
    case Fourcc('M', 'J', 'P', 'G'):
      *layout = PixelLayout::kMjpg;
      return true;
    default:
      return false;
  }
}

FrameExtent FrameExtentOf(PixelLayout layout, size_t width, size_t rows) {
  const size_t halfW = (width + 1) / 2, halfH = (rows + 1) / 2;
  FrameExtent extent{width, 0};
  switch (layout) {
    case PixelLayout::kRgb24:
    case PixelLayout::kRgb32: {
      const size_t bytes = layout == PixelLayout::kRgb24 ? 3 : 4;
      extent.stride = DibStride(width, bytes * 8);
      extent.needed = rows == 0 ? 0 : (rows - 1) * extent.stride + width * bytes;
      break;
    }
    case PixelLayout::kYuy2:
    case PixelLayout::kUyvy:
    case PixelLayout::kYvyu:
      extent.stride = DibStride(width, 16);
      extent.needed = rows == 0 ? 0 : (rows - 1) * extent.stride + halfW * 4;
      break;
    case PixelLayout::kNv12:
    case PixelLayout::kNv21:
      extent.needed = width * rows + halfW * 2 * halfH;
      break;
    case PixelLayout::kI420:
    case PixelLayout::kYv12:
      extent.needed = width * rows + 2 * halfW * halfH;
      break;
    case PixelLayout::kGrey:
      extent.needed = width * rows;
      break;
    case PixelLayout::kMjpg:
      extent.stride = 0;
      break;
  }
  return extent;
}
