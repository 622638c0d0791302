/*
 * Reduces a VideoFormat to one of the known layouts, then a layout to the byte counts a reader
 * needs before it touches a frame. FindPixelLayout goes by fourCC, or by bitsPerPixel when fourCC
 * is 0; its result goes to FrameExtentOf with a width and a row count that carries no sign. Both
 * work only from their arguments and a constant table, so nothing is kept between calls.
 */
#include "capture/conversion/pixel_layout.h"

#include <cstdint>

namespace {

// The first letter lands in the lowest byte: 'YUY2' becomes 0x32595559, or 844715353. The casts
// through unsigned char keep a negative char from spreading sign bits over the other letters.
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// Uncompressed RGB rows are padded to four bytes, as a DIB's are.
size_t DibStride(size_t width, size_t bits) { return (width * bits + 31) / 32 * 4; }

// Each FourCC a device may name a layout by; some layouts go by two.
constexpr struct {
  uint32_t fourcc;
  PixelLayout layout;
} kFourccLayouts[] = {
    {Fourcc('Y', 'U', 'Y', '2'), PixelLayout::kYuy2}, {Fourcc('Y', 'U', 'Y', 'V'), PixelLayout::kYuy2},
    {Fourcc('U', 'Y', 'V', 'Y'), PixelLayout::kUyvy}, {Fourcc('Y', 'V', 'Y', 'U'), PixelLayout::kYvyu},
    {Fourcc('N', 'V', '1', '2'), PixelLayout::kNv12}, {Fourcc('N', 'V', '2', '1'), PixelLayout::kNv21},
    {Fourcc('I', '4', '2', '0'), PixelLayout::kI420}, {Fourcc('I', 'Y', 'U', 'V'), PixelLayout::kI420},
    {Fourcc('Y', 'V', '1', '2'), PixelLayout::kYv12}, {Fourcc('G', 'R', 'E', 'Y'), PixelLayout::kGrey},
    {Fourcc('Y', '8', '0', '0'), PixelLayout::kGrey}, {Fourcc('M', 'J', 'P', 'G'), PixelLayout::kMjpg},
};

}  // namespace

// When the result is false, *layout keeps whatever the caller put there.
bool FindPixelLayout(const VideoFormat& format, PixelLayout* layout) {
  const uint32_t fourcc = static_cast<uint32_t>(format.fourCC);
  if (fourcc == 0) {  // BI_RGB
    if (format.bitsPerPixel != 24 && format.bitsPerPixel != 32) return false;
    *layout = format.bitsPerPixel == 24 ? PixelLayout::kRgb24 : PixelLayout::kRgb32;
    return true;
  }
  for (const auto& known : kFourccLayouts) {
    if (known.fourcc == fourcc) {
      *layout = known.layout;
      return true;
    }
  }
  return false;
}

FrameExtent FrameExtentOf(PixelLayout layout, size_t width, size_t rows) {
  const size_t halfW = (width + 1) / 2, halfH = (rows + 1) / 2;
  FrameExtent extent{width, 0};
  switch (layout) {
    case PixelLayout::kRgb24:
    case PixelLayout::kRgb32: {
      const size_t bytes = layout == PixelLayout::kRgb24 ? 3 : 4;
      extent.stride = DibStride(width, bytes * 8);
      // The last row counts without its padding: 10 pixels of 24 bits in 6 rows need 5 x 32 + 30 =
      // 190 bytes, not 192. Zero rows are caught first, as rows - 1 would wrap.
      extent.needed = rows == 0 ? 0 : (rows - 1) * extent.stride + width * bytes;
      break;
    }
    case PixelLayout::kYuy2:
    case PixelLayout::kUyvy:
    case PixelLayout::kYvyu:
      extent.stride = DibStride(width, 16);
      // Two pixels share four bytes, so an odd width still needs a whole last pair: 5 pixels take
      // 12 bytes.
      extent.needed = rows == 0 ? 0 : (rows - 1) * extent.stride + halfW * 4;
      break;
    case PixelLayout::kNv12:
    case PixelLayout::kNv21:
      // Chroma halves round up: 5x3 needs 15 + 3 x 2 x 2 = 27 bytes.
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
