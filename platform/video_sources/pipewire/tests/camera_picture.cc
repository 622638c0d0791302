/*
 * Paints eight colour bars into a caller's buffer and makes a JPEG of the same picture. The colour
 * depends on the column alone, so all rows are alike. DrawBars writes packed pixels or luma in one
 * pass and 4:2:0 chroma in a second; BarsJpeg has it draw tight RGB rows, then compresses them.
 */
#include "platform/video_sources/pipewire/tests/camera_picture.h"

#include <turbojpeg.h>

#include <cmath>

namespace camera_picture {
namespace {

struct Yuv {
  uint8_t y, u, v;
};

uint8_t Clamp(double value) { return static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, value)))); }

// BT.601, limited range.
Yuv ToYuv(const Rgb& c) {
  // Luma's weights add up to 219, so white gives 235 and black 16; each chroma's cancel out for
  // greys, leaving 128.
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  return {Clamp(16 + 65.481 * r + 128.553 * g + 24.966 * b), Clamp(128 - 37.797 * r - 74.203 * g + 112.0 * b),
          Clamp(128 + 112.0 * r - 93.786 * g - 18.214 * b)};
}

const Rgb& BarAt(uint32_t x, uint32_t width) {
  // At width 20 each bar is 2 wide and columns 16 to 19 give 8 or 9, held to 7. Below 8, width / 8
  // would be a zero divisor, so the column is scaled.
  const uint32_t bar = width >= 8 ? x / (width / 8) : x * 8 / width;
  return kBars[bar < 8 ? bar : 7];
}

}  // namespace

const Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

void DrawBars(spa_video_format format, uint32_t width, uint32_t height, uint32_t stride, uint8_t* bytes) {
  const uint32_t halfW = (width + 1) / 2, halfH = (height + 1) / 2;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = bytes + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb& c = BarAt(x, width);
      const Yuv yuv = ToYuv(BarAt(x & ~1u, width));
      switch (format) {
        case SPA_VIDEO_FORMAT_BGR: row[3 * x] = c.b, row[3 * x + 1] = c.g, row[3 * x + 2] = c.r; break;
        case SPA_VIDEO_FORMAT_RGB: row[3 * x] = c.r, row[3 * x + 1] = c.g, row[3 * x + 2] = c.b; break;
        case SPA_VIDEO_FORMAT_BGRx:
          row[4 * x] = c.b, row[4 * x + 1] = c.g, row[4 * x + 2] = c.r, row[4 * x + 3] = 0xff;
          break;
        case SPA_VIDEO_FORMAT_YUY2:
          row[2 * x] = ToYuv(c).y;
          // Bytes run Y U Y V: the even pixel carries U, the odd one V, both from the even one's
          // colour.
          row[2 * x + 1] = x & 1 ? yuv.v : yuv.u;
          break;
        default:  // the 4:2:0 planar kinds: luma here, chroma below
          row[x] = ToYuv(c).y;
          break;
      }
    }
  }
  if (format != SPA_VIDEO_FORMAT_NV12 && format != SPA_VIDEO_FORMAT_I420) return;
  uint8_t* chroma = bytes + static_cast<size_t>(height) * stride;
  const uint32_t chromaStride = format == SPA_VIDEO_FORMAT_NV12 ? stride : stride / 2;
  for (uint32_t y = 0; y < halfH; ++y) {
    for (uint32_t x = 0; x < halfW; ++x) {
      const Yuv yuv = ToYuv(BarAt(2 * x, width));
      if (format == SPA_VIDEO_FORMAT_NV12) {
        chroma[y * chromaStride + 2 * x] = yuv.u;
        chroma[y * chromaStride + 2 * x + 1] = yuv.v;
      } else {
        chroma[y * chromaStride + x] = yuv.u;
        // V follows U's rows: at 640x480 with stride 640, U starts at 307200 and V at 307200 + 240
        // * 320 = 384000.
        chroma[static_cast<size_t>(halfH) * chromaStride + y * chromaStride + x] = yuv.v;
      }
    }
  }
}

std::vector<uint8_t> BarsJpeg(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  DrawBars(SPA_VIDEO_FORMAT_RGB, width, height, width * 3, rgb.data());
  tjhandle encoder = tjInitCompress();
  if (!encoder) return {};
  unsigned char* encoded = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> jpeg;
  // The null buffer makes TurboJPEG allocate the output, so tjFree has to release it; pitch 0
  // means rows of width * 3 bytes.
  if (tjCompress2(encoder, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB, &encoded,
                  &size, TJSAMP_420, 95, 0) == 0 &&
      size > 2) {
    // SOI, then COM: its length (2 + 8, big endian) and the 8 bytes.
    jpeg = {encoded[0], encoded[1], 0xFF, 0xFE, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};
    jpeg.insert(jpeg.end(), encoded + 2, encoded + size);
  }
  tjFree(encoded);
  tjDestroy(encoder);
  return jpeg;
}

}  // namespace camera_picture
