/*
 * Adjusts one video frame in place: a lookup table applies light, brightness and contrast, then
 * saturation and warmth are worked out per pixel, and an optional box blur comes last. LayoutOf
 * turns the format into byte positions, which tell the pixel loop how to step and let the blur
 * average only samples of the same kind. A neutral adjustment or an unsupported format leaves the
 * frame as it was.
 */
#include "platform/standin/picture_adjustment.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/standin/media_type.h"

namespace standin {
namespace {

// A bare cast would wrap, turning 260 into 4, so values are limited first.
BYTE Clamp(long v) { return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One kind of sample within a row: bytes at phase, phase + distance, ...
struct Channel {
  int phase;
  int distance;
};

struct Layout {
  bool yuv;
  int bytesPerPixel;  // of RGB; 0 for YUY2
  std::vector<Channel> channels;
};

// YUY2 packs two pixels into four bytes, with brightness at 0 and 2 and the shared colour samples
// at 1 and 3, hence distances of 2 and 4. On false, `*layout` is unchanged.
bool LayoutOf(const FrameFormat& format, Layout* layout) {
  if (format.fourcc == BI_RGB && format.bits == 24) {
    *layout = {false, 3, {{0, 3}, {1, 3}, {2, 3}}};
  } else if (format.fourcc == BI_RGB && format.bits == 32) {
    *layout = {false, 4, {{0, 4}, {1, 4}, {2, 4}}};
  } else if (format.fourcc == kFourccYUY2 && format.bits == 16) {
    *layout = {true, 0, {{0, 2}, {1, 4}, {3, 4}}};
  } else {
    return false;
  }
  return true;
}

// Box average over `radius` samples each way, in place, of `count` samples
// `distance` bytes apart; the box shrinks at the ends.
void BoxLine(BYTE* first, long count, long distance, int radius, std::vector<BYTE>& scratch) {
  scratch.resize(static_cast<size_t>(count));
  // The averages overwrite the line, yet the box must later subtract the original values, so those
  // are copied out first.
  for (long i = 0; i < count; ++i) scratch[static_cast<size_t>(i)] = first[i * distance];
  long sum = 0;
  long lo = 0, hi = -1;  // the box [lo, hi] summed
  for (long i = 0; i < count; ++i) {
    long wantHi = std::min(count - 1, i + radius), wantLo = std::max(0L, i - radius);
    while (hi < wantHi) sum += scratch[static_cast<size_t>(++hi)];
    while (lo < wantLo) sum -= scratch[static_cast<size_t>(lo++)];
    first[i * distance] = static_cast<BYTE>(sum / (hi - lo + 1));
  }
}

void Blur(BYTE* frame, const Layout& layout, long rowBytes, long rows, long stride, int radius) {
  std::vector<BYTE> scratch;
  for (long y = 0; y < rows; ++y) {
    BYTE* row = frame + y * stride;
    for (const Channel& c : layout.channels) {
      // Rounds up to count a last partial step: 8 row bytes at phase 3, distance 4 give (8 - 3 +
      // 3) / 4 = 2 samples, bytes 3 and 7.
      long count = (rowBytes - c.phase + c.distance - 1) / c.distance;
      if (count > 0) BoxLine(row + c.phase, count, c.distance, radius, scratch);
    }
  }
  // Runs down each byte column of the already blurred rows, which makes the box square. A column
  // holds a single kind of sample, so no channel split is needed.
  for (long x = 0; x < rowBytes; ++x) BoxLine(frame + x, rows, stride, radius, scratch);
}

}  // namespace

void AdjustPicture(BYTE* frame, const FrameFormat& format, long stride, const PictureAdjustment& a) {
  Layout layout;
  if (a.IsNeutral() || !LayoutOf(format, &layout)) return;
  const long rows = static_cast<long>(std::min<int64_t>(Magnitude(format.height), INT32_MAX));
  // An odd YUY2 width is rounded down to whole pairs: width 5 gives 4 pixels, 8 bytes.
  const long rowBytes = layout.yuv ? (static_cast<long>(format.width) & ~1L) * 2 : format.width * layout.bytesPerPixel;

  // Light first, as the sensor sees it; then brightness and contrast.
  BYTE tone[256];
  // Contrast pivots on 128: with light 1, brightness 10 and contrast 2, the value 100 becomes (110
  // - 128) * 2 + 128 = 92.
  for (int v = 0; v < 256; ++v)
    tone[v] = Clamp(std::lround((v * a.light + a.brightness - 128) * a.contrast + 128));
  // Fixed point with 256 as 1.0; the shifts by 8 below undo the scale.
  const long saturation = std::lround(a.saturation * 256);

  for (long y = 0; y < rows; ++y) {
    BYTE* p = frame + y * stride;
    if (layout.yuv) {
      for (long x = 0; x + 3 < rowBytes; x += 4, p += 4) {
        p[0] = tone[p[0]];
        p[2] = tone[p[2]];
        // Colour samples are centred on 128, so saturation scales the distance from there: 168 at
        // half saturation gives 148. Warmth then lowers this one and raises the other.
        p[1] = Clamp(128 + (((p[1] - 128) * saturation) >> 8) - a.warmth / 2);
        p[3] = Clamp(128 + (((p[3] - 128) * saturation) >> 8) + a.warmth / 2);
      }
    } else {
      for (long x = 0; x < rowBytes; x += layout.bytesPerPixel, p += layout.bytesPerPixel) {
        long b = tone[p[0]], g = tone[p[1]], r = tone[p[2]];
        // The weights add up to 256, so white stays 255. Saturation 0 leaves all three channels at
        // this grey before warmth is added.
        long grey = (r * 77 + g * 150 + b * 29) >> 8;
        p[0] = Clamp(grey + (((b - grey) * saturation) >> 8) - a.warmth);
        p[1] = Clamp(grey + (((g - grey) * saturation) >> 8));
        p[2] = Clamp(grey + (((r - grey) * saturation) >> 8) + a.warmth);
      }
    }
  }
  if (a.blurRadius > 0) Blur(frame, layout, rowBytes, rows, stride, a.blurRadius);
}

}  // namespace standin
