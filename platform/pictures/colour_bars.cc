/*
 * Draws eight vertical colour bars into a raw frame of a given layout. DrawColourBars builds one
 * line of RGB pixels, converts it once to the target format and copies the result down the frame,
 * since all rows are alike. Packed and grey formats get their row from PackPixels, while NV12 and
 * I420 are laid out as planes in DrawColourBars itself. Every check comes before the first write
 * to the frame, so a refused call leaves it unchanged.
 */
#include "platform/pictures/colour_bars.h"

#include <cstring>
#include <vector>

namespace pictures {
namespace {

// The first letter lands in the lowest byte, so YUY2 gives 0x32595559.
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr uint32_t kRgb = 0;
constexpr uint32_t kYuy2 = Fourcc('Y', 'U', 'Y', '2');
constexpr uint32_t kUyvy = Fourcc('U', 'Y', 'V', 'Y');
constexpr uint32_t kNv12 = Fourcc('N', 'V', '1', '2');
constexpr uint32_t kI420 = Fourcc('I', '4', '2', '0');
constexpr uint32_t kGrey = Fourcc('G', 'R', 'E', 'Y');
constexpr uint32_t kY800 = Fourcc('Y', '8', '0', '0');

constexpr Rgb8 kBars[8] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                           {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

// Full-range grey, as an 8-bit grey frame is shown.
uint8_t GreyOf(Rgb8 c) { return static_cast<uint8_t>((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8); }

}  // namespace

// Multiplying before dividing spreads the bars evenly: with a period of 32, x = 5 gives 40 / 32 =
// bar 1 and x = 31 gives bar 7. x must lie in [0, period), or the index leaves the table.
Rgb8 ColourBarAt(long x, long period) { return kBars[x * 8 / period]; }

// The input counts as full-range RGB, so the white bar's 235 becomes 16 + (51828 >> 8) = 218, not
// 235.
uint8_t LumaOf(Rgb8 c) { return static_cast<uint8_t>(16 + ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8)); }
// The weights of each chroma sum to zero, so white and black both give exactly 128. The sum can be
// negative: red gives 128 + (-8194 >> 8) = 95.
int ChromaUOf(Rgb8 c) { return 128 + ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8); }
int ChromaVOf(Rgb8 c) { return 128 + ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8); }

// Nothing here checks the room in out; the caller must provide up to four bytes a pixel.
size_t PackPixels(uint32_t fourcc, int bits, const Rgb8* pixels, size_t count, uint8_t* out) {
  uint8_t* at = out;
  if (fourcc == kRgb && (bits == 24 || bits == 32)) {
    for (size_t i = 0; i < count; ++i) {
      const Rgb8 c = pixels[i];
      *at++ = c.b, *at++ = c.g, *at++ = c.r;
      if (bits == 32) *at++ = 0;
    }
  } else if ((fourcc == kYuy2 || fourcc == kUyvy) && bits == 16) {
    for (size_t i = 0; i + 1 < count; i += 2) {
      const Rgb8 a = pixels[i], b = pixels[i + 1];
      const uint8_t u = static_cast<uint8_t>((ChromaUOf(a) + ChromaUOf(b)) / 2);
      const uint8_t v = static_cast<uint8_t>((ChromaVOf(a) + ChromaVOf(b)) / 2);
      if (fourcc == kYuy2)
        *at++ = LumaOf(a), *at++ = u, *at++ = LumaOf(b), *at++ = v;
      else
        *at++ = u, *at++ = LumaOf(a), *at++ = v, *at++ = LumaOf(b);
    }
  } else if ((fourcc == kGrey || fourcc == kY800) && bits == 8) {
    // The grey weights add up to 256, so the white bar stays 235 here, unlike in LumaOf.
    for (size_t i = 0; i < count; ++i) *at++ = GreyOf(pixels[i]);
  }
  return static_cast<size_t>(at - out);
}

bool DrawColourBars(uint8_t* frame, size_t length, uint32_t fourcc, int bits, int32_t width, int32_t height,
                    size_t stride) {
  if (!frame || width <= 0 || height == 0) return false;
  const size_t w = static_cast<size_t>(width);
  // Widened before the sign change, because negating the smallest int32_t would overflow.
  const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  std::vector<Rgb8> line(w);
  for (size_t x = 0; x < w; ++x) line[x] = ColourBarAt(static_cast<long>(x), width);

  if (fourcc == kNv12 || fourcc == kI420) {
    if (bits != 12 || w % 2 || rows % 2) return false;
    const size_t half = w / 2, luma = w * rows, quarter = half * (rows / 2);
    // A 32x4 frame needs 128 luma bytes and two chroma shares of 32, 192 in all; stride plays no
    // part in planar layouts.
    if (length < luma + 2 * quarter) return false;
    std::vector<uint8_t> y(w), u(half), v(half);
    for (size_t x = 0; x < w; ++x) y[x] = LumaOf(line[x]);
    for (size_t x = 0; x < half; ++x) {
      // Averaging across two columns is enough for 2x2 chroma, as the rows above and below are
      // identical.
      u[x] = static_cast<uint8_t>((ChromaUOf(line[2 * x]) + ChromaUOf(line[2 * x + 1])) / 2);
      v[x] = static_cast<uint8_t>((ChromaVOf(line[2 * x]) + ChromaVOf(line[2 * x + 1])) / 2);
    }
    for (size_t r = 0; r < rows; ++r) std::memcpy(frame + r * w, y.data(), w);
    uint8_t* chroma = frame + luma;
    for (size_t r = 0; r < rows / 2; ++r) {
      if (fourcc == kI420) {
        std::memcpy(chroma + r * half, u.data(), half);
        std::memcpy(chroma + quarter + r * half, v.data(), half);
      } else {
        for (size_t x = 0; x < half; ++x) chroma[r * w + 2 * x] = u[x], chroma[r * w + 2 * x + 1] = v[x];
      }
    }
    return true;
  }

  std::vector<uint8_t> row(w * 4);
  const size_t rowBytes = PackPixels(fourcc, bits, line.data(), w, row.data());
  // The last row needs no padding: four 96-byte rows at stride 100 fit in 396 bytes. For the same
  // reason the loop below clears padding only between rows.
  if (rowBytes == 0 || stride < rowBytes || length < stride * (rows - 1) + rowBytes) return false;
  // Every row is the same, so a bottom-up frame needs no flipping.
  for (size_t r = 0; r < rows; ++r) {
    std::memcpy(frame + r * stride, row.data(), rowBytes);
    if (r + 1 < rows) std::memset(frame + r * stride + rowBytes, 0, stride - rowBytes);
  }
  return true;
}

}  // namespace pictures
